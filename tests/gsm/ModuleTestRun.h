#pragma once
// The window cabled to the simulated module, with what a module test run sends and shows.

#include "ModuleFixture.h"
#include "ModuleTestSequence.h"

namespace quillon::testing {

/// The receive area after a passing run with the simulated module: the reply to "ATI", the IMEI
/// text, LF, CR, "测试通过".
inline QString PassedRunText(const QString &imei)
{
    return QStringLiteral("ATI\r\n\r\nQUILLON\r\nQS900\r\nREVISION 01.001\r\n\r\nOK\r\n") +
           QStringLiteral("IMEI: ") + imei + QStringLiteral("\n\r测试通过");
}

} // namespace quillon::testing
