#pragma once
// The tables of a records database, the same on SQLite and PostgreSQL: the steps that bring an
// older database up to the version this build writes, and the statements that insert and
// select records, made from the column table (RecordColumns.h).

#include "records/RecordColumns.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QString>

namespace quillon::records {

enum class Dialect { Sqlite, Postgres };

struct SchemaCheck {
    bool ok = false;
    int found = 0;         // version the database held before
    bool newer = false;    // made by a later build: not touched
    QSqlError sqlError;    // when a statement failed
};

/// Brings `db` to kSchemaVersion in one transaction (serialised between benches on PostgreSQL).
SchemaCheck Migrate(QSqlDatabase &db, Dialect dialect);

/// "INSERT INTO <table> (...) VALUES (?, ...) ON CONFLICT (run_id) DO NOTHING" over the
/// table's columns, run_id first: a run id already there is left as it is.
QString InsertStatement(ColumnTable table);
/// Binds `record`'s values to a query prepared with InsertStatement(table).
void BindInsert(QSqlQuery &query, ColumnTable table, const RunRecord &record);

/// The schema version `db` holds; 0 when it has none (new, or not ours).
int StoredVersion(const QSqlDatabase &db);

/// SELECT list of every column, in Columns() order, for "runs r LEFT JOIN transcripts t", of a
/// database at schema `version` (a column it does not have yet is selected as '').
QString RecordSelectList(int version);
QString RecordSelectList();
/// The record in the current row of a query that selects RecordSelectList() first. A value
/// that cannot be read (a foreign row) leaves that field as a new record has it.
RunRecord RecordFromRow(const QSqlQuery &query);

} // namespace quillon::records
