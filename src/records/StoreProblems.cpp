/*
 * Turns each way a record store can fail into a Problem: a kind string that stays the same for the
 * same cause, and a Chinese sentence for the technician that names the file, folder or address and
 * says what to do. The Kept*Text functions give the sentence that follows a problem and tell where
 * the records went instead. Every function here only formats text and touches no file.
 */
#include "records/StoreProblems.h"

#include <QSqlError>

namespace quillon::records {

// Reads the SQLite result code from the driver's native code text. An empty or non-numeric code
// reads as 0 and lands in the default branch.
Problem LocalProblem(const QString &file, const QSqlError &error)
{
    // SQLite result codes (sqlite3.h) that tell the technician what to fix.
    switch (error.nativeErrorCode().toInt()) {
    case 5: // SQLITE_BUSY
    case 6: // SQLITE_LOCKED
        return {QStringLiteral("locked"),
                QStringLiteral("测试记录数据库 %1 正被另一个程序占用：请关闭正在使用它的程序（例如正在运行的 "
                               "quillon-records）。")
                    .arg(file)};
    // Both codes share NotDatabaseProblem's kind "corrupt", so a damaged file and a file that is
    // not a database are told once as the same problem.
    case 11: // SQLITE_CORRUPT
    case 26: // SQLITE_NOTADB
        return NotDatabaseProblem(file);
    case 13: // SQLITE_FULL
        return {QStringLiteral("full"),
                QStringLiteral("磁盘已满，无法写入测试记录数据库 %1：请腾出磁盘空间。").arg(file)};
    default:
        // The code is part of the kind, so two different unhandled codes are each reported, while
        // the same one repeated is told once: code 14 gives "unwritable:14".
        return {QStringLiteral("unwritable:%1").arg(error.nativeErrorCode().toInt()),
                QStringLiteral("无法写入测试记录数据库 %1（%2）：请检查该文件和所在文件夹是否存在、可写，"
                               "磁盘是否已满；也可在设置文件 [Log] 节的 Folder= 中换一个文件夹。")
                    .arg(file, error.text())};
    }
}

Problem NotDatabaseProblem(const QString &file)
{
    return {QStringLiteral("corrupt"),
            QStringLiteral("测试记录数据库 %1 已损坏或不是数据库文件：请把它移到别处保留（程序随后新建一个），"
                           "或用 sqlite3 的 .recover 修复。")
                .arg(file)};
}

Problem ForeignDatabaseProblem(const QString &file, const QString &detail)
{
    return {QStringLiteral("foreign"),
            QStringLiteral("%1 不是 Quillon 的测试记录数据库（%2），程序不会改动它：请把它移到别处，"
                           "或在设置文件 [Log] 节的 Folder= 中换一个文件夹。")
                .arg(file, detail)};
}

Problem UnreadableDatabaseProblem(const QString &file, const QString &detail)
{
    // The detail is trimmed so that a trailing newline from the driver or system does not land
    // inside the parentheses.
    return {QStringLiteral("unreadable"),
            QStringLiteral("无法读取测试记录数据库 %1（%2）：请检查该文件是否存在、可读。").arg(file, detail.trimmed())};
}

Problem MissingDatabaseProblem(const QString &file)
{
    return {QStringLiteral("missing"), QStringLiteral("测试记录数据库 %1 不存在：还没有记录过模块测试。").arg(file)};
}

Problem FolderProblem(const QString &folder)
{
    return {QStringLiteral("folder"),
            QStringLiteral("无法建立测试记录文件夹 %1：请检查路径和权限，或在设置文件 [Log] 节的 "
                           "Folder= 中换一个文件夹。")
                .arg(folder)};
}

Problem NewerDatabaseProblem(const QString &file, int found)
{
    return {QStringLiteral("newer"),
            QStringLiteral("测试记录数据库 %1 由更新版本的 Quillon 建立（结构版本 %2）："
                           "请使用新版本，或把该文件移到别处。")
                .arg(file)
                .arg(found)};
}

Problem CentralAddressProblem(const QString &url)
{
    return {QStringLiteral("central-address"),
            QStringLiteral("设置文件 [Records] 节的 Database=%1 不是可用的地址：应写成 "
                           "postgresql://用户@主机:端口/数据库名。记录只保存在本机。")
                .arg(url)};
}

Problem CentralProblem(const QString &url, const QString &detail)
{
    // The detail is trimmed here too; the text adds that records stay on this machine and are sent
    // later, automatically or by the sync command.
    return {QStringLiteral("central"),
            QStringLiteral("无法写入中心测试记录数据库 %1（%2）：请检查网络、数据库服务器，以及 "
                           "~/.pgpass 中的密码。记录已保存在本机，连接恢复后会自动补发，也可运行 "
                           "quillon-records sync。")
                .arg(url, detail.trimmed())};
}

QString KeptAsideText(const QString &sideFile)
{
    return QStringLiteral("本次及之后的记录暂存在 %1，数据库恢复可写后自动导入。").arg(sideFile);
}

QString KeptInMemoryText(const QString &sideFile)
{
    return QStringLiteral("记录也无法暂存到 %1，暂时只保存在内存中：请在关闭程序前排除问题。").arg(sideFile);
}

QString KeptLaterText(int count, const QString &place)
{
    // The count and the place are filled by two separate arg calls, so the number is formatted as
    // an integer.
    return QStringLiteral("之前只保存在内存中的 %1 条记录现已保存到 %2。").arg(count).arg(place);
}

QString KeptInUserFolderText(int count, const QString &file)
{
    return QStringLiteral("记录文件夹仍无法写入：%1 条只保存在内存中的记录已暂存到 %2，"
                          "下次写入同一记录数据库或运行 quillon-records sync 时自动导入。")
        .arg(count)
        .arg(file);
}

} // namespace quillon::records
