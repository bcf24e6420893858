// The command table and the handlers for general, network, SIM and call commands.
#include "sim/CommandArgs.h"
#include "sim/GsmModule.h"

namespace quillon::sim {

namespace {

constexpr quint8 E = quint8(AtForm::Execute);
constexpr quint8 Q = quint8(AtForm::Query);
constexpr quint8 T = quint8(AtForm::Test);
constexpr quint8 S = quint8(AtForm::Set);

const QByteArray kOperator = "CHINA MOBILE";
const QByteArray kOperatorShort = "CMCC";
const QByteArray kOperatorNumeric = "46000";

QByteArray NumberType(const QString &number)
{
    return number.startsWith(QLatin1Char('+')) ? "145" : "129";
}

} // namespace

const std::vector<GsmModule::CommandRule> &GsmModule::Rules()
{
    using G = GsmModule;
    constexpr SimNeed Any = SimNeed::None;
    constexpr SimNeed Sim = SimNeed::Unlocked;
    constexpr ErrorFamily Cme = ErrorFamily::Cme;
    constexpr ErrorFamily Cms = ErrorFamily::Cms;
    constexpr quint8 kLte = quint8(Model::Lte) | quint8(Model::Cat1A) | quint8(Model::Cat1B);
    constexpr quint8 kGsm = quint8(Model::Gsm);
    // Each entry gives the command name, the forms it accepts (the AtForm bytes from above ORed
    // together), whether it needs an unlocked SIM, the family its errors are reported in and its
    // handler; a sixth value, where present, is a mask of Model bytes naming the models that have
    // the command. The vector is built once on first call and shared by every later call.
    static const std::vector<CommandRule> rules = {
        // V.250 basic commands
        {"A", E, Any, Cme, &G::CmdAnswer},
        {"D", E, Any, Cme, &G::CmdDial},
        {"E", E | S, Any, Cme, &G::CmdEcho},
        {"H", E | S, Any, Cme, &G::CmdHangUp},
        {"I", E | S, Any, Cme, &G::CmdInfo},
        {"X", E | S, Any, Cme, &G::CmdResultSet},
        {"Z", E | S, Any, Cme, &G::CmdRestoreStored},
        {"S", Q | S, Any, Cme, &G::CmdSRegister},
        {"&D", E | S, Any, Cme, &G::CmdDtrMode},
        {"&F", E | S, Any, Cme, &G::CmdFactory},
        {"&W", E | S, Any, Cme, &G::CmdStore},
        // 3GPP TS 27.007 and V.250 extended commands
        {"+CCLK", Q | S | T, Any, Cme, &G::CmdCclk},
        {"+CFUN", Q | S | T, Any, Cme, &G::CmdCfun},
        {"+CGATT", Q | S | T, Any, Cme, &G::CmdCgatt},
        {"+CGMI", E | T, Any, Cme, &G::CmdCgmi},
        {"+CGREG", Q | S | T, Any, Cme, &G::CmdCgreg},
        {"+CGMM", E | T, Any, Cme, &G::CmdCgmm},
        {"+CGMR", E | T, Any, Cme, &G::CmdCgmr},
        {"+CGSN", E | T, Any, Cme, &G::CmdCgsn},
        {"+CIMI", E | T, Sim, Cme, &G::CmdCimi},
        {"+CLCC", E | T, Any, Cme, &G::CmdClcc},
        {"+CLIP", Q | S | T, Any, Cme, &G::CmdClip},
        {"+CMEE", Q | S | T, Any, Cme, &G::CmdCmee},
        {"+COPS", Q | S | T, Any, Cme, &G::CmdCops},
        {"+CPIN", Q | S | T, Any, Cme, &G::CmdCpin},
        {"+CRC", Q | S | T, Any, Cme, &G::CmdCrc},
        {"+CREG", Q | S | T, Any, Cme, &G::CmdCreg},
        {"+CSQ", E | T, Any, Cme, &G::CmdCsq},
        {"+IPR", Q | S | T, Any, Cme, &G::CmdIpr},
        {"+VTS", S | T, Any, Cme, &G::CmdVts},
        // Module-specific commands of this family
        {"^SBC", Q | S | T, Any, Cme, &G::CmdSbc, kGsm},
        {"^SMSO", E | T, Any, Cme, &G::CmdSmso, kGsm},
        {"^SNFD", E, Any, Cme, &G::CmdSnfd, kGsm},
        {"^SNFS", Q | S | T, Any, Cme, &G::CmdSnfs, kGsm},
        {"^SSYNC", Q | S | T, Any, Cme, &G::CmdSsync, kGsm},
        // LTE: 3GPP TS 27.007 and the two maker families
        {"+CEREG", Q | S | T, Any, Cme, &G::CmdCereg, kLte},
        {"+CESQ", E | T, Any, Cme, &G::CmdCesq, kLte},
        {"+CCID", E | T, Sim, Cme, &G::CmdCcid, quint8(Model::Lte)},
        {"+QCCID", E | T, Sim, Cme, &G::CmdCcid, quint8(Model::Cat1A)},
        {"+QGMR", E | T, Any, Cme, &G::CmdQgmr, quint8(Model::Cat1A)},
        {"+QCSQ", E | T, Any, Cme, &G::CmdQcsq, quint8(Model::Cat1A)},
        {"+QENG", S | T, Any, Cme, &G::CmdQeng, quint8(Model::Cat1A)},
        {"+CICCID", E | T, Sim, Cme, &G::CmdCcid, quint8(Model::Cat1B)},
        {"+SIMCOMATI", E, Any, Cme, &G::CmdSimcomati, quint8(Model::Cat1B)},
        {"+CPSI", Q | T, Any, Cme, &G::CmdCpsi, quint8(Model::Cat1B)},
        // 3GPP TS 27.005 short messages
        {"+CMGD", S | T, Sim, Cms, &G::CmdCmgd},
        {"+CMGF", Q | S | T, Any, Cms, &G::CmdCmgf},
        {"+CMGL", E | S | T, Sim, Cms, &G::CmdCmgl},
        {"+CMGR", S | T, Sim, Cms, &G::CmdCmgr},
        {"+CMGS", S | T, Sim, Cms, &G::CmdCmgs},
        {"+CNMI", Q | S | T, Any, Cms, &G::CmdCnmi},
        {"+CPMS", Q | S | T, Sim, Cms, &G::CmdCpms},
        {"+CSCA", Q | S | T, Sim, Cms, &G::CmdCsca},
    };
    return rules;
}

// A numeric setting: query shows it, test shows its range, set checks the range.
GsmModule::Result GsmModule::Setting(const AtCommand &c, int &field, int low, int high)
{
    // The range text uses a comma for a two-value range and a dash otherwise: low 0, high 1 gives
    // "(0,1)", low 0, high 2 gives "(0-2)". A set value outside low..high, or one ToInt cannot
    // read, leaves the field unchanged and answers ERROR. The Execute form has no meaning here and
    // falls through to ERROR.
    switch (c.form) {
    case AtForm::Query:
        Info(c.name + ": " + QByteArray::number(field));
        return {};
    case AtForm::Test:
        Info(c.name + ": (" + QByteArray::number(low) + (high == low + 1 ? "," : "-")
             + QByteArray::number(high) + ")");
        return {};
    case AtForm::Set: {
        const auto v = ToInt(c.args);
        if (!v || *v < low || *v > high)
            return {Result::Error, 0};
        field = *v;
        return {};
    }
    case AtForm::Execute:
        break;
    }
    return {Result::Error, 0};
}

// ---- Basic commands -------------------------------------------------------------------------

GsmModule::Result GsmModule::CmdAnswer(const AtCommand &)
{
    // Only a call in the Incoming state can be answered; with no call, or with one that is dialing
    // or already active, the result is NO CARRIER.
    if (!m_call || m_call->state != Call::State::Incoming)
        return {Result::NoCarrier, 0};
    m_call->state = Call::State::Active;
    m_call->sinceUs = m_nowUs;
    return {};
}

GsmModule::Result GsmModule::CmdDial(const AtCommand &c)
{
    // The dial string is taken from the command's arguments: spaces are removed and a trailing ';'
    // marks a voice call, so "ATD 123;" gives the number "123" and voice true.
    QByteArray dial = c.args;
    dial.replace(' ', "");
    const bool voice = dial.endsWith(';');
    if (voice)
        dial.chop(1);
    // This check comes before the character filter, the SIM check and the call check, so the IMEI
    // can be shown even with a locked SIM or a call in progress.
    if (dial == "*#06#") { // GSM 02.30: show the IMEI; needs neither SIM nor network
        Info(m_imei.toLatin1());
        return {};
    }
    QByteArray number;
    // Digits, '*', '#' and '+' make up the number; the modifier characters in the second list are
    // accepted but dropped; any other character ends the dial with ERROR.
    for (char ch : dial) {
        if ((ch >= '0' && ch <= '9') || ch == '*' || ch == '#' || ch == '+')
            number.append(ch);
        else if (!QByteArrayView("TPW,!@ABCDabcd").contains(ch))
            return {Result::Error, 0};
    }
    if (number.isEmpty())
        return {Result::Error, 0};
    // The SIM is checked only after the string has been found valid, so a malformed string answers
    // ERROR even while the SIM is locked.
    if (!SimUnlocked())
        return SimError(ErrorFamily::Cme);
    // Only one call is held at a time; dialing while one exists gives CME error 3.
    if (m_call)
        return {Result::Cme, 3};
    // A data dial sets m_stopLine as well; both a data dial and a voice dial while ReportedStat is
    // neither 1 (home) nor 5 (roaming) end with NO CARRIER and create no call.
    m_stopLine = !voice;
    const int stat = ReportedStat();
    if (!voice || (stat != 1 && stat != 5))
        return {Result::NoCarrier, 0}; // no data service; no network for a voice call
    // The new call starts as Dialing and UpdateCall later moves it to Active; sinceUs is the start
    // of that wait.
    Call call;
    call.state = Call::State::Dialing;
    call.incoming = false;
    call.number = QString::fromLatin1(number);
    call.sinceUs = m_nowUs;
    m_call = call;
    return {};
}

GsmModule::Result GsmModule::CmdEcho(const AtCommand &c)
{
    // The bare Execute form counts as the value 0, so "ATE" turns echo off like "ATE0"; only 0 and
    // 1 are accepted.
    const auto v = c.form == AtForm::Execute ? std::optional<int>(0) : ToInt(c.args);
    if (!v || *v > 1)
        return {Result::Error, 0};
    m_p.echo = *v == 1;
    return {};
}

GsmModule::Result GsmModule::CmdHangUp(const AtCommand &c)
{
    // H drops any call, whatever its state; only the argument 0 is accepted in the set form, and
    // with no call it still answers OK.
    if (c.form == AtForm::Set && c.args != "0")
        return {Result::Error, 0};
    m_call.reset();
    return {};
}

GsmModule::Result GsmModule::CmdInfo(const AtCommand &c)
{
    if (c.form == AtForm::Set && c.args != "0")
        return {Result::Error, 0};
    // The reply has three lines separated by CR LF: manufacturer, model name and firmware
    // revision.
    const QByteArray revision = Firmware().toLatin1();
    // The GSM model's third line is its revision as it is; LTE modules label it.
    Info(Manufacturer() + "\r\n" + ModelName() + "\r\n"
         + (m_model == Model::Gsm ? revision : "Revision: " + revision));
    return {};
}

GsmModule::Result GsmModule::CmdResultSet(const AtCommand &c)
{
    // The bare form resets the setting to 0; the other forms go through Setting with the range
    // 0-4.
    if (c.form == AtForm::Execute) {
        m_p.resultSet = 0;
        return {};
    }
    return Setting(c, m_p.resultSet, 0, 4);
}

GsmModule::Result GsmModule::CmdRestoreStored(const AtCommand &c)
{
    if (c.form == AtForm::Set && c.args != "0")
        return {Result::Error, 0};
    // The whole stored profile replaces the current one. A stored fixed speed (ipr above 0) is
    // passed to m_pendingSpeed so the line changes speed; a stored 0 leaves the current speed as
    // it is.
    m_p = m_stored;
    if (m_p.ipr > 0)
        m_pendingSpeed = m_p.ipr;
    return {};
}

GsmModule::Result GsmModule::CmdSRegister(const AtCommand &c)
{
    // The argument holds the register number and, for the set form, "=value" after it: "3=13"
    // selects S3 and the value 13.
    const int eq = c.args.indexOf('=');
    const auto reg = ToInt(eq < 0 ? c.args : c.args.left(eq));
    int *field = nullptr;
    // Only S0, S3, S4 and S5 exist; any other number, or one ToInt cannot read, answers ERROR.
    if (reg == 0)
        field = &m_p.s0;
    else if (reg == 3)
        field = &m_p.s3;
    else if (reg == 4)
        field = &m_p.s4;
    else if (reg == 5)
        field = &m_p.s5;
    if (!field)
        return {Result::Error, 0};
    if (c.form == AtForm::Query) {
        Info(QByteArray::number(*field).rightJustified(3, '0')); // V.250: three digits
        return {};
    }
    // S0 takes values up to 255 and the others up to 127; a larger value leaves the register
    // unchanged.
    const auto v = ToInt(c.args.mid(eq + 1));
    if (!v || *v > (reg == 0 ? 255 : 127))
        return {Result::Error, 0};
    *field = *v;
    return {};
}

GsmModule::Result GsmModule::CmdDtrMode(const AtCommand &c)
{
    // Like X, the bare form resets the DTR mode to 0 and the other forms use Setting with the
    // range 0-2.
    if (c.form == AtForm::Execute) {
        m_p.dtrMode = 0;
        return {};
    }
    return Setting(c, m_p.dtrMode, 0, 2);
}

GsmModule::Result GsmModule::CmdFactory(const AtCommand &c)
{
    if (c.form == AtForm::Set && c.args != "0")
        return {Result::Error, 0};
    // The factory profile includes automatic speed detection: the speed of the line that
    // carried this command stays in force until the next "AT" is measured.
    m_p = m_factory;
    return {};
}

GsmModule::Result GsmModule::CmdStore(const AtCommand &c)
{
    if (c.form == AtForm::Set && c.args != "0")
        return {Result::Error, 0};
    // The whole current profile is stored, then the three line-syntax registers are overwritten
    // with their factory values.
    m_stored = m_p;
    // The line-syntax registers are not stored: a restart always finds CR, LF and BS again.
    m_stored.s3 = m_factory.s3;
    m_stored.s4 = m_factory.s4;
    m_stored.s5 = m_factory.s5;
    return {};
}

// ---- General extended commands --------------------------------------------------------------

PduTimestamp GsmModule::ClockNow() const
{
    // m_clock holds a two-digit year, so 2000 is added to build a full date in UTC.
    const QDateTime set(QDate(2000 + m_clock.year, m_clock.month, m_clock.day),
                        QTime(m_clock.hour, m_clock.minute, m_clock.second), Qt::UTC);
    // The clock runs on from when it was set: the microseconds since m_clockSetUs (a negative set
    // time counts as 0) are turned into whole milliseconds and added. A clock set to 24/05/20
    // 23:59:50 reads 24/05/21 00:00:05 fifteen seconds later, with the day and month carried over
    // by QDateTime.
    const QDateTime now = set.addMSecs((m_nowUs - qMax<qint64>(0, m_clockSetUs)) / 1000);
    // Starting from a copy of m_clock keeps any field not rewritten below; the year goes back to
    // two digits.
    PduTimestamp t = m_clock;
    t.year = now.date().year() % 100;
    t.month = now.date().month();
    t.day = now.date().day();
    t.hour = now.time().hour();
    t.minute = now.time().minute();
    t.second = now.time().second();
    return t;
}

GsmModule::Result GsmModule::CmdCclk(const AtCommand &c)
{
    // The test form answers OK with no information line.
    if (c.form == AtForm::Test)
        return {};
    if (c.form == AtForm::Query) {
        Info("+CCLK: \"" + ClockNow().Text() + "\"");
        return {};
    }
    // A string that ParseClock rejects gives CME error 3 and leaves the clock unchanged; a valid
    // one goes to SetClock.
    const auto t = ParseClock(Unquote(c.args));
    if (!t)
        return {Result::Cme, 3};
    SetClock(*t);
    return {};
}

GsmModule::Result GsmModule::CmdCfun(const AtCommand &c)
{
    if (c.form == AtForm::Query) {
        Info("+CFUN: " + QByteArray::number(m_fun));
        return {};
    }
    if (c.form == AtForm::Test) {
        Info("+CFUN: (0,1,4),(0,1)");
        return {};
    }
    // The arguments are <fun>[,<rst>]: fun must be 0, 1 or 4, rst defaults to 0 and may be 0 or 1,
    // and more than two arguments answer ERROR.
    const QList<QByteArray> args = SplitArgs(c.args);
    const auto fun = args.isEmpty() ? std::nullopt : ToInt(args[0]);
    const auto reset = args.size() > 1 ? ToInt(args[1]) : std::optional<int>(0);
    if (!fun || (*fun != 0 && *fun != 1 && *fun != 4) || !reset || *reset > 1 || args.size() > 2)
        return {Result::Error, 0};
    // A reset is only allowed with fun 1 (CME error 3 otherwise). It does not change m_fun here;
    // it sets the after-line action to Reset and m_stopLine.
    if (*reset == 1) {
        if (*fun != 1)
            return {Result::Cme, 3};
        m_afterLine = AfterLine::Reset;
        m_stopLine = true;
        return {};
    }
    m_fun = *fun;
    return {};
}

GsmModule::Result GsmModule::CmdCgmi(const AtCommand &c)
{
    // The test form of these identity commands answers OK with no information line.
    if (c.form == AtForm::Execute)
        Info(Manufacturer());
    return {};
}

GsmModule::Result GsmModule::CmdCgmm(const AtCommand &c)
{
    if (c.form == AtForm::Execute)
        Info(ModelName());
    return {};
}

GsmModule::Result GsmModule::CmdCgmr(const AtCommand &c)
{
    if (c.form == AtForm::Execute)
        Info(Firmware().toLatin1());
    return {};
}

GsmModule::Result GsmModule::CmdCgsn(const AtCommand &c)
{
    if (c.form == AtForm::Execute)
        Info(m_imei.toLatin1());
    return {};
}

GsmModule::Result GsmModule::CmdCmee(const AtCommand &c)
{
    return Setting(c, m_p.cmee, 0, 2);
}

GsmModule::Result GsmModule::CmdIpr(const AtCommand &c)
{
    if (c.form == AtForm::Query) {
        Info("+IPR: " + QByteArray::number(m_p.ipr));
        return {};
    }
    if (c.form == AtForm::Test) {
        // The test reply lists 0 (automatic speed) and then each speed in kSpeeds: "+IPR:
        // (0,...)".
        QByteArray list = "+IPR: (0";
        for (int s : kSpeeds)
            list += ',' + QByteArray::number(s);
        Info(list + ')');
        return {};
    }
    const auto v = ToInt(c.args);
    if (!v)
        return {Result::Error, 0};
    // The value must be 0 or one of kSpeeds; anything else, or a value ToInt cannot read, answers
    // ERROR and changes nothing.
    bool known = *v == 0;
    for (int s : kSpeeds)
        known = known || s == *v;
    if (!known)
        return {Result::Error, 0};
    m_p.ipr = *v;
    // Choosing 0 stores automatic detection but leaves m_pendingSpeed alone, so the line keeps its
    // present speed.
    if (*v > 0)
        m_pendingSpeed = *v; // the result code still goes out at the old speed
    return {};
}

GsmModule::Result GsmModule::CmdSbc(const AtCommand &c)
{
    if (c.form == AtForm::Query) {
        Info("^SBC: 0,0,0"); // no charger, battery level unknown
        return {};
    }
    if (c.form == AtForm::Test) {
        Info("^SBC: (0-5),(0-100),(0-5000)");
        return {};
    }
    // The set form only checks that its value can be read and is not above 5000; nothing is
    // stored.
    const auto v = ToInt(c.args);
    if (!v || *v > 5000)
        return {Result::Error, 0};
    return {};
}

GsmModule::Result GsmModule::CmdSmso(const AtCommand &c)
{
    // The power-off reply goes out first, then the after-line action PowerOff and m_stopLine are
    // set; the test form does nothing and answers OK.
    if (c.form == AtForm::Execute) {
        Info("^SMSO: MS OFF");
        m_afterLine = AfterLine::PowerOff;
        m_stopLine = true;
    }
    return {};
}

GsmModule::Result GsmModule::CmdSnfd(const AtCommand &)
{
    // Only the snfs setting goes back to its factory value; the rest of the profile is untouched.
    m_p.snfs = m_factory.snfs;
    return {};
}

GsmModule::Result GsmModule::CmdSnfs(const AtCommand &c)
{
    return Setting(c, m_p.snfs, 1, 6);
}

GsmModule::Result GsmModule::CmdSsync(const AtCommand &c)
{
    return Setting(c, m_p.ssync, 0, 2);
}

// ---- Network and SIM ------------------------------------------------------------------------

GsmModule::Result GsmModule::CmdCimi(const AtCommand &c)
{
    // The test form answers OK with no IMSI line; the rule needs an unlocked SIM for either form.
    if (c.form == AtForm::Execute)
        Info(m_imsi.toLatin1());
    return {};
}

GsmModule::Result GsmModule::CmdCops(const AtCommand &c)
{
    // Registration is taken from ReportedStat: 1 (home) or 5 (roaming) counts as registered.
    const int stat = ReportedStat();
    const bool registered = stat == 1 || stat == 5;
    switch (c.form) {
    case AtForm::Query: {
        // Without registration the reply shows only the mode, with no operator.
        if (!registered) {
            Info("+COPS: 0");
            return {};
        }
        // copsFormat picks the operator name: 2 gives the numeric code, 1 the short name and 0 the
        // long name.
        const QByteArray name = m_p.copsFormat == 2 ? kOperatorNumeric
            : m_p.copsFormat == 1                   ? kOperatorShort
                                                    : kOperator;
        Info("+COPS: 0," + QByteArray::number(m_p.copsFormat) + ",\"" + name + "\""
             + (m_model == Model::Gsm ? "" : ",7")); // AcT 7: E-UTRAN
        return {};
    }
    case AtForm::Test:
        // The operator's status in the test list is 2 (current) when registered and 1 (available)
        // otherwise.
        Info("+COPS: (" + QByteArray(registered ? "2" : "1") + ",\"" + kOperator
             + "\",\"" + kOperatorShort + "\",\"" + kOperatorNumeric + "\"),,(0-4),(0-2)");
        return {};
    case AtForm::Set: {
        const QList<QByteArray> args = SplitArgs(c.args);
        // The mode is checked (0-4) but not stored; only a present, non-empty format (0-2) is
        // stored, so "AT+COPS=0" keeps the current format.
        const auto mode = args.isEmpty() ? std::nullopt : ToInt(args[0]);
        if (!mode || *mode > 4)
            return {Result::Error, 0};
        if (args.size() > 1 && !args[1].isEmpty()) {
            const auto format = ToInt(args[1]);
            if (!format || *format > 2)
                return {Result::Error, 0};
            m_p.copsFormat = *format;
        }
        return {};
    }
    case AtForm::Execute:
        break;
    }
    return {Result::Error, 0};
}

GsmModule::Result GsmModule::CmdCpin(const AtCommand &c)
{
    if (c.form == AtForm::Test)
        return {};
    if (c.form == AtForm::Query) {
        // The query reports which code the SIM is waiting for; an absent SIM gives CME error 10
        // instead of an information line.
        switch (m_sim) {
        case SimState::Ready:
            Info("+CPIN: READY");
            return {};
        case SimState::WaitingPin:
            Info("+CPIN: SIM PIN");
            return {};
        case SimState::WaitingPin2:
            Info("+CPIN: SIM PIN2");
            return {};
        case SimState::WaitingPuk:
            Info("+CPIN: SIM PUK");
            return {};
        case SimState::Absent:
            return {Result::Cme, 10};
        }
    }
    // The set form takes a code and, optionally, a new PIN; both must pass IsPinText and any third
    // argument answers ERROR.
    const QList<QByteArray> args = SplitArgs(c.args);
    if (args.isEmpty() || args.size() > 2)
        return {Result::Error, 0};
    const QByteArray code = Unquote(args[0]);
    const QByteArray newPin = args.size() > 1 ? Unquote(args[1]) : QByteArray();
    if (!IsPinText(code) || (args.size() > 1 && !IsPinText(newPin)))
        return {Result::Error, 0};
    switch (m_sim) {
    case SimState::Absent:
        return {Result::Cme, 10};
    // Entering a code when none is wanted gives CME error 3.
    case SimState::Ready:
        return {Result::Cme, 3};
    case SimState::WaitingPin2:
        // A wrong PIN2 gives CME error 16 but, unlike the PIN, uses up no attempts.
        if (code != m_pin2)
            return {Result::Cme, 16};
        m_sim = SimState::Ready;
        return {};
    case SimState::WaitingPin:
        if (code == m_pin) {
            m_sim = SimState::Ready;
            // A correct PIN restores the full three attempts.
            m_pinAttempts = 3;
            return {};
        }
        // Each wrong PIN uses one attempt; the third in a row blocks the PIN. The blocked state is
        // also written to m_simAtPowerOn, so a restart still asks for the PUK.
        if (--m_pinAttempts <= 0) {
            m_sim = m_simAtPowerOn = SimState::WaitingPuk;
            Log(LogEvent::Kind::State, 0, QStringLiteral("PIN blocked: PUK required"));
        }
        return {Result::Cme, 16};
    case SimState::WaitingPuk:
        // The PUK path needs the second argument: a right PUK without a new PIN is refused like a
        // wrong PUK.
        if (code != m_puk || newPin.isEmpty())
            return {Result::Cme, 16};
        // The new PIN replaces the old one and the SIM becomes ready now, while the next power-on
        // asks for the new PIN again.
        m_pin = newPin;
        m_pinAttempts = 3;
        m_sim = SimState::Ready;
        m_simAtPowerOn = SimState::WaitingPin;
        return {};
    }
    return {Result::Error, 0};
}

GsmModule::Result GsmModule::CmdCreg(const AtCommand &c)
{
    if (c.form == AtForm::Query) {
        // Until registration has been reported, the query answers OK with no +CREG line.
        if (m_registrationReported)
            Info(CregLine(false));
        return {};
    }
    return Setting(c, m_p.creg, 0, 2);
}

GsmModule::Result GsmModule::CmdCgreg(const AtCommand &c)
{
    // Packet-domain registration follows the circuit-switched one.
    if (c.form == AtForm::Query) {
        // The stat comes from ReportedStat as for +CREG; fixed location fields are added only with
        // mode 2 while registered (stat 1 or 5).
        const int stat = ReportedStat();
        Info("+CGREG: " + QByteArray::number(m_p.cgreg) + ',' + QByteArray::number(stat)
             + (m_p.cgreg == 2 && (stat == 1 || stat == 5) ? ",\"1A2B\",\"3C4D\"" : ""));
        return {};
    }
    return Setting(c, m_p.cgreg, 0, 2);
}

GsmModule::Result GsmModule::CmdCgatt(const AtCommand &c)
{
    const int stat = ReportedStat();
    const bool registered = stat == 1 || stat == 5;
    if (c.form == AtForm::Query) {
        // Attached is read as registered, not detached by the host and not refused by the network;
        // all three must hold for 1.
        Info(QByteArray("+CGATT: ") + (registered && !m_detached && !m_attachRefused ? "1" : "0"));
        return {};
    }
    if (c.form == AtForm::Test) {
        Info("+CGATT: (0,1)");
        return {};
    }
    const auto v = ToInt(c.args);
    if (!v || *v > 1)
        return {Result::Error, 0};
    // Attaching needs registration first (CME 30); a refused attach gives CME 148. Only a
    // successful set changes m_detached: 1 clears it, 0 sets it.
    if (*v == 1 && !registered)
        return {Result::Cme, 30}; // no network service
    if (*v == 1 && m_attachRefused)
        return {Result::Cme, 148}; // unspecified GPRS error: the network refused
    m_detached = *v == 0;
    return {};
}

GsmModule::Result GsmModule::CmdCsq(const AtCommand &c)
{
    // Any form other than test, including the bare form, reports the current rssi and ber values.
    if (c.form == AtForm::Test)
        Info("+CSQ: (0-31,99),(0-7,99)");
    else
        Info("+CSQ: " + QByteArray::number(m_rssi) + ',' + QByteArray::number(m_ber));
    return {};
}

// ---- Calls ----------------------------------------------------------------------------------

void GsmModule::UpdateCall()
{
    // Calls move from Dialing to Active only when a handler calls this method: once
    // kDialToActiveMs have passed since dialing began, the state changes and sinceUs restarts at
    // the current time.
    if (m_call && m_call->state == Call::State::Dialing
        && m_nowUs - m_call->sinceUs >= kDialToActiveMs * 1000) {
        m_call->state = Call::State::Active;
        m_call->sinceUs = m_nowUs;
    }
}

GsmModule::Result GsmModule::CmdClcc(const AtCommand &c)
{
    UpdateCall();
    // With no call the reply is OK with no +CLCC line.
    if (c.form == AtForm::Test || !m_call)
        return {};
    // The state field is 4 for incoming, 2 for dialing and 0 for active.
    const int stat = m_call->state == Call::State::Incoming ? 4
        : m_call->state == Call::State::Dialing             ? 2
                                                            : 0;
    // The line is "+CLCC: <id>,<dir>,<stat>,<mode>,<mpty>,<number>,<type>" with id 1, direction 1
    // for incoming, voice mode 0, no multiparty, and type 145 or 129 from NumberType.
    Info("+CLCC: 1," + QByteArray(m_call->incoming ? "1" : "0") + ',' + QByteArray::number(stat)
         + ",0,0,\"" + m_call->number.toLatin1() + "\"," + NumberType(m_call->number));
    return {};
}

GsmModule::Result GsmModule::CmdClip(const AtCommand &c)
{
    if (c.form == AtForm::Query) {
        // The second field is fixed at 1, so the query always shows the service as provisioned
        // whatever the setting.
        Info("+CLIP: " + QByteArray::number(m_p.clip) + ",1"); // CLIP provisioned
        return {};
    }
    return Setting(c, m_p.clip, 0, 1);
}

GsmModule::Result GsmModule::CmdCrc(const AtCommand &c)
{
    return Setting(c, m_p.crc, 0, 1);
}

GsmModule::Result GsmModule::CmdVts(const AtCommand &c)
{
    if (c.form == AtForm::Test) {
        Info("+VTS: (0-9,#,*,A-D),(1-255)");
        return {};
    }
    const QList<QByteArray> args = SplitArgs(c.args);
    // The first argument is the tone string; an optional second one must be readable by ToInt, and
    // more than two arguments answer ERROR.
    const QByteArray tones = args.isEmpty() ? QByteArray() : Unquote(args[0]);
    if (tones.isEmpty() || args.size() > 2 || (args.size() == 2 && !ToInt(args[1])))
        return {Result::Error, 0};
    // Each tone must be a digit, '*', '#' or A-D in either case.
    for (char ch : tones) {
        if (!QByteArrayView("0123456789*#ABCDabcd").contains(ch))
            return {Result::Error, 0};
    }
    // UpdateCall runs first so a call whose dial time has passed counts as active; a call that is
    // still dialing also accepts tones, only no call or an incoming one gives CME error 3.
    UpdateCall();
    if (!m_call || m_call->state == Call::State::Incoming)
        return {Result::Cme, 3}; // tones need a call in progress
    return {};
}

} // namespace quillon::sim
