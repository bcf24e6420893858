#pragma once
// Records for the HTML report's test and benchmark: a week of runs on three benches, most
// passing, failures spread over the plan's diagnoses and some hostile texts (markup, a script,
// NUL and ESC, a very long line, text that was invalid UTF-8), two measurements with limits and
// a marginal band, every 40th unit tested again. Deterministic. Header only; link quillon_records.

#include "records/RunRecord.h"

#include <QStringList>

#include <cmath>

namespace quillon::test {

inline const QStringList &ReportHostileTexts()
{
    static const QStringList texts = {
        QStringLiteral("<script>alert(1)</script>"),
        QStringLiteral("<img src=x onerror=alert(2)>"),
        QString::fromUtf16(u"NUL\u0000ESC\u001b[31m", 11),
        QString::fromUtf8("\xff\xfe bytes that were not UTF-8"),
        QStringLiteral("long ") + QString(3000, QLatin1Char('x')),
    };
    return texts;
}

inline records::RunRecord ReportRecord(int n, int count)
{
    using namespace records;
    static const QStringList diagnoses = {
        QStringLiteral("SIM卡读卡出错，请检查SIM卡"), QStringLiteral("SIM卡已停机或没有信号"),
        QStringLiteral("读取IMEI号出错"), QStringLiteral("模块没有及时回复，请重新测试下"),
        QStringLiteral("设备没有反应,检查是否开机")};
    RunRecord r;
    r.runId = QUuid::createUuidV5(QUuid("{0c6f3c1e-5b0e-4f1a-8d2e-7a9b3c4d5e6f}"), QString::number(n));
    // Spread over seven days, oldest first.
    r.startedAt = QDateTime(QDate(2026, 12, 1), QTime(8, 0), Qt::UTC).addMSecs(qint64(7) * 86400000 * n / std::max(count, 1));
    r.durationMs = 4061 + n % 300;
    r.endedAt = r.startedAt.addMSecs(r.durationMs);
    r.bench = n % 97 == 13 ? ReportHostileTexts().at(1) : QStringLiteral("bench-%1").arg(n % 3);
    r.portEntry = QStringLiteral("COM%1").arg(1 + n % 6);
    r.devicePath = QStringLiteral("/dev/ttyUSB%1").arg(n % 6);
    r.answeredSpeed = 115200;
    r.searchAttempts = 1;
    const int unit = n % 40 == 7 ? n - 1 : n; // every 40th unit comes back
    r.SetImei(QStringLiteral("35209900%1").arg(unit, 7, 10, QLatin1Char('0')));
    Outcome outcome = Outcome::Passed;
    QString diagnosis;
    const int roll = (n * 7919) % 100;
    if (roll < 10) {
        outcome = Outcome::Failed;
        // Most failures are the first diagnosis, fewer each one after: a Pareto worth drawing.
        diagnosis = diagnoses.at(roll < 4 ? 0 : roll < 7 ? 1 : roll < 8 ? 2 : roll < 9 ? 3 : 4);
    } else if (roll < 12) {
        outcome = Outcome::Failed;
        diagnosis = ReportHostileTexts().at((n / 100 * 2 + (n % 100 == 69 ? 1 : 0)) % ReportHostileTexts().size());
    } else if (roll < 14) {
        outcome = Outcome::CutShort;
        diagnosis = QStringLiteral("device lost");
    }
    r.Finish(outcome, diagnosis, outcome == Outcome::Passed ? 15 : 9, r.endedAt);
    r.transcript = QStringLiteral("08:30:00.123 > AT&F\\r\\n\n08:30:00.140 < OK\n");
    r.planName = QStringLiteral("lte");
    r.planVersion = QStringLiteral("1.0");
    // A spread that looks like a line's: a few near and past the limits.
    const double wave = std::sin(n * 0.7) + std::sin(n * 1.3) * 0.6 + std::sin(n * 0.11) * 0.4;
    const double rsrp = -82 + 14 * wave;
    const double rsrq = -11 + 4.5 * wave * std::cos(n * 0.3);
    auto verdict = [](double v, double low, double high, double band) {
        if (v < low || v > high)
            return MeasurementVerdict::Fail;
        return v < low + band || v > high - band ? MeasurementVerdict::Marginal : MeasurementVerdict::Pass;
    };
    r.measurements = {
        {QStringLiteral("rsrp"), QString::number(rsrp, 'f', 0), std::round(rsrp), QStringLiteral("dBm"), -110.0, -60.0, 5,
         QStringLiteral("-110 … -60 (marginal 5)"), verdict(std::round(rsrp), -110, -60, 5), {}},
        {QStringLiteral("rsrq"), QString::number(rsrq, 'f', 1), std::round(rsrq * 10) / 10, QStringLiteral("dB"), -20.0, -3.0, 1.5,
         QStringLiteral("-20 … -3 (marginal 1.5)"), verdict(rsrq, -20, -3, 1.5), {}},
        {QStringLiteral("firmware"), QStringLiteral("R01"), std::nullopt, {}, std::nullopt, std::nullopt, 0,
         QStringLiteral("one of R01"), MeasurementVerdict::Pass, {}}};
    return r;
}

} // namespace quillon::test
