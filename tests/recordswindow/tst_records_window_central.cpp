// A central records server that accepts and never answers costs the window nothing: the end of
// the run is on screen when the run returns, typed commands and the receive poll go on while the
// record waits for the server, the record is in the local store, the problem is told once, and
// the record reaches the server once it answers.

#include "WindowRecordsCheck.h"
#include "gsm/ModuleTestRun.h"
#include "records/DatabaseReader.h"
#include "support/PostgresServer.h"
#include "support/SilentServer.h"
#include "terminal/Widgets.h"

#include <QFile>
#include <QTimer>

using namespace quillon;
using namespace quillon::testing;
using quillon::test::DatabaseReader;
using quillon::test::EachOnce;
using quillon::test::LoopbackPostgres;
using quillon::test::PostgresServer;
using quillon::test::SilentServer;

class RecordsWindowCentralTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void silentServerLeavesTheWindowAlone()
    {
        PostgresServer server;
        QVERIFY2(server.Valid(), qPrintable(server.Error()));
        SilentServer silent;
        QVERIFY(silent.Port() > 0);
        server.ListenOnTcp(silent.Port());
        QTemporaryDir settings;
        const QString ini = settings.filePath(QStringLiteral("quillon.ini"));
        {
            QFile file(ini);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("[Records]\nDatabase=" + server.TcpUrl().toUtf8() + "\n");
        }
        sim::GsmModule module;
        WindowFixture f(&module, ini, WindowFixture::Time::Virtual);
        Quillon &w = *f.window;
        f.Show();
        f.Open();
        int polls = 0;
        connect(&w.Connection().TimerRead(), &QTimer::timeout, this, [&polls] { ++polls; });

        w.ComVersion->click();

        // When the run returns its end is shown, and no attempt to reach the server has given
        // up yet: the window did not wait for one.
        QVERIFY2(f.window->Received().Text().endsWith(QStringLiteral("\n\r测试通过")),
                 qPrintable(f.window->Received().Text()));
        QCOMPARE(silent.GivenUp(), 0);
        // A typed command goes out, and the poll shows its reply, meanwhile.
        w.TextOut->setFocus();
        QTest::keyClicks(w.TextOut, QStringLiteral("AT"));
        QTest::keyClick(w.TextOut, Qt::Key_Return);
        QVERIFY(f.comm->AllWritten().endsWith("AT\r"));
        f.Pump(50);
        QCOMPARE(QString::fromLatin1(module.ReceivedCommandLines().last().text), QStringLiteral("AT"));
        QVERIFY(w.Received().Text().contains(QStringLiteral("OK")));
        QTRY_VERIFY_WITH_TIMEOUT(polls >= 20, 10000);
        QCOMPARE(silent.GivenUp(), 0);

        const QList<records::RunRecord> first = WindowRunRecords(w);
        QCOMPARE(first.size(), 1);
        QCOMPARE(first[0].outcome, records::Outcome::Passed);
        QCOMPARE(records::RecordStore::Open(w.Records().Folder(), server.TcpUrl())->Waiting(), 1);

        // The server's silence is told once, as a plain box outside any operation.
        QTRY_VERIFY_WITH_TIMEOUT(silent.GivenUp() >= 1, 20000);
        const auto aboutCentral = [&f] { return f.messages.plain.filter(QStringLiteral("中心测试记录数据库")).size(); };
        QTRY_COMPARE_WITH_TIMEOUT(aboutCentral(), 1, 5000);

        // The server answers from now on: the next run's record takes the first one along.
        silent.Close();
        QVERIFY2(server.Start(), qPrintable(server.Error()));
        w.ComVersion->click();
        const QList<records::RunRecord> both = WindowRunRecords(w);
        QCOMPARE(both.size(), 2);
        DatabaseReader central(LoopbackPostgres{server.Port()});
        QVERIFY2(central.Open(), qPrintable(central.Error()));
        QTRY_COMPARE_WITH_TIMEOUT(central.RunIds(QStringLiteral("runs")), EachOnce({both[0].runId, both[1].runId}),
                                  20000);
        QTRY_COMPARE(records::RecordStore::Open(w.Records().Folder(), server.TcpUrl())->Waiting(), 0);
        QCOMPARE(aboutCentral(), 1);
        QCOMPARE(f.messages.information, QStringList());
    }
};

QTEST_MAIN(RecordsWindowCentralTest)
#include "tst_records_window_central.moc"
