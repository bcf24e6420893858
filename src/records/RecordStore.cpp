/*
 * Keeps run records in a local database and sends them to a central one when a URL is given. When
 * the database cannot be written, records go to a side file beside it, then a per-user file, and
 * last to m_unkept in memory; later Keep and Sync calls import them back. StoreAll is Keep then
 * Send; Sync retries every path and reports counts. The query methods open the database read-only
 * and hand it to the RecordQueries functions. A problem is reported only when its kind differs
 * from the one last reported.
 */
#include "records/RecordStore.h"

#include "records/LocalDatabase.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace quillon::records {

RecordStore::RecordStore(const QString &databaseFile, const QString &centralUrl)
    : m_file(databaseFile), m_local(std::make_unique<LocalDatabase>(databaseFile)),
      m_side(databaseFile + QLatin1String(kSideFileSuffix)), m_userSide(UserFolderFileOf(databaseFile)),
      m_central(centralUrl)
{
}

// The name pairs the database's base name with the first 12 hex digits of the SHA-1 of its cleaned
// absolute path, so "records.db" in two different folders gets two files under the user's data
// location.
QString RecordStore::UserFolderFileOf(const QString &databaseFile)
{
    const QFileInfo file(databaseFile);
    const QByteArray hash = QCryptographicHash::hash(QDir::cleanPath(file.absoluteFilePath()).toUtf8(),
                                                     QCryptographicHash::Sha1).toHex().left(12);
    return QStringLiteral("%1/quillon/pending/%2-%3%4")
        .arg(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation), file.completeBaseName(),
             QString::fromLatin1(hash), QLatin1String(kSideFileSuffix));
}

// Moves only records held in memory; those the append rejects stay there. Returns how many moved:
// 0 when none were held or the folder cannot be made.
int RecordStore::KeepInUserFolder()
{
    if (m_unkept.isEmpty() || !QDir().mkpath(QFileInfo(UserFolderFile()).path()))
        return 0;
    QList<RunRecord> left;
    for (const RunRecord &r : std::as_const(m_unkept))
        if (!m_userSide.Append(r))
            left.append(r);
    const int moved = int(m_unkept.size() - left.size());
    m_unkept = left;
    return moved;
}

RecordStore::~RecordStore() = default;

std::unique_ptr<RecordStore> RecordStore::Open(const QString &folder, const QString &centralUrl)
{
    return std::make_unique<RecordStore>(QDir(folder).filePath(QLatin1String(kDatabaseFileName)),
                                         centralUrl);
}

StoreResult RecordStore::Keep(const QList<RunRecord> &given)
{
    StoreResult result;
    QList<RunRecord> fresh = given;
    for (RunRecord &r : fresh)
        if (r.bench.isEmpty())
            r.bench = LocalBench();

    // Records held from earlier attempts go in first, written in the same call as the new ones.
    const QList<RunRecord> records = m_unkept + fresh;
    std::optional<Problem> problem = m_local->Open();
    if (!problem) {
        if (const std::optional<QSqlError> error = m_local->Write(records, HasCentral())) {
            problem = LocalProblem(m_file, *error);
            // After a failed write the database is closed, so the next call opens it afresh.
            m_local->Close();
        }
    }
    if (!problem) {
        result.stored = true;
        m_unkept.clear();
        m_localProblem.clear();
        // Side files are imported only after a successful write, once the database is known to
        // work.
        QString ignored; // a side file that cannot be imported now is tried again next time
        m_side.Import(*m_local, HasCentral(), &ignored);
        m_userSide.Import(*m_local, HasCentral(), &ignored);
        return result;
    }
    result.keptAside = true;
    bool aside = true;
    m_unkept.clear();
    // Every record is offered to the side file; those it rejects stay in memory, and the message
    // then says so instead of naming the side file.
    for (const RunRecord &r : records) {
        if (!m_side.Append(r)) {
            aside = false;
            m_unkept.append(r);
        }
    }
    // A repeated failure of the same kind returns no message, so the caller isn't told again on
    // every run.
    if (problem->kind != m_localProblem) {
        m_localProblem = problem->kind;
        result.message = problem->text + (aside ? KeptAsideText(SideFile()) : KeptInMemoryText(SideFile()));
    }
    return result;
}

SendResult RecordStore::Send()
{
    SendResult result;
    // Without a central database there is nothing to send, which counts as sent with a count of 0.
    if (!HasCentral()) {
        result.sent = true;
        return result;
    }
    std::optional<Problem> problem = m_local->Open();
    if (!problem)
        problem = m_central.Send(*m_local, &result.count);
    if (!problem) {
        result.sent = true;
        m_centralProblem.clear();
    } else if (problem->kind != m_centralProblem) {
        m_centralProblem = problem->kind;
        result.message = problem->text;
    }
    return result;
}

StoreResult RecordStore::StoreAll(const QList<RunRecord> &records)
{
    StoreResult result = Keep(records);
    // Sending is tried only once the records are stored locally; a second message joins the first
    // on a new line.
    if (result.stored && HasCentral()) {
        const SendResult sent = Send();
        result.sent = sent.sent;
        if (!sent.message.isEmpty())
            result.message += (result.message.isEmpty() ? QString() : QStringLiteral("\n")) + sent.message;
    }
    return result;
}

SyncResult RecordStore::Sync()
{
    SyncResult result;
    // With the database unavailable only the counts held aside are reported.
    if (const std::optional<Problem> problem = m_local->Open()) {
        result.error = problem->text;
        result.aside = m_side.Waiting() + m_userSide.Waiting() + int(m_unkept.size());
        return result;
    }
    // Write returns an error only on failure, so a successful write counts these records as
    // imported; on failure they stay in memory.
    if (!m_unkept.isEmpty() && !m_local->Write(m_unkept, HasCentral())) {
        result.imported += int(m_unkept.size());
        m_unkept.clear();
    }
    QString importError;
    result.imported += m_side.Import(*m_local, HasCentral(), &importError);
    QString userImportError;
    result.imported += m_userSide.Import(*m_local, HasCentral(), &userImportError);
    // The side file's import error is kept over the per-user file's.
    if (importError.isEmpty())
        importError = userImportError;
    if (HasCentral()) {
        if (const std::optional<Problem> problem = m_central.Send(*m_local, &result.sent))
            result.error = problem->text;
        result.waiting = CentralOutbox::Waiting(*m_local);
    }
    // A central sending error is reported in place of an import error.
    if (result.error.isEmpty())
        result.error = importError;
    // Counted after the imports, so it reports what is still held aside.
    result.aside = m_side.Waiting() + m_userSide.Waiting() + int(m_unkept.size());
    return result;
}

int RecordStore::Waiting()
{
    // Open() returns a problem when it fails, so a database that won't open reports 0 waiting.
    if (!HasCentral() || m_local->Open())
        return 0;
    return CentralOutbox::Waiting(*m_local);
}

// Read-only, so the queries work on a database they must not migrate or write to.
bool RecordStore::OpenForQuery(QString *error)
{
    if (const std::optional<Problem> problem = m_local->OpenReadOnly()) {
        if (error)
            *error = problem->text;
        return false;
    }
    return true;
}

QList<RunRecord> RecordStore::List(const RecordFilter &filter, QString *error)
{
    return OpenForQuery(error) ? ListRecords(m_local->Database(), filter, error) : QList<RunRecord>();
}

std::optional<RunRecord> RecordStore::Find(const QString &runIdOrPrefix, QString *error)
{
    return OpenForQuery(error) ? FindRecord(m_local->Database(), runIdOrPrefix, error) : std::nullopt;
}

bool RecordStore::ForEach(const RecordFilter &filter, const std::function<void(const RunRecord &)> &each,
                          QString *error)
{
    return OpenForQuery(error) && ForEachRecord(m_local->Database(), filter, each, error);
}

std::optional<Summary> RecordStore::Summarize(const RecordFilter &filter, QString *error)
{
    return OpenForQuery(error) ? SummarizeRecords(m_local->Database(), filter, error) : std::nullopt;
}

} // namespace quillon::records
