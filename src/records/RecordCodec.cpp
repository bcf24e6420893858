#include "records/RecordCodec.h"

#include <QJsonValue>

namespace quillon::records {

const QStringList &ColumnNames()
{
    static const QStringList names = [] {
        QStringList list;
        for (const Column &column : Columns())
            list.append(QLatin1String(column.name));
        return list;
    }();
    return names;
}

QStringList ToFields(const RunRecord &record)
{
    QStringList fields;
    for (const Column &column : Columns())
        fields.append(column.text(record));
    return fields;
}

std::optional<RunRecord> FromFields(const QStringList &fields, QString *error)
{
    const QList<Column> &columns = Columns();
    QString problem;
    RunRecord record;
    if (fields.size() != columns.size()) {
        problem = QStringLiteral("%1 fields, %2 expected").arg(fields.size()).arg(columns.size());
    } else {
        for (qsizetype i = 0; i < columns.size(); ++i) {
            if (!columns[i].read(record, fields[i]) && problem.isEmpty())
                problem = QStringLiteral("column %1: cannot read \"%2\"")
                              .arg(QLatin1String(columns[i].name), fields[i].left(40));
        }
    }
    if (problem.isEmpty())
        return record;
    if (error)
        *error = problem;
    return std::nullopt;
}

QJsonObject ToJson(const RunRecord &record)
{
    QJsonObject object;
    for (const Column &column : Columns()) {
        const QString text = column.text(record);
        const QString name = QLatin1String(column.name);
        if (column.type == ColumnType::Integer)
            object.insert(name, text.toLongLong());
        else if (column.type == ColumnType::UsbId && text.isEmpty())
            object.insert(name, QJsonValue::Null);
        else
            object.insert(name, text);
    }
    return object;
}

std::optional<RunRecord> FromJson(const QJsonObject &object, QString *error)
{
    QStringList fields;
    for (const Column &column : Columns()) {
        const QJsonValue value = object.value(QLatin1String(column.name));
        if (value.isDouble())
            fields.append(QString::number(qint64(value.toDouble())));
        else
            fields.append(value.toString());
    }
    return FromFields(fields, error);
}

QByteArray CsvLine(const QStringList &fields)
{
    QByteArray line;
    for (qsizetype i = 0; i < fields.size(); ++i) {
        if (i > 0)
            line += ',';
        const QByteArray text = fields[i].toUtf8();
        if (text.contains(',') || text.contains('"') || text.contains('\r') || text.contains('\n')) {
            QByteArray quoted = text;
            quoted.replace("\"", "\"\"");
            line += '"' + quoted + '"';
        } else {
            line += text;
        }
    }
    return line + "\r\n";
}

} // namespace quillon::records
