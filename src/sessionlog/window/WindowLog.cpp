/*
 * Ties the session log to the main window. The constructor reads the log settings and, when
 * logging is on, builds a SessionLog, connects its Problem signal and registers it on the port's
 * activity; the destructor unregisters it. Problems collect in m_problems and are shown together
 * once the operation tracker is idle. The receive area's context menu is rebuilt on each request
 * with the log actions.
 */
#include "sessionlog/window/WindowLog.h"

#include "settings/Settings.h"
#include "terminal/OperationTracker.h"

#include <QDateTime>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QMenu>
#include <QPlainTextEdit>
#include <QSaveFile>
#include <QUrl>

namespace quillon {

WindowLog::WindowLog(SerialComm &comm, QPlainTextEdit &receiveArea, MessageSink &messages,
                     OperationTracker &operations)
    : m_comm(comm), m_area(receiveArea), m_messages(messages), m_operations(operations)
{
    m_folder = settings::LogFolder();
    if (settings::LogEnabled()) {
        SessionLogOptions options;
        options.folder = m_folder;
        // The settings give megabytes and the log takes bytes: 500 becomes 524288000, while 0
        // stays 0 and keeps meaning no cap.
        options.folderCapBytes = settings::LogFolderCapMB() * 1024 * 1024;
        options.freeFloorBytes = settings::LogFreeFloorMB() * 1024 * 1024;
        m_log = std::make_unique<SessionLog>(options);
        // Problem is emitted on the writer thread; with `this` as receiver, Qt queues the call
        // into this object's thread.
        connect(m_log.get(), &SessionLog::Problem, this, [this](const QString &text) {
            m_problems << text;
            ShowProblems();
        });
        // The listener is added only after Problem is connected, so no event reaches the log
        // before its problems have a receiver.
        m_comm.Activity().AddListener(m_log.get());
    }

    m_area.setContextMenuPolicy(Qt::CustomContextMenu);
    connect(&m_area, &QWidget::customContextMenuRequested, this, [this](const QPoint &at) {
        QMenu *menu = CreateMenu(at);
        // exec blocks until the menu closes, so the menu can be deleted right after.
        menu->exec(m_area.viewport()->mapToGlobal(at));
        delete menu;
    });
}

WindowLog::~WindowLog()
{
    // The destructor body runs before m_log is destroyed, so the port stops holding the listener
    // before the SessionLog is deleted.
    if (m_log)
        m_comm.Activity().RemoveListener(m_log.get());
}

QString WindowLog::CurrentFile() const { return m_log ? m_log->CurrentFile() : QString(); }

QMenu *WindowLog::CreateMenu(const QPoint &at)
{
    QMenu *menu = m_area.createStandardContextMenu(at);
    menu->addSeparator();
    connect(menu->addAction(QStringLiteral("打开日志文件夹")), &QAction::triggered, this,
            &WindowLog::OpenLogFolder);
    QAction *current = menu->addAction(QStringLiteral("打开当前日志"));
    current->setEnabled(!CurrentFile().isEmpty());
    connect(current, &QAction::triggered, this, &WindowLog::OpenCurrentLog);
    connect(menu->addAction(QStringLiteral("保存接收区为文本文件…")), &QAction::triggered, this,
            &WindowLog::SaveReceiveAreaAs);
    return menu;
}

void WindowLog::OpenLogFolder()
{
    QDir().mkpath(m_folder);
    QDesktopServices::openUrl(QUrl::fromLocalFile(m_folder));
}

void WindowLog::OpenCurrentLog()
{
    // Flush waits until the queued events are written, so the viewer shows the latest data.
    if (m_log)
        m_log->Flush();
    const QString file = CurrentFile();
    if (!file.isEmpty())
        QDesktopServices::openUrl(QUrl::fromLocalFile(file));
}

void WindowLog::SaveReceiveAreaAs()
{
    // The quoted parts of the format are literal, giving a name such as
    // "receive-<yyyyMMdd-HHmmss>.txt" in the log folder.
    const QString proposed = QDir(m_folder).filePath(
        QDateTime::currentDateTime().toString(QStringLiteral("'receive-'yyyyMMdd-HHmmss'.txt'")));
    const QString path = QFileDialog::getSaveFileName(&m_area, QStringLiteral("保存接收区为文本文件"), proposed,
                                                      QStringLiteral("文本文件 (*.txt);;所有文件 (*)"));
    if (!path.isEmpty())
        SaveReceiveArea(path);
}

bool WindowLog::SaveReceiveArea(const QString &path)
{
    // QSaveFile writes to a temporary file that commit renames over `path`, so an existing file is
    // replaced only when everything was written.
    QSaveFile file(path);
    if (file.open(QIODevice::WriteOnly)) {
        file.write(m_area.toPlainText().toUtf8());
        if (file.commit())
            return true;
    }
    m_messages.Plain(QStringLiteral("无法保存文件 %1（%2）：请另选一个可以写入的位置。")
                         .arg(QDir::toNativeSeparators(path), file.errorString()));
    return false;
}

void WindowLog::ShowProblems()
{
    // Problems that come meanwhile join the list; one wait shows them all.
    if (m_problems.size() > 1)
        return;
    // Taking the list out before showing leaves it empty, so a problem arriving during the showing
    // finds size 1 and schedules a wait of its own.
    m_operations.WhenIdle(this, [this] {
        const QStringList problems = std::exchange(m_problems, {});
        for (const QString &text : problems)
            m_messages.Plain(text);
    });
}

} // namespace quillon
