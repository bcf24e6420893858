// Where the settings file and the data (session logs, records) live: the rules on their own, and
// an installed tree (cmake --install into a temporary prefix) whose programs run as a user who
// may not write the prefix, as with the .deb: quillon-batch and quillon-records agree on one
// folder whatever their own names. As root the programs run under an unprivileged uid, so the
// check holds where CI runs it.

#include "settings/IniLocation.h"
#include "support/Files.h"

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <filesystem>

#include <sys/stat.h>
#include <unistd.h>

using namespace quillon;
using quillon::testing::WriteAll;

namespace {

// Used both by GiveToRunner for file ownership and by Run as the setpriv uid and gid, so the files
// handed over belong to the id the programs run as.
constexpr uid_t kUnprivileged = 65534; // nobody; no passwd entry needed
// Bounds both the cmake install and every program run; a run that outlasts it comes back from Run
// with exit code -1.
constexpr int kProgramTimeoutMs = 60000;

// exitCode stays -1 and both texts stay empty when the program timed out or did not exit normally,
// so a check for 0 fails instead of reading partial output.
struct ProgramRun {
    int exitCode = -1;
    QString out;
    QString err;
};

// Only as root does the runner differ from the test's own user; otherwise everything below path
// already belongs to the user who runs the programs, so nothing is changed.
void GiveToRunner(const QString &path)
{
    if (::geteuid() != 0)
        return;
    namespace fs = std::filesystem;
    // recursive_directory_iterator yields only what lies below the folder, so the folder itself is
    // handed over on its own first.
    QVERIFY(::chown(path.toLocal8Bit().constData(), kUnprivileged, kUnprivileged) == 0);
    for (const auto &entry : fs::recursive_directory_iterator(path.toStdString()))
        QVERIFY(::chown(entry.path().c_str(), kUnprivileged, kUnprivileged) == 0);
}

} // namespace

class SettingsLocationTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // SettingsFileFor gets the program file, the install bin folder and the config home. The rows
    // expect the per-user file exactly when the program's folder, once cleaned, equals the install
    // bin folder: "root/." cleans to root and so counts as installed.
    void location_data()
    {
        QTest::addColumn<QString>("programDir");
        QTest::addColumn<QString>("installBinDir");
        QTest::addColumn<bool>("perUser");
        QTest::newRow("build folder: beside the program") << m_root.path() << QStringLiteral("/usr/bin") << false;
        QTest::newRow("the prefix's bin folder: per user") << m_root.path() << m_root.path() << true;
        QTest::newRow("same folder written differently") << m_root.path() + QStringLiteral("/.") << m_root.path() << true;
        // A folder the user may not write: installedTreeSharesOneDataFolder.
    }
    void location()
    {
        QFETCH(QString, programDir);
        QFETCH(QString, installBinDir);
        QFETCH(bool, perUser);
        // The per-user file is the config home plus quillon/quillon.ini; the file beside the
        // program uses the cleaned folder, so a trailing "/." never shows in the expected path.
        const QString expected = perUser ? QStringLiteral("/home/u/.config/quillon/quillon.ini")
                                         : QDir::cleanPath(programDir) + QStringLiteral("/quillon.ini");
        QCOMPARE(SettingsFileFor(programDir + QStringLiteral("/quillon"), installBinDir, QStringLiteral("/home/u/.config")),
                 expected);
    }

    // Paths are relative to m_root. A relative Folder= is resolved from the settings file's
    // folder: bench/quillon.ini with ../runs/3 gives root/runs/3. Without Folder=, settings under
    // the config home, or in a folder that is missing or is a file, send logs to the data home.
    void logFolder_data()
    {
        QTest::addColumn<QString>("configured");
        QTest::addColumn<QString>("settingsFile"); ///< below the temporary folder
        QTest::addColumn<QString>("expected");     ///< below it; "DATA" is the data home
        QTest::newRow("absolute Folder=: as given") << m_root.filePath(QStringLiteral("runs")) << "bench/quillon.ini"
                                                    << "runs";
        QTest::newRow("relative Folder=: below the settings file") << "../runs/3" << "bench/quillon.ini" << "runs/3";
        QTest::newRow("none, per-user settings: the data home, not the config home")
            << "" << "config/quillon/quillon.ini" << "DATA/quillon/logs";
        QTest::newRow("none, settings beside a program: logs beside") << "" << "bench/quillon.ini" << "bench/logs";
        QTest::newRow("none, settings in a folder that is not there: the data home")
            << "" << "gone/quillon.ini" << "DATA/quillon/logs";
        QTest::newRow("none, a file where the folder should be: the data home")
            << "" << "afile/quillon.ini" << "DATA/quillon/logs";
    }
    void logFolder()
    {
        QFETCH(QString, configured);
        QFETCH(QString, settingsFile);
        QFETCH(QString, expected);
        // These are made for every row; mkpath succeeds on a folder that already exists, and afile
        // makes "afile/quillon.ini" a path whose folder is a plain file while "gone" has no folder
        // at all.
        QVERIFY(QDir(m_root.path()).mkpath(QStringLiteral("bench")));
        QVERIFY(QDir(m_root.path()).mkpath(QStringLiteral("config/quillon")));
        WriteAll(m_root.filePath(QStringLiteral("afile")), "x");
        // The data home is never created: only the returned path is judged.
        const QString data = m_root.filePath(QStringLiteral("data"));
        // "DATA/quillon/logs" becomes data + "/quillon/logs" (mid(4) drops "DATA"); every other
        // expected value is taken relative to m_root.
        QCOMPARE(LogFolderFor(configured, m_root.filePath(settingsFile), m_root.filePath(QStringLiteral("config")), data),
                 expected.startsWith(QLatin1String("DATA")) ? data + expected.mid(4) : m_root.filePath(expected));
    }

    void initTestCase()
    {
        // The unprivileged runner must reach the programs and its home below this folder.
        QVERIFY(::chmod(m_root.path().toLocal8Bit().constData(), 0755) == 0);
        // The prefix lies below m_root, so the installed tree goes away with the temporary folder.
        m_prefix = m_root.filePath(QStringLiteral("prefix"));
        QProcess install;
        // Merged channels put the install's errors and output into one text for the failure
        // message.
        install.setProcessChannelMode(QProcess::MergedChannels);
        // QUILLON_CMAKE_COMMAND and QUILLON_BUILD_DIR are string macros given to this test at
        // build time.
        install.start(QStringLiteral(QUILLON_CMAKE_COMMAND),
                      {QStringLiteral("--install"), QStringLiteral(QUILLON_BUILD_DIR), QStringLiteral("--prefix"), m_prefix});
        QVERIFY(install.waitForFinished(kProgramTimeoutMs));
        QVERIFY2(install.exitCode() == 0, install.readAll().constData());
        // As the test's own user the runner owns the prefix, so bin is made read-only to keep it
        // unwritable; as root the runner is uid 65534, which does not own bin anyway.
        if (::geteuid() != 0)
            QVERIFY(::chmod(QFile::encodeName(m_prefix + QStringLiteral("/bin")).constData(), 0555) == 0);
    }
    // Deleting entries needs write permission on their folder, so bin is made writable again
    // before the temporary folder is removed.
    void cleanupTestCase()
    {
        ::chmod(QFile::encodeName(m_prefix + QStringLiteral("/bin")).constData(), 0755);
    }

    // Each plan must appear as its name followed by a tab, and the lte plan's path must point into
    // the installed share folder below the prefix.
    void installedTreeHasTheBundledPlans()
    {
        const ProgramRun list = Run(m_prefix + QStringLiteral("/bin/quillon-batch"), {QStringLiteral("--list-plans")});
        QCOMPARE(list.exitCode, 0);
        for (const char *plan : {"classic", "lte", "cat1-a", "cat1-b"})
            QVERIFY2(list.out.contains(QLatin1String(plan) + QLatin1Char('\t')), qPrintable(list.out));
        QVERIFY2(list.out.contains(m_prefix + QStringLiteral("/share/quillon/plans/lte.toml")), qPrintable(list.out));
    }

    // Settings use CR LF line ends. The Folder= row expects the folder to end before the " ; ..."
    // text, and the Enabled=off row expects the records database but no session log.
    void installedTreeSharesOneDataFolder_data()
    {
        QTest::addColumn<QByteArray>("settings"); ///< the per-user file; HOME stands for the home folder
        QTest::addColumn<QString>("folder");      ///< below the home folder
        QTest::addColumn<int>("logs");
        const QString data = QStringLiteral(".local/share/quillon/logs");
        QTest::newRow("no settings file: the data home") << QByteArray() << data << 1;
        QTest::newRow("[Log] Folder= in the per-user file")
            << QByteArray("[Log]\r\nFolder=HOME/station-3 ; shared with the window\r\n") << "station-3" << 1;
        QTest::newRow("[Log] Enabled=off: the record without a session log")
            << QByteArray("[Log]\r\nEnabled=off\r\n") << data << 0;
    }
    void installedTreeSharesOneDataFolder()
    {
        QFETCH(QByteArray, settings);
        QFETCH(QString, folder);
        // Each row gets a fresh home (home-1, home-2, ...), so the list below sees only this row's
        // record and files from earlier rows are not counted.
        m_home = m_root.filePath(QStringLiteral("home-%1").arg(++m_homes));
        QVERIFY(QDir().mkpath(m_home + QStringLiteral("/.config/quillon")));
        if (!settings.isEmpty())
            WriteAll(m_home + QStringLiteral("/.config/quillon/quillon.ini"), settings.replace("HOME", m_home.toLocal8Bit()));
        // Called after the settings file is written so that it is handed over as well.
        GiveToRunner(m_home);
        // Installed because the runner may not write the programs' folder, not because of the
        // configured prefix.
        QCOMPARE(Run(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QStringLiteral("test -w \"$0\""),
                                                 m_prefix + QStringLiteral("/bin")}).exitCode, 1);

        // The batch run writes the record and, unless disabled, a session log; its failure message
        // carries both streams.
        const ProgramRun batch = Run(m_prefix + QStringLiteral("/bin/quillon-batch"), {QStringLiteral("sim")});
        QVERIFY2(batch.exitCode == 0, qPrintable(batch.out + batch.err));
        const ProgramRun list = Run(m_prefix + QStringLiteral("/bin/quillon-records"), {QStringLiteral("list")});
        QVERIFY2(list.exitCode == 0, qPrintable(list.err));
        const QStringList lines = list.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        // The listing has the run's record as its second line after one other line.
        QCOMPARE(lines.size(), 2);
        QVERIFY2(lines[1].contains(QLatin1String("pass")) && lines[1].contains(QLatin1String("sim")), qPrintable(lines[1]));

        const QDir data(m_home + QLatin1Char('/') + folder);
        // The database file in the chosen folder shows that quillon-records read the same folder
        // quillon-batch wrote to.
        QVERIFY(data.exists(QStringLiteral("quillon-records.sqlite")));
        QTEST(int(data.entryList({QStringLiteral("*.log")}, QDir::Files).size()), "logs");
        // Under .local/share only "quillon" may exist when the data home is used, and nothing when
        // Folder= points elsewhere, so neither program left files in the data home.
        QCOMPARE(QDir(m_home + QStringLiteral("/.local/share")).entryList(QDir::Dirs | QDir::NoDotAndDotDot),
                 folder.startsWith(QLatin1Char('.')) ? QStringList{QStringLiteral("quillon")} : QStringList{});
        // Neither program created a folder beside itself in bin.
        QCOMPARE(QDir(m_prefix + QStringLiteral("/bin")).entryList(QDir::Dirs | QDir::NoDotAndDotDot), QStringList{});
    }

private:
    // Runs `program` with HOME and the XDG folders in m_home, as the unprivileged user when the
    // test runs as root.
    ProgramRun Run(const QString &program, const QStringList &arguments)
    {
        // HOME and the XDG folders point below m_home so the programs' per-user config, data and
        // cache resolve there; the calling user's runtime folder is dropped.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), m_home);
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_home + QStringLiteral("/.config"));
        env.insert(QStringLiteral("XDG_DATA_HOME"), m_home + QStringLiteral("/.local/share"));
        env.insert(QStringLiteral("XDG_CACHE_HOME"), m_home + QStringLiteral("/.cache"));
        env.remove(QStringLiteral("XDG_RUNTIME_DIR"));
        QProcess process;
        process.setProcessEnvironment(env);
        // Any relative path a program writes lands in the home.
        process.setWorkingDirectory(m_home);
        // setpriv sets real and effective uid and gid to the unprivileged id and drops
        // supplementary groups; "--" keeps the program's own arguments from being read as setpriv
        // options.
        if (::geteuid() == 0) {
            const QString id = QString::number(kUnprivileged);
            process.start(QStringLiteral("setpriv"), QStringList{QStringLiteral("--reuid=") + id, QStringLiteral("--regid=") + id,
                                                                 QStringLiteral("--clear-groups"), QStringLiteral("--"), program}
                                                         + arguments);
        } else {
            process.start(program, arguments);
        }
        ProgramRun run;
        // A timeout or crash returns the default ProgramRun, with exit code -1 and empty output.
        if (!process.waitForFinished(kProgramTimeoutMs) || process.exitStatus() != QProcess::NormalExit)
            return run;
        run.exitCode = process.exitCode();
        // Standard output and error stay apart here, unlike the install, because the tests parse
        // only standard output.
        run.out = QString::fromUtf8(process.readAllStandardOutput());
        run.err = QString::fromUtf8(process.readAllStandardError());
        return run;
    }

    // Everything the tests create lives below this folder, which is removed when the test object
    // is destroyed.
    QTemporaryDir m_root;
    QString m_prefix;
    // Empty until the first installedTreeSharesOneDataFolder row sets it.
    QString m_home;
    int m_homes = 0;
};

// A QCoreApplication suffices: nothing here shows a window.
QTEST_GUILESS_MAIN(SettingsLocationTest)
#include "tst_settings_location.moc"
