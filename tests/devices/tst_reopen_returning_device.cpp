// A device lost while open (the pseudo-terminal hung up) and back again: the window reopens it
// at the same settings, unless the user acted meanwhile, reopening is turned off, or what came
// back is another device; never inside an operation, never taking the keyboard focus, and a
// failed reopen shows nothing and is tried again. The window runs on the QSerialPort backend;
// port 1 is mapped to a link in a scratch folder that stands for the device's path.

#include "app/DeviceSupport.h"
#include "settings/PublicMod.h"
#include "app/Quillon.h"
#include "connection/PortConnection.h"
#include "serial/QtSerialComm.h"
#include "support/FixedDevices.h"
#include "support/PtyPair.h"
#include "support/RecordingMessageSink.h"
#include "terminal/OperationTracker.h"
#include "terminal/WindowGate.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <memory>

using namespace quillon;

namespace {

// What the user does between the loss and the return: nothing, a press of the open button while
// the device is absent, or a pick in the port list.
enum class UserAction { None, PressedOpen, PickedPort };
// How the device comes back: at the same link, as a new node reported under the same by-id name,
// or as a device with another by-id name at the old link.
enum class Return { SamePath, SameByIdOtherNode, OtherDeviceAtOldPath };

// The stable name the fixed device list reports for the lost modem in the by-id rows.
const QString kById = QStringLiteral("/x/by-id/usb-Quectel_EC25-if02");

/// Records the port's open and loss events, as the log would show them.
struct EventLog : PortListener {
    // Only open and loss events are kept, as the event name, a space and the device. The expected
    // "lost " lines show that a loss event carries an empty device.
    void PortEventOccurred(const PortEvent &e) override
    {
        if (e.kind == PortEventKind::Opened || e.kind == PortEventKind::Lost)
            lines << PortEventKindName(e.kind) + QLatin1Char(' ') + e.device;
    }
    QStringList lines;
};

// Builds a window on the real serial backend whose every port resolves to one link in a scratch
// folder. Re-pointing that link stands for the device leaving and returning.
struct ReopenWindow {
    explicit ReopenWindow(bool autoReopen)
    {
        // The settings path is set before the window exists, so Form_Load reads the file. When
        // reopening stays on, no file is written, and the default must allow reopening.
        const QString ini = dir.filePath(QStringLiteral("quillon.ini"));
        SetIniFilePath(ini);
        if (!autoReopen) {
            QFile file(ini);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("[Options]\r\nAutoReopen=0\r\n");
        }
        // The resolver reads support at call time, but support is assigned only two statements
        // below; ports are opened only after the constructor has returned.
        comm = std::make_unique<QtSerialComm>([this](int port) { return support->Resolve(port).device; });
        comm->Activity().AddListener(&log);
        window = std::make_unique<Quillon>(*comm, messages);
        // Every port maps to the link, so reopening is judged by what the link and the device list
        // show at the time of the return.
        support = new DeviceSupport(*window, devices, [this](int) { return PortTarget{link, false}; },
                                    ReopenTiming{20, 60000, 2});
        window->Form_Load();
        // A fixed speed is chosen so that the reopened port's title can be compared against the
        // title it had before the loss.
        window->Connection().SelectSpeed(window->ComboSpeed->findText(QStringLiteral("115200bps")));
    }
    ~ReopenWindow()
    {
        // The window is destroyed before the listener leaves the comm object and before the comm
        // object itself is destroyed.
        window.reset();
        comm->Activity().RemoveListener(&log);
        SetIniFilePath(QString());
    }
    void Plug(const test::PtyPair &pty) { PlugPath(pty.SlavePath()); }
    // Any old link is removed first, because QFile::link does not replace an existing name.
    void PlugPath(const QString &target)
    {
        QFile::remove(link);
        QVERIFY(QFile::link(target, link));
    }

    QTemporaryDir dir;
    // Declared after dir, because the link's path is built from dir when it is initialised.
    QString link = dir.filePath(QStringLiteral("modem"));
    test::FixedDevices devices;
    RecordingMessageSink messages;
    EventLog log;
    std::unique_ptr<QtSerialComm> comm;
    std::unique_ptr<Quillon> window;
    DeviceSupport *support = nullptr;
};

} // namespace

Q_DECLARE_METATYPE(UserAction)
Q_DECLARE_METATYPE(Return)

class ReopenReturningDeviceTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void reopen_data()
    {
        QTest::addColumn<bool>("autoReopen");
        QTest::addColumn<UserAction>("action");
        QTest::addColumn<Return>("comesBack");
        QTest::addColumn<bool>("reopened");
        QTest::newRow("same path: reopened") << true << UserAction::None << Return::SamePath << true;
        QTest::newRow("same by-id name under another node: reopened there")
            << true << UserAction::None << Return::SameByIdOtherNode << true;
        QTest::newRow("another device at the old path: left closed")
            << true << UserAction::None << Return::OtherDeviceAtOldPath << false;
        QTest::newRow("user pressed open meanwhile") << true << UserAction::PressedOpen << Return::SamePath << false;
        QTest::newRow("user picked a port meanwhile") << true << UserAction::PickedPort << Return::SamePath << false;
        QTest::newRow("AutoReopen=0") << false << UserAction::None << Return::SamePath << false;
    }
    void reopen()
    {
        QFETCH(bool, autoReopen);
        QFETCH(UserAction, action);
        QFETCH(Return, comesBack);
        QFETCH(bool, reopened);

        auto first = std::make_unique<test::PtyPair>();
        // Pseudo-terminals may be unavailable on the host; the test is skipped instead of failed.
        if (!first->Valid())
            QSKIP(qPrintable(first->Error()));
        ReopenWindow r(autoReopen);
        Quillon &w = *r.window;
        r.Plug(*first);
        // In every case except the same path, the list reports the first node under the stable
        // name before opening, so that name is known when the device returns.
        const bool byId = comesBack != Return::SamePath;
        if (byId)
            r.devices.list = {test::UsbModem(first->SlavePath(), kById)};
        w.ComStartStop->click();
        QVERIFY(w.PortIsOpen());
        const QString openTitle = w.windowTitle();

        // The master is hung up, the link removed and the list cleared, so the device is gone by
        // every route before the loss is awaited.
        first->CloseMaster();
        QFile::remove(r.link);
        r.devices.list.clear();
        QTRY_VERIFY_WITH_TIMEOUT(!w.PortIsOpen(), 3000);
        if (action == UserAction::PressedOpen) {
            // Pressing open while the device is absent must produce exactly one message, the open
            // failure; that user action is what cancels reopening.
            w.ComStartStop->click();
            QCOMPARE(r.messages.plain.size(), 1);
        } else if (action == UserAction::PickedPort) {
            // The signal is emitted directly because activated stands for a user's pick, which a
            // programmatic setCurrentIndex would not raise.
            Q_EMIT w.ComboPort->activated(0);
        }

        test::PtyPair second;
        QVERIFY(second.Valid());
        // For the same-by-id row the link stays removed, so the new node can only be found through
        // the device list.
        if (comesBack != Return::SameByIdOtherNode)
            r.Plug(second);
        if (comesBack == Return::SameByIdOtherNode)
            r.devices.list = {test::UsbModem(second.SlavePath(), kById)};
        if (comesBack == Return::OtherDeviceAtOldPath)
            r.devices.list = {test::UsbModem(second.SlavePath(), QStringLiteral("/x/by-id/another"))};

        if (reopened) {
            QTRY_VERIFY_WITH_TIMEOUT(w.PortIsOpen(), 3000);
            // An unchanged title shows the port came back with the settings it had before.
            QCOMPARE(w.windowTitle(), openTitle);
            // The reopened device is the new node when it was found by its by-id name, and the
            // link otherwise.
            const QString device = comesBack == Return::SameByIdOtherNode ? second.SlavePath() : r.link;
            QCOMPARE(r.log.lines, QStringList({QStringLiteral("open ") + r.link, QStringLiteral("lost "),
                                               QStringLiteral("open ") + device}));
            QVERIFY(r.messages.plain.isEmpty());
        } else {
            // Left closed is checked after a fixed wait, since there is no event to wait for.
            QTest::qWait(400);
            QVERIFY(!w.PortIsOpen());
            // Another device at the old path: the right one may still come back.
            QCOMPARE(r.support->Reopen().Watching(), comesBack == Return::OtherDeviceAtOldPath);
        }
    }

    void heldWhileAnOperationRunsAndDoneAsItEnds()
    {
        auto first = std::make_unique<test::PtyPair>();
        if (!first->Valid())
            QSKIP(qPrintable(first->Error()));
        ReopenWindow r(true);
        Quillon &w = *r.window;
        r.Plug(*first);
        w.ComStartStop->click();
        first->CloseMaster();
        QTRY_VERIFY_WITH_TIMEOUT(!w.PortIsOpen(), 3000);

        test::PtyPair second;
        {
            // The scope marks an operation as running for its lifetime. The device returns inside
            // it, and the port must stay closed throughout the 300 ms wait.
            OperationTracker::Scope operation(w.Operations());
            r.Plug(second);
            QTest::qWait(300);
            QVERIFY(!w.PortIsOpen());
        }
        // Checked at once, without a retry loop: the held reopen must happen as the scope ends.
        QVERIFY(w.PortIsOpen());
    }

    void reopenIsTheWindowsDoingNotTheUsers_data()
    {
        QTest::addColumn<bool>("duringRun");
        QTest::addColumn<bool>("firstReopenFails");
        QTest::newRow("another unit seated at once in a module test's pause: none of the run, reopened after it")
            << true << false;
        QTest::newRow("first reopen fails: no box, a later one in the watch period opens") << false << true;
    }
    void reopenIsTheWindowsDoingNotTheUsers()
    {
        QFETCH(bool, duringRun);
        QFETCH(bool, firstReopenFails);
        auto first = std::make_unique<test::PtyPair>();
        if (!first->Valid())
            QSKIP(qPrintable(first->Error()));
        ReopenWindow r(true);
        Quillon &w = *r.window;
        // The window is shown and activated so the focus check at the end means something.
        w.show();
        w.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&w));
        r.Plug(*first);
        w.ComStartStop->click();
        QVERIFY(w.PortIsOpen());
        test::PtyPair second;
        QVERIFY(second.Valid());
        // A directory in the device's place: it cannot be opened as a port.
        const QString unopenable = r.dir.filePath(QStringLiteral("not-a-port"));
        QVERIFY(QDir().mkpath(unopenable));
        // Each reopen attempt is recorded with its success flag as the first argument.
        QSignalSpy tried(&r.support->Reopen(), &AutoReopen::ReopenTried);
        bool triedDuringOperation = false;
        // Flags an attempt made while any operation is still running.
        connect(&r.support->Reopen(), &AutoReopen::ReopenTried, this,
                [&] { triedDuringOperation |= w.Operations().Running(); });

        const auto loseAndSeatAnother = [&] {
            // Focus is put on SEND before the loss, so the final check shows the reopen did not
            // take it.
            w.SEND->setFocus();
            first->CloseMaster();
            if (firstReopenFails)
                r.PlugPath(unopenable);
            else
                r.Plug(second);
        };
        if (duringRun) {
            // The unit answers the first AT&F; the device goes in the pause after it.
            QByteArray heard;
            bool answered = false;
            bool lost = false;
            QTimer unit;
            unit.setInterval(1);
            // Polls every millisecond as the unit on the first pseudo-terminal. The received text
            // is never cleared, so once AT&F has been heard each later tick passes that test.
            connect(&unit, &QTimer::timeout, this, [&] {
                if (lost)
                    return;
                heard += first->ReadAvailable();
                if (!heard.contains("AT&F\r\n"))
                    return;
                if (!answered) {
                    // The first AT&F gets an echo and OK. On a later tick where the window gate is
                    // enabled, which is the pause after that answer, the device is lost and
                    // another one seated.
                    first->Write("AT&F\r\r\nOK\r\n");
                    answered = true;
                } else if (w.Gate().IsWindowEnabled()) {
                    lost = true;
                    loseAndSeatAnother();
                }
            });
            unit.start();
            // The check of lost right after the click shows that the click returns only once the
            // run is over.
            w.ComVersion->click();
            QVERIFY(lost);
            // Nothing from the run may have reached the newly seated unit.
            QCOMPARE(second.ReadAvailable(), QByteArray());
        } else {
            loseAndSeatAnother();
        }
        if (firstReopenFails) {
            // At least one attempt against the directory must fail while the watch continues; only
            // then is the real device seated.
            QTRY_VERIFY_WITH_TIMEOUT(!tried.isEmpty(), 3000);
            QVERIFY(!w.PortIsOpen());
            QVERIFY(r.support->Reopen().Watching());
            r.Plug(second);
        }

        QTRY_VERIFY_WITH_TIMEOUT(w.PortIsOpen(), 3000);
        QVERIFY(!triedDuringOperation);
        // Only the last attempt may succeed; every earlier one failed silently, with no message
        // recorded.
        QCOMPARE(tried.last().at(0).toBool(), true);
        for (int i = 0; i + 1 < tried.size(); ++i)
            QCOMPARE(tried.at(i).at(0).toBool(), false);
        QVERIFY2(r.messages.plain.isEmpty(), qPrintable(r.messages.plain.join(u'|')));
        QCOMPARE(QApplication::focusWidget(), w.SEND);
        // The failed attempt on the directory leaves no open line: exactly one loss and two opens
        // at the link.
        QCOMPARE(r.log.lines, QStringList({QStringLiteral("open ") + r.link, QStringLiteral("lost "),
                                           QStringLiteral("open ") + r.link}));
        QCOMPARE(second.ReadAvailable(), QByteArray());
    }
};

// QTEST_MAIN builds a QApplication here because the window, focus and activation checks need
// widgets.
QTEST_MAIN(ReopenReturningDeviceTest)
#include "tst_reopen_returning_device.moc"
