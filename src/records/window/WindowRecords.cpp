#include "records/window/WindowRecords.h"

#include "gsm/ModuleTest.h"
#include "settings/Settings.h"
#include "terminal/OperationTracker.h"

namespace quillon {

int WindowRecords::s_keptNowhere = 0;

WindowRecords::WindowRecords(SerialComm &comm, ModuleTest &test, const QString &folder,
                             MessageSink &messages, OperationTracker &operations)
    : m_comm(comm), m_test(test), m_folder(folder), m_messages(messages), m_operations(operations),
      m_writer(std::make_unique<records::RecordWriter>(folder, settings::CentralDatabase())),
      m_recorder(std::make_unique<RunRecorder>(comm.Activity(), m_devices))
{
    connect(m_recorder.get(), &RunRecorder::Recorded, m_writer.get(), &records::RecordWriter::Store);
    connect(m_writer.get(), &records::RecordWriter::Problem, this, &WindowRecords::Show);
    m_test.AddListener(m_recorder.get());
    m_comm.Activity().AddListener(this);
}

WindowRecords::~WindowRecords()
{
    m_comm.Activity().RemoveListener(this);
    m_test.RemoveListener(m_recorder.get());
    // The window has gone; a record no place took is told where a test system sees it.
    const QList<records::RunRecord> keptNowhere = m_writer->Close();
    m_writer->TellKeptNowhere("quillon", keptNowhere);
    s_keptNowhere += int(keptNowhere.size());
}

int WindowRecords::KeptNowhere() { return s_keptNowhere; }

void WindowRecords::WindowClosing() { m_test.NoteCutShort(kWindowClosed); }

void WindowRecords::PortEventOccurred(const PortEvent &event)
{
    // The first cause counts (the test keeps it): closing the window also closes the port.
    if (event.kind == PortEventKind::Closed)
        m_test.NoteCutShort(kPortClosed);
    else if (event.kind == PortEventKind::Lost)
        m_test.NoteCutShort(kDeviceLost);
}

void WindowRecords::Show(const QString &problem)
{
    m_problems << problem;
    if (m_problems.size() > 1)
        return; // one wait shows them all
    m_operations.WhenIdle(this, [this] {
        const QStringList problems = std::exchange(m_problems, {});
        for (const QString &text : problems)
            m_messages.Plain(text);
    });
}

} // namespace quillon
