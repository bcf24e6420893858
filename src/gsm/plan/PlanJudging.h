#pragma once
// Measurements of a plan: the fixed conversions from a reply's codes to physical values, the
// limits with their marginal bands, and the verdict. Pure: text in, result out.

#include "gsm/plan/ModuleTestPlan.h"

namespace quillon::moduletest {

/// "csq_rssi_dbm", "cesq_rxlev_dbm", "cesq_rsrp_dbm", "cesq_rsrq_db", "tenths": the plan's
/// spelling; empty for None.
QString ConversionName(Conversion conversion);
std::optional<Conversion> ConversionFromName(const QString &name);
/// The converted value; nothing for the code meaning "not known" or a code outside the range.
std::optional<double> Convert(Conversion conversion, double code);

/// Whether the digits of `value` end in their Luhn check digit (IMEI, ICCID).
bool LuhnValid(const QString &value);

/// Every limit of `rule` as one readable text: "≥ -110 (marginal 5)", "= LTE", "one of 1, 5".
QString LimitsText(const MeasurementRule &rule);

/// Reads `rule` from `reply` (the step's receive text) and judges it.
MeasurementResult Measure(const MeasurementRule &rule, const QString &reply);

/// Whether a line of `text` reads OK: the command answered (alternatives).
bool AnswersOk(const QString &text);

} // namespace quillon::moduletest
