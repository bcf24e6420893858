#pragma once
// The window's module test kept as test records: every run, however it ends, becomes one record
// (RunRecorder) that a RecordWriter keeps in the records database of the log folder and sends to
// the central one the settings name, on worker threads: the window never waits for a store.
// It only listens: the test sends, shows and decides exactly as without it.
//
// The port closed, the device lost or the window closed during a run cut the run short: the
// window tells the test, and the record names that instead of the diagnosis the window went on
// to show. A problem keeping records is shown once, as a plain box, when no operation runs.

#include "devices/DeviceList.h"
#include "recorder/RunRecorder.h"
#include "records/RecordWriter.h"
#include "serial/SerialComm.h"
#include "terminal/MessageSink.h"

#include <QObject>
#include <QStringList>

#include <memory>

namespace quillon {

class ModuleTest;
class OperationTracker;

class WindowRecords : public QObject, public PortListener {
    Q_OBJECT
public:
    static inline const QString kPortClosed = QStringLiteral("端口被关闭");
    static inline const QString kDeviceLost = QStringLiteral("设备已断开");
    static inline const QString kWindowClosed = QStringLiteral("窗口被关闭");

    /// Listens to `test` and to `comm`'s activity until destroyed. The records go to the
    /// database in `folder` and to the central database `[Records] Database=` names. Problems
    /// are shown through `messages` once no operation of `operations` runs.
    WindowRecords(SerialComm &comm, ModuleTest &test, const QString &folder, MessageSink &messages,
                  OperationTracker &operations);
    /// Hands what is still pending to the local store within the writer's bound.
    ~WindowRecords() override;

    /// The window is closing: a run still going is cut short.
    void WindowClosing();

    /// Records this process's windows could keep nowhere when they went (told on standard
    /// error); the program then ends with RecordWriter::kKeptNowhereStatus.
    static int KeptNowhere();

    QString Folder() const { return m_folder; }
    records::RecordWriter &Writer() { return *m_writer; }

    // PortListener
    void PortEventOccurred(const PortEvent &event) override;

private:
    void Show(const QString &problem);

    SerialComm &m_comm;
    ModuleTest &m_test;
    QString m_folder;
    MessageSink &m_messages;
    OperationTracker &m_operations;
    SystemDevices m_devices;
    std::unique_ptr<records::RecordWriter> m_writer;
    std::unique_ptr<RunRecorder> m_recorder;
    QStringList m_problems; ///< waiting for the window to be idle
    static int s_keptNowhere;
};

} // namespace quillon
