#pragma once
// What a module test run sends and shows, as a technician reads it off the line and the window;
// shared by the engine's table, the window's tests and the end-to-end tests. No fixture here.

#include <QList>
#include <QStringList>

namespace quillon::testing {

/// The command lines of a run whose speed search answers at once, in order: the search's
/// "AT&F" and steps 4 to 14.
inline QStringList ModuleTestSequence()
{
    return {QStringLiteral("AT&F"),
            QStringLiteral("AT^SBC=0^SBC?"),
            QStringLiteral("AT^SNFD"),
            QStringLiteral("AT&D0X4^SNFS=4^SSYNC=1+CRC=0+CLIP=0+IPR=0"),
            QStringLiteral("AT+CCLK?"),
            QStringLiteral("AT+CPIN?"),
            QStringLiteral("AT+CREG?"),
            QStringLiteral("AT+CNMI=2,1"),
            QStringLiteral("ATD*#06#"),
            QStringLiteral("AT+CMGF=0"),
            QStringLiteral("AT&W"),
            QStringLiteral("ATI")};
}

/// The sequence up to and including `last`.
inline QStringList ModuleTestSequenceUpTo(const QString &last)
{
    const QStringList all = ModuleTestSequence();
    return all.mid(0, all.indexOf(last) + 1);
}

/// The speeds of the 18 attempts of a search that gets no answer: 115200 bps, then one entry of
/// the list lower per attempt, and the lowest speed again for the two attempts below the list.
inline QList<int> UnansweredSearchSpeeds()
{
    return {115200, 57600, 38400, 28800, 19200, 14400, 9600, 4800, 2400,
            1200,   600,   300,   150,   110,   75,    50,   50,   50};
}

inline const QString kNoResponseText = QStringLiteral("设备没有反应,检查是否开机");
inline const QString kNoTimelyReplyText = QStringLiteral("模块没有及时回复，请重新测试下");
inline const QString kSimErrorText = QStringLiteral("SIM卡读卡出错，请检查SIM卡");
inline const QString kRegisteringText =
    QStringLiteral("正在注册网络，请查检天线连接及SIM是否停机或等5S后再重新初始化");
inline const QString kDeniedText = QStringLiteral("SIM卡已停机或没有信号");
inline const QString kImeiErrorText = QStringLiteral("读取IMEI号出错");

} // namespace quillon::testing
