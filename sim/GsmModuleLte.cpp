// The models: identity per model, and the LTE commands (3GPP TS 27.007 and the two maker
// families' own) with registration after a delay, LTE signal and a refused attach.
#include "sim/CommandArgs.h"
#include "sim/GsmModule.h"

namespace quillon::sim {

namespace {

// Type allocation code of this family's IMEIs (and of the GSM model's fixed one).
const QString kTac = QStringLiteral("35209900");

} // namespace

std::optional<Model> ModelNamed(const QString &name)
{
    // Matching is exact and case-sensitive; an unknown name gives no model.
    if (name == QLatin1String("gsm"))
        return Model::Gsm;
    if (name == QLatin1String("lte"))
        return Model::Lte;
    if (name == QLatin1String("cat1-a"))
        return Model::Cat1A;
    if (name == QLatin1String("cat1-b"))
        return Model::Cat1B;
    return std::nullopt;
}

QString WithLuhnDigit(const QString &digits)
{
    // Starting from the rightmost digit (the one that will sit next to the check digit), every
    // second digit is doubled and 9 is taken off results above 9. For "7992739871" the sum is 67
    // and the check digit (10 - 7) % 10 = 3.
    int sum = 0;
    for (qsizetype i = 0; i < digits.size(); ++i) {
        int d = digits[digits.size() - 1 - i].digitValue();
        if (i % 2 == 0) {
            d *= 2;
            if (d > 9)
                d -= 9;
        }
        sum += d;
    }
    return digits + QString::number((10 - sum % 10) % 10);
}

QString ImeiForSerial(int serial)
{
    // The serial is reduced to six digits and made non-negative: 1234 gives "001234" and -1 gives
    // "999999". With the eight-digit kTac and the check digit the result has 15 digits.
    const int six = ((serial % 1000000) + 1000000) % 1000000;
    return WithLuhnDigit(kTac + QStringLiteral("%1").arg(six, 6, 10, QLatin1Char('0')));
}

QByteArray GsmModule::Manufacturer() const
{
    return "QUILLON";
}

QByteArray GsmModule::ModelName() const
{
    switch (m_model) {
    case Model::Gsm: return "QS900";
    case Model::Lte: return "QL200";
    case Model::Cat1A: return "QA200";
    case Model::Cat1B: return "QB767";
    }
    return {};
}

QString GsmModule::Firmware() const
{
    // A firmware text set on the module overrides the per-model default.
    if (!m_firmware.isEmpty())
        return m_firmware;
    switch (m_model) {
    case Model::Gsm: return QStringLiteral("REVISION 01.001");
    case Model::Lte: return QStringLiteral("QL200R01A01");
    case Model::Cat1A: return QStringLiteral("QA200CNAAR01A01M08");
    case Model::Cat1B: return QStringLiteral("QB767M7_V1.01.1");
    }
    return {};
}

void GsmModule::SetRegisterAfterMs(qint64 ms)
{
    // Negative delays count as 0.
    m_registerAfterUs = qMax<qint64>(0, ms) * 1000;
    // Before the model has seen a time (a start option), counted from the first one it sees.
    m_registeredFromUs = m_timeSeen ? m_nowUs + m_registerAfterUs : -1;
}

void GsmModule::SetLteSignal(int rsrpDbm, int rsrqDb)
{
    m_rsrpDbm = rsrpDbm;
    m_rsrqDb = rsrqDb;
}

bool GsmModule::Registered() const
{
    // Registered means ReportedStat is 1 (home) or 5 (roaming), the same test the handlers make
    // inline.
    const int stat = ReportedStat();
    return stat == 1 || stat == 5;
}

GsmModule::Result GsmModule::CmdCereg(const AtCommand &c)
{
    if (c.form == AtForm::Query) {
        const int stat = ReportedStat();
        QByteArray line = "+CEREG: " + QByteArray::number(m_p.cereg) + ',' + QByteArray::number(stat);
        // The tac, cell id and access technology fields are added only with mode 2 while
        // registered; mode 1 shows only n and stat.
        if (m_p.cereg >= 2 && (stat == 1 || stat == 5))
            line += ",\"1A2B\",\"01A2B3C4\",7"; // tac, ci, AcT E-UTRAN
        Info(line);
        return {};
    }
    if (c.form == AtForm::Test) {
        Info("+CEREG: (0-2)");
        return {};
    }
    return Setting(c, m_p.cereg, 0, 2);
}

GsmModule::Result GsmModule::CmdCesq(const AtCommand &c)
{
    if (c.form == AtForm::Test) {
        Info("+CESQ: (0-63,99),(0-7,99),(0-96,255),(0-49,255),(0-34,255),(0-97,255)");
        return {};
    }
    // 27.007: rsrq n for -20 + n/2 dB, rsrp n for -141 + n dBm; no GSM, no UTRAN values.
    const bool service = m_fun == 1 && SimUnlocked();
    // rsrq -10 dB gives (-10 + 20) * 2 = 20 and rsrp -100 dBm gives -100 + 141 = 41; results are
    // clamped to 0-34 and 0-97.
    const int rsrq = service ? qBound(0, (m_rsrqDb + 20) * 2, 34) : 255;
    const int rsrp = service ? qBound(0, m_rsrpDbm + 141, 97) : 255;
    Info("+CESQ: 99,99,255,255," + QByteArray::number(rsrq) + ',' + QByteArray::number(rsrp));
    return {};
}

// AT+CCID (lte: "+CCID: <iccid>"), AT+QCCID (cat1-a: "+QCCID: <iccid>"), AT+CICCID (cat1-b:
// "+ICCID: <iccid>").
GsmModule::Result GsmModule::CmdCcid(const AtCommand &c)
{
    if (c.form == AtForm::Test)
        return {};
    // One handler serves +CCID, +QCCID and +CICCID; the reply uses the command name itself except
    // for +CICCID, which answers "+ICCID".
    const QByteArray prefix = c.name == "+CICCID" ? QByteArray("+ICCID") : c.name;
    Info(prefix + ": " + m_iccid.toLatin1());
    return {};
}

GsmModule::Result GsmModule::CmdQgmr(const AtCommand &c)
{
    if (c.form == AtForm::Execute)
        Info(Firmware().toLatin1());
    return {};
}

GsmModule::Result GsmModule::CmdQcsq(const AtCommand &c)
{
    if (c.form == AtForm::Test)
        return {};
    // This reply needs registration (stat 1 or 5), unlike +CESQ, which needs only function and
    // SIM.
    if (!Registered()) {
        Info("+QCSQ: \"NOSERVICE\"");
        return {};
    }
    // "LTE",<rssi>,<rsrp>,<sinr>,<rsrq>
    const int rssi = -113 + 2 * qBound(0, m_rssi, 31);
    Info("+QCSQ: \"LTE\"," + QByteArray::number(rssi) + ',' + QByteArray::number(m_rsrpDbm) + ",150,"
         + QByteArray::number(m_rsrqDb));
    return {};
}

GsmModule::Result GsmModule::CmdQeng(const AtCommand &c)
{
    if (c.form == AtForm::Test) {
        Info("+QENG: \"servingcell\"");
        return {};
    }
    // Only the "servingcell" query exists; the argument may be quoted and in any case.
    if (Unquote(c.args).toLower() != "servingcell")
        return {Result::Error, 0};
    if (!Registered()) {
        Info("+QENG: \"servingcell\",\"SEARCH\"");
        return {};
    }
    // "servingcell",<state>,"LTE",<is_tdd>,<mcc>,<mnc>,<cellid>,<pcid>,<earfcn>,<band>,<ul_bw>,
    // <dl_bw>,<tac>,<rsrp>,<rsrq>,<rssi>,<sinr>,<srxlev>
    const int rssi = -113 + 2 * qBound(0, m_rssi, 31);
    Info("+QENG: \"servingcell\",\"NOCONN\",\"LTE\",\"FDD\",460,00,1A2B3C4,123,1300,3,5,5,1A2B,"
         + QByteArray::number(m_rsrpDbm) + ',' + QByteArray::number(m_rsrqDb) + ','
         + QByteArray::number(rssi) + ",15,40");
    return {};
}

GsmModule::Result GsmModule::CmdSimcomati(const AtCommand &)
{
    // The four lines go out as a single information text joined by CR LF.
    Info("Manufacturer: " + Manufacturer() + "\r\nModel: " + ModelName() + "\r\nRevision: "
         + Firmware().toLatin1() + "\r\nIMEI: " + m_imei.toLatin1());
    return {};
}

GsmModule::Result GsmModule::CmdCpsi(const AtCommand &c)
{
    if (c.form == AtForm::Test)
        return {};
    if (!Registered()) {
        Info("+CPSI: NO SERVICE,Online");
        return {};
    }
    // LTE,Online,<mcc>-<mnc>,<tac>,<cellid>,<pcellid>,EUTRAN-BAND<n>,<earfcn>,<dlbw>,<ulbw>,
    // <rsrq>,<rsrp>,<rssi>,<rssnr>: RSRQ, RSRP and RSSI in tenths.
    const int rssi = -113 + 2 * qBound(0, m_rssi, 31);
    // RSRQ, RSRP and RSSI are multiplied by ten: RSRQ -10 dB is shown as -100.
    Info("+CPSI: LTE,Online,460-00,0x1A2B,27534788,123,EUTRAN-BAND3,1300,5,5,"
         + QByteArray::number(m_rsrqDb * 10) + ',' + QByteArray::number(m_rsrpDbm * 10) + ','
         + QByteArray::number(rssi * 10) + ",15");
    return {};
}

} // namespace quillon::sim
