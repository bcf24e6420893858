// The record writer: records handed over are kept in the order handed over, each once; a central
// server that accepts and never answers costs the caller nothing, is told once, and gets every
// record once it answers; closing is bounded and hands what the keeper still holds to the side
// file; a side-file append cut by a file-size limit leaves no part of a line behind.

#include "records/DatabaseReader.h"
#include "records/RecordCodec.h"
#include "records/RecordStore.h"
#include "records/RecordWriter.h"
#include "records/SampleRecords.h"
#include "support/PostgresServer.h"
#include "support/SilentServer.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

#include <sys/resource.h>

using namespace quillon::records;
using namespace quillon::test;

namespace {

QList<QUuid> RunIds(const QList<RunRecord> &records)
{
    QList<QUuid> ids;
    for (const RunRecord &r : records)
        ids << r.runId;
    return ids;
}

QStringList RunIdTexts(const QList<RunRecord> &records)
{
    QStringList ids;
    for (const RunRecord &r : records)
        ids << RunIdText(r.runId);
    return ids;
}

} // namespace

class RecordWriterTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void keptInOrderEachOnce()
    {
        QTemporaryDir dir;
        QList<RunRecord> handed;
        for (int n = 0; n < 300; ++n)
            handed << SampleRecord(n, Outcome::Passed, {}, QStringLiteral("490154203237518"));
        {
            RecordWriter writer(dir.path(), QString());
            for (const RunRecord &r : handed)
                writer.Store(r);
            writer.Store(handed[7]); // the same run handed over twice
            writer.WaitKept();
            DatabaseReader db(writer.DatabaseFile());
            QCOMPARE(db.RunIdsInOrder(QStringLiteral("runs")), RunIdTexts(handed));
        }
    }

    void silentCentralServerGetsEveryRecordOnceItAnswers()
    {
        PostgresServer server;
        QVERIFY2(server.Valid(), qPrintable(server.Error()));
        SilentServer silent;
        QVERIFY(silent.Port() > 0);
        QTemporaryDir dir;
        const QList<RunRecord> samples = SampleRecords();
        server.ListenOnTcp(silent.Port());
        const QString url = server.TcpUrl();

        // A session closed while its sender waits for the server: bounded, the record local.
        {
            RecordWriter writer(dir.path(), url, {.exitWaitMs = 200, .retryMs = 60000});
            writer.Store(samples[0]);
            writer.WaitKept();
            QCOMPARE(writer.Close(), QList<RunRecord>());
        }
        // The next session: told once, and tried again until the server answers.
        RecordWriter writer(dir.path(), url, {.exitWaitMs = 4000, .retryMs = 200});
        QSignalSpy problems(&writer, &RecordWriter::Problem);
        writer.Store(samples[1]);
        writer.WaitKept();
        QCOMPARE(RecordStore::Open(dir.path(), url)->Waiting(), 2);
        QTRY_COMPARE_WITH_TIMEOUT(problems.size(), 1, 20000);
        QVERIFY2(problems[0][0].toString().contains(QStringLiteral("无法写入中心测试记录数据库")),
                 qPrintable(problems[0][0].toString()));
        QVERIFY(silent.GivenUp() >= 2);

        silent.Close();
        QVERIFY2(server.Start(), qPrintable(server.Error()));
        DatabaseReader central(LoopbackPostgres{server.Port()});
        QVERIFY2(central.Open(), qPrintable(central.Error()));
        const QMap<QString, int> both = EachOnce({samples[0].runId, samples[1].runId});
        QTRY_COMPARE_WITH_TIMEOUT(central.RunIds(QStringLiteral("runs")), both, 20000);
        QCOMPARE(central.RunIds(QStringLiteral("transcripts")), both);
        QCOMPARE(writer.Close(), QList<RunRecord>());
        QCOMPARE(RecordStore::Open(dir.path(), url)->Waiting(), 0);
        QCOMPARE(problems.size(), 1);
    }

    void recordsTheKeeperHoldsGoToTheSideFileAtClose()
    {
        QTemporaryDir dir;
        QVERIFY(RecordStore::Open(dir.path())->Store(SampleRecords()[6]).stored);
        // Another program's write transaction: the keeper waits for it longer than closing does.
        DatabaseReader other(QDir(dir.path()).filePath(QLatin1String(kDatabaseFileName)));
        QVERIFY(other.Exec(QStringLiteral("BEGIN EXCLUSIVE")).lastError().type() == QSqlError::NoError);
        const QList<RunRecord> samples = SampleRecords().mid(0, 3);
        RecordWriter writer(dir.path(), QString(), {.exitWaitMs = 50});
        for (const RunRecord &r : samples)
            writer.Store(r);
        QCOMPARE(writer.Close(), QList<RunRecord>());

        // Whole lines only are read: the keeper may still be appending its own copies.
        QFile side(writer.DatabaseFile() + QLatin1String(kSideFileSuffix));
        QVERIFY(side.open(QIODevice::ReadOnly));
        QSet<QUuid> aside;
        for (const QByteArray &line : side.readAll().split('\n'))
            if (const std::optional<RunRecord> r = FromJson(QJsonDocument::fromJson(line).object()))
                aside << r->runId;
        const QList<QUuid> handed = RunIds(samples);
        QCOMPARE(aside, QSet<QUuid>(handed.begin(), handed.end()));
        QVERIFY(RecordWriter::WorkersLeftRunning());
        other.Exec(QStringLiteral("ROLLBACK"));
        // The keeper left running ends by itself and says so, so the process may tear down.
        QTRY_VERIFY_WITH_TIMEOUT(!RecordWriter::WorkersLeftRunning(), 10000);
    }

    void sideFileAppendCutShortLeavesNoPartOfALine()
    {
        QTemporaryDir dir;
        const QList<RunRecord> samples = SampleRecords();
        SideFile side(dir.filePath(QStringLiteral("records.pending.jsonl")));
        QVERIFY(side.Append(samples[0]));
        const qint64 before = QFileInfo(side.Path()).size();
        {
            // The file may grow by 100 bytes only: the next line is written in part, then refused.
            rlimit saved{};
            ::getrlimit(RLIMIT_FSIZE, &saved);
            const auto handler = std::signal(SIGXFSZ, SIG_IGN);
            rlimit limit = saved;
            limit.rlim_cur = rlim_t(before + 100);
            ::setrlimit(RLIMIT_FSIZE, &limit);
            const bool appended = side.Append(samples[1]);
            ::setrlimit(RLIMIT_FSIZE, &saved);
            std::signal(SIGXFSZ, handler);
            QVERIFY(!appended);
        }
        QCOMPARE(QFileInfo(side.Path()).size(), before);
        QVERIFY(side.Append(samples[2]));
        const std::unique_ptr<RecordStore> store = RecordStore::Open(dir.path());
        QVERIFY(store->Keep({}).stored); // opens the database
        QFile::rename(side.Path(), store->SideFile());
        const SyncResult sync = store->Sync();
        QCOMPARE(sync.imported, 2);
        QVERIFY2(sync.error.isEmpty(), qPrintable(sync.error));
    }
};

QTEST_GUILESS_MAIN(RecordWriterTest)
#include "tst_record_writer.moc"
