/*
 * Builds a private PostgreSQL cluster. The constructor finds the binaries, checks the temporary
 * folder, hands the folder to the postgres user when run as root, and runs initdb. Any failure
 * leaves m_error set, so Valid() is false and Start refuses. Start and Stop run pg_ctl through
 * RunTool, which runs a tool directly or via runuser and turns a failure into m_error with the
 * tool's output. Url and TcpUrl build connection strings from the folder and port. Log reads the
 * server.log that pg_ctl writes into the folder.
 */
#include "support/PostgresServer.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QUrl>
#include <QVersionNumber>

#include <pwd.h>
#include <unistd.h>

namespace quillon::test {

namespace {

// The newest installed server's binaries (/usr/lib/postgresql/<major>/bin on Debian), or the
// folder named by QUILLON_PG_BIN.
QString FindBinaries()
{
    // A folder named by the variable is taken as it is, without checking for a postgres binary in
    // it.
    if (qEnvironmentVariableIsSet("QUILLON_PG_BIN"))
        return qEnvironmentVariable("QUILLON_PG_BIN");
    QString best;
    QVersionNumber bestVersion;
    const QDir root(QStringLiteral("/usr/lib/postgresql"));
    for (const QString &major : root.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        const QString bin = root.filePath(major + QStringLiteral("/bin"));
        // Versions compare numerically, so "16" beats "9". A folder name that is not a number
        // gives a null version, which never beats the starting null version, so such a folder is
        // never chosen.
        const QVersionNumber version = QVersionNumber::fromString(major);
        if (QFile::exists(bin + QStringLiteral("/postgres")) && version > bestVersion) {
            best = bin;
            bestVersion = version;
        }
    }
    return best;
}

} // namespace

// QTemporaryDir replaces the XXXXXX, giving each server its own folder and socket.
PostgresServer::PostgresServer() : m_dir(QDir::tempPath() + QStringLiteral("/quillon-pg-XXXXXX"))
{
    m_bin = FindBinaries();
    if (m_bin.isEmpty()) {
        m_error = QStringLiteral("no PostgreSQL server binaries under /usr/lib/postgresql (install Debian's "
                                 "postgresql package) and QUILLON_PG_BIN not set");
        return;
    }
    if (!m_dir.isValid()) {
        m_error = QStringLiteral("cannot make a temporary folder: ") + m_dir.errorString();
        return;
    }
    if (::geteuid() == 0) {
        const passwd *user = ::getpwnam("postgres");
        if (!user) {
            m_error = QStringLiteral("running as root and there is no \"postgres\" user to run the server as");
            return;
        }
        // The server refuses to run as root; the folder becomes the postgres user's.
        if (::chown(QFile::encodeName(m_dir.path()).constData(), user->pw_uid, user->pw_gid) != 0) {
            m_error = QStringLiteral("cannot hand %1 to the postgres user").arg(m_dir.path());
            return;
        }
        m_asPostgresUser = true;
    }
    // Trust authentication lets the postgres user of Url connect without a password. The data
    // folder sits inside the temporary folder, and the error from RunTool is prefixed.
    if (!RunTool(QStringLiteral("initdb"),
                 {QStringLiteral("-D"), m_dir.filePath(QStringLiteral("data")), QStringLiteral("-U"),
                  QStringLiteral("postgres"), QStringLiteral("-A"), QStringLiteral("trust"), QStringLiteral("-E"),
                  QStringLiteral("UTF8"), QStringLiteral("--locale=C"), QStringLiteral("--no-sync")},
                 120000))
        m_error.prepend(QStringLiteral("initdb failed: "));
}

PostgresServer::~PostgresServer()
{
    if (m_running)
        Stop();
}

bool PostgresServer::Start()
{
    // No error is set when this refuses, so Error() still holds whatever it held before.
    if (!Valid() || m_running)
        return false;
    const QString options = QStringLiteral("-c listen_addresses='%1' -k %2 -p %3 -c fsync=off")
                                .arg(m_tcp ? QStringLiteral("127.0.0.1") : QString(), m_dir.path())
                                .arg(m_port);
    // -w makes pg_ctl wait up to 60 s for the server to take connections. RunTool allows 90 s for
    // the whole call.
    if (!RunTool(QStringLiteral("pg_ctl"),
                 {QStringLiteral("-D"), m_dir.filePath(QStringLiteral("data")), QStringLiteral("-l"),
                  m_dir.filePath(QStringLiteral("server.log")), QStringLiteral("-o"), options, QStringLiteral("-w"),
                  QStringLiteral("-t"), QStringLiteral("60"), QStringLiteral("start")},
                 90000)) {
        m_error.prepend(QStringLiteral("the server did not start: "));
        return false;
    }
    m_running = true;
    return true;
}

bool PostgresServer::Stop()
{
    if (!m_running)
        return false;
    // Cleared before stopping, so a failed stop still leaves the server marked as stopped, and the
    // destructor does not try again.
    m_running = false;
    return RunTool(QStringLiteral("pg_ctl"),
                   {QStringLiteral("-D"), m_dir.filePath(QStringLiteral("data")), QStringLiteral("-m"),
                    QStringLiteral("immediate"), QStringLiteral("-w"), QStringLiteral("stop")},
                   60000);
}

QString PostgresServer::Url(const QString &database) const
{
    // The folder is percent-encoded because it holds slashes: /tmp/quillon-pg-ab12cd becomes
    // %2Ftmp%2Fquillon-pg-ab12cd.
    return QStringLiteral("postgresql://postgres@/") + database + QStringLiteral("?host=")
        + QString::fromLatin1(QUrl::toPercentEncoding(m_dir.path())) + QStringLiteral("&port=")
        + QString::number(m_port);
}

QString PostgresServer::TcpUrl(const QString &database) const
{
    return QStringLiteral("postgresql://postgres@127.0.0.1:%1/%2").arg(m_port).arg(database);
}

QString PostgresServer::Log() const
{
    QFile log(m_dir.filePath(QStringLiteral("server.log")));
    // This is empty until pg_ctl has created the log.
    return log.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(log.readAll()) : QString();
}

bool PostgresServer::RunTool(const QString &tool, const QStringList &arguments, int timeoutMs)
{
    QProcess process;
    // Merging the channels lets the failure text carry both standard output and standard error.
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.setWorkingDirectory(m_dir.path());
    const QString program = m_bin + QLatin1Char('/') + tool;
    // runuser runs the tool as the postgres user, since the folder was handed to that user.
    if (m_asPostgresUser)
        process.start(QStringLiteral("runuser"), QStringList {QStringLiteral("-u"), QStringLiteral("postgres"),
                                                              QStringLiteral("--"), program} + arguments);
    else
        process.start(program, arguments);
    // A tool that fails to start, runs past the timeout, crashes or exits nonzero all count as
    // failures. errorString then names the process-level cause, with the tool's own output after
    // it.
    if (!process.waitForFinished(timeoutMs) || process.exitStatus() != QProcess::NormalExit
        || process.exitCode() != 0) {
        m_error = QStringLiteral("%1: %2 %3").arg(tool, process.errorString(),
                                                 QString::fromLocal8Bit(process.readAll()).trimmed());
        return false;
    }
    return true;
}

} // namespace quillon::test
