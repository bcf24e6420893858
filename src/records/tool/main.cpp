// quillon-records: list, show, export, summarise and sync the module test records.

#include "RecordsCommand.h"

#include <QCoreApplication>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    return quillon::records::RunRecordsCommand(QCoreApplication::arguments(), stdout, stderr);
}
