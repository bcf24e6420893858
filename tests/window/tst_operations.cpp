// When an operation runs: from a button's click to its end, through every wait, pause and box of
// it; a button clicked inside another operation's pause is an operation inside it, and the window
// is idle only when the outer one has ended.

#include "ModuleFixture.h"

#include "terminal/OperationTracker.h"

#include <QPushButton>
#include <QSignalSpy>

using namespace quillon;
using namespace quillon::testing;

class OperationsTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void spansItsWaitsPausesAndBoxes_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<bool>("simAbsent");
        QTest::addColumn<int>("boxes");
        QTest::newRow("module test: search, pauses, sleeps, its diagnosis box") << "ComVersion" << true << 1;
        QTest::newRow("SMS read: its pauses and the message box") << "cmgr" << false << 1;
        QTest::newRow("SMS send: its two pauses") << "Command1" << false << 0;
        QTest::newRow("signal: its command's wait") << "ComSignal" << false << 0;
        QTest::newRow("SIM PIN check") << "ComPIN" << false << 0;
    }
    void spansItsWaitsPausesAndBoxes()
    {
        QFETCH(QString, button);
        QFETCH(bool, simAbsent);
        QFETCH(int, boxes);
        ModuleFixture m;
        Quillon &w = m.Window();
        OperationTracker &ops = w.Operations();
        if (simAbsent)
            m.module.SetSimState(sim::SimState::Absent);
        m.f.Open();
        QList<bool> sampled;
        m.f.pacing.SetEachMs([&] { sampled << ops.Running(); });
        QList<bool> atBoxes;
        m.f.messages.whileShown = [&] { atBoxes << ops.Running(); };
        QSignalSpy idle(&ops, &OperationTracker::Idle);

        w.findChild<QPushButton *>(button)->click();

        QVERIFY(!sampled.isEmpty());
        QVERIFY(!sampled.contains(false));
        QCOMPARE(atBoxes, QList<bool>(boxes, true));
        QCOMPARE(idle.count(), 1);
        QVERIFY(!ops.Running());
    }

    void buttonInsideAPauseIsAnOperationInsideIt()
    {
        ModuleFixture m;
        Quillon &w = m.Window();
        OperationTracker &ops = w.Operations();
        m.f.Open();
        QSignalSpy idle(&ops, &OperationTracker::Idle);
        QStringList order;
        size_t writesWhenIdle = 0;
        // In the pause after the first AT&F of the speed search.
        m.ActWhen(1, true, [&] {
            w.ComSignal->click();
            order << (ops.Running() ? "signal ended, test runs" : "idle after signal");
            QCOMPARE(idle.count(), 0);
            ops.WhenIdle(&w, [&] {
                order << "after the test";
                writesWhenIdle = m.f.comm->Writes().size();
            });
        });

        w.ComVersion->click();

        QVERIFY(m.acted);
        QCOMPARE(order, QStringList({"signal ended, test runs", "after the test"}));
        QCOMPARE(writesWhenIdle, m.f.comm->Writes().size());
        QVERIFY(m.Received().endsWith(QStringLiteral("测试通过")));
        QCOMPARE(idle.count(), 1);
    }
};

QTEST_MAIN(OperationsTest)
#include "tst_operations.moc"
