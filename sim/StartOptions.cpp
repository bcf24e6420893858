/*
 * Turns a list of named start options into settings on a GsmModule, and parses the comma-separated
 * name=value text such a list can come from. ParseStartOptionList splits the text into StartOption
 * entries and checks each name against StartOptionNames. ApplyStartOptions then rejects unknown
 * names, walks StartOptionNames in its fixed order, fills in defaults or generated values for what
 * was not given, and hands each name and value to Apply. Apply and its helpers report a bad value
 * by throwing Failure, and only ApplyStartOptions catches it, returning it as the error text. A
 * failure stops at that option, so settings applied before it stay on the module.
 */
#include "sim/StartOptions.h"

#include "sim/CommandArgs.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QHash>

#include <algorithm>
#include <atomic>

namespace quillon::sim {

namespace {

// Exception that carries the message for the first bad option. Apply, OnOff and IntPair throw it,
// and ApplyStartOptions turns it into its return value.
struct Failure {
    QString text;
};

// Only the exact lowercase words on and off are accepted; anything else, an empty value included,
// throws with the option's name in the message.
bool OnOff(const QString &value, const QString &option)
{
    if (value == QLatin1String("on"))
        return true;
    if (value == QLatin1String("off"))
        return false;
    throw Failure{QStringLiteral("--%1 takes on or off, not \"%2\"").arg(option, value)};
}

// Parses exactly two comma-separated integers, so "20,0" gives {20, 0}.
QList<int> IntPair(const QString &value, const QString &option)
{
    const QStringList parts = value.split(QLatin1Char(','));
    bool ok1 = false;
    bool ok2 = false;
    const int a = parts.value(0).toInt(&ok1);
    const int b = parts.value(1).toInt(&ok2);
    // Both parts are parsed before the size check. A missing part reads as an empty string, whose
    // toInt fails, so "20" fails on ok2, and "0,1,2" parses its first two parts but fails on the
    // size check.
    if (parts.size() != 2 || !ok1 || !ok2)
        throw Failure{QStringLiteral("--%1 takes two numbers like 0,1, not \"%2\"").arg(option, value)};
    return {a, b};
}

// Builds the module clock from the computer's local time. year % 100 keeps the last two digits of
// the year, and the UTC offset becomes quarter hours: offsetFromUtc is in seconds and 900 s is 15
// minutes, so UTC+8 gives 28800 / 900 = 32.
PduTimestamp LocalClock()
{
    const QDateTime now = QDateTime::currentDateTime();
    return PduTimestamp{now.date().year() % 100, now.date().month(), now.date().day(),
                        now.time().hour(), now.time().minute(), now.time().second(),
                        now.offsetFromUtc() / 900};
}

// Applies one option whose name is already known to be valid; dsr, cts and power are handled in
// ApplyStartOptions and never reach it. Branches that check their value throw before calling the
// setter, so a rejected value leaves that setting as it was.
void Apply(GsmModule &module, const QString &name, const QString &value)
{
    if (name == QLatin1String("model")) {
        const auto model = ModelNamed(value);
        if (!model)
            throw Failure{QStringLiteral("--model: unknown model \"%1\" (gsm, lte, cat1-a, cat1-b)").arg(value)};
        module.SetModel(*model);
    } else if (name == QLatin1String("firmware")) {
        module.SetFirmware(value);
    } else if (name == QLatin1String("register-after")) {
        bool ok = false;
        const int ms = value.toInt(&ok);
        // Zero is allowed; only non-numeric or negative values are refused.
        if (!ok || ms < 0)
            throw Failure{QStringLiteral("--register-after takes milliseconds, not \"%1\"").arg(value)};
        module.SetRegisterAfterMs(ms);
    } else if (name == QLatin1String("rsrp") || name == QLatin1String("rsrq")) {
        bool ok = false;
        const int v = value.toInt(&ok);
        if (!ok)
            throw Failure{QStringLiteral("--%1 takes a whole number, not \"%2\"").arg(name, value)};
        // Each option keeps the other's value.
        if (name == QLatin1String("rsrp"))
            module.SetLteSignal(v, module.LteRsrqDb());
        else
            module.SetLteSignal(module.LteRsrpDbm(), v);
    } else if (name == QLatin1String("attach")) {
        // Both words are checked first, so SetAttachRefused receives true only for refused.
        if (value != QLatin1String("ok") && value != QLatin1String("refused"))
            throw Failure{QStringLiteral("--attach takes ok or refused, not \"%1\"").arg(value)};
        module.SetAttachRefused(value == QLatin1String("refused"));
    } else if (name == QLatin1String("iccid")) {
        module.SetIccid(value);
    } else if (name == QLatin1String("baud")) {
        bool ok = false;
        const int speed = value.toInt(&ok);
        // Speed 0 is accepted alongside every entry of GsmModule::kSpeeds. A non-number also
        // parses as 0 and passes this test, so it is the ok check below that rejects it.
        bool known = speed == 0;
        for (int s : GsmModule::kSpeeds)
            known = known || s == speed;
        if (!ok || !known)
            throw Failure{QStringLiteral("--baud: %1 is not a speed the module supports").arg(value)};
        module.SetBaud(speed);
    } else if (name == QLatin1String("echo")) {
        module.SetEcho(OnOff(value, name));
    } else if (name == QLatin1String("sim")) {
        if (value == QLatin1String("ready")) module.SetSimState(SimState::Ready);
        else if (value == QLatin1String("pin")) module.SetSimState(SimState::WaitingPin);
        else if (value == QLatin1String("pin2")) module.SetSimState(SimState::WaitingPin2);
        else if (value == QLatin1String("puk")) module.SetSimState(SimState::WaitingPuk);
        else if (value == QLatin1String("absent")) module.SetSimState(SimState::Absent);
        else throw Failure{QStringLiteral("--sim: unknown state \"%1\"").arg(value)};
    } else if (name == QLatin1String("pin")) {
        // PIN, PIN2 and PUK are handed to the module as Latin-1 bytes.
        module.SetPin(value.toLatin1());
    } else if (name == QLatin1String("pin2")) {
        module.SetPin2(value.toLatin1());
    } else if (name == QLatin1String("puk")) {
        module.SetPuk(value.toLatin1());
    } else if (name == QLatin1String("creg")) {
        // none clears the registration, which the help text in main describes as no +CREG line;
        // any other value must be an n,stat pair.
        if (value == QLatin1String("none")) {
            module.SetRegistration(std::nullopt);
        } else {
            const QList<int> r = IntPair(value, name);
            module.SetRegistration(Registration{r[0], r[1]});
        }
    } else if (name == QLatin1String("csq")) {
        // The pair is rssi,ber, so the default 20,0 passes 20 and 0.
        const QList<int> q = IntPair(value, name);
        module.SetSignalQuality(q[0], q[1]);
    } else if (name == QLatin1String("reply-delay")) {
        module.SetReplyDelayMs(value.toInt());
    } else if (name == QLatin1String("imei")) {
        module.SetImei(value);
    } else if (name == QLatin1String("clock")) {
        const auto t = ParseClock(value.toLatin1());
        if (!t)
            throw Failure{QStringLiteral("--clock: expected yy/MM/dd,hh:mm:ss+zz")};
        module.SetClock(*t);
    } else if (name == QLatin1String("no-messages")) {
        // no-messages carries no value and reaches Apply only when given, so the store is emptied
        // only on request.
        module.ClearStoredMessages();
    }
}

} // namespace

// The order of this list is the order in which ApplyStartOptions applies settings. The list is
// also the set of names that both ParseStartOptionList and ApplyStartOptions accept.
const QStringList &StartOptionNames()
{
    // Power last: a module started off has taken every other setting first.
    static const QStringList names = {
        QStringLiteral("model"), QStringLiteral("firmware"), QStringLiteral("register-after"),
        QStringLiteral("rsrp"), QStringLiteral("rsrq"), QStringLiteral("attach"), QStringLiteral("iccid"),
        QStringLiteral("baud"), QStringLiteral("echo"), QStringLiteral("sim"),
        QStringLiteral("pin"), QStringLiteral("pin2"), QStringLiteral("puk"),
        QStringLiteral("creg"), QStringLiteral("csq"), QStringLiteral("reply-delay"),
        QStringLiteral("dsr"), QStringLiteral("cts"), QStringLiteral("imei"),
        QStringLiteral("clock"), QStringLiteral("no-messages"), QStringLiteral("power")};
    return names;
}

// Returns no value on success, or the text of the first problem. If a name occurs more than once,
// valueOf returns the value of its first occurrence.
std::optional<QString> ApplyStartOptions(GsmModule &module, const QList<StartOption> &options)
{
    auto valueOf = [&options](const QString &name, const QString &fallback) {
        for (const StartOption &o : options)
            if (o.name == name)
                return o.value;
        return fallback;
    };
    auto isSet = [&options](const QString &name) {
        return std::any_of(options.begin(), options.end(), [&](const StartOption &o) { return o.name == name; });
    };
    try {
        // Every name is checked before anything is applied, so an unknown name leaves the module
        // untouched.
        for (const StartOption &o : options)
            if (!StartOptionNames().contains(o.name))
                throw Failure{QStringLiteral("unknown option \"%1\"").arg(o.name)};
        // Settings follow StartOptionNames' order, not the order the options were given in; rsrq
        // given before rsrp is still applied after it.
        for (const QString &name : StartOptionNames()) {
            // These three are not taken by Apply; they are set after the loop.
            if (name == QLatin1String("dsr") || name == QLatin1String("cts") || name == QLatin1String("power"))
                continue;
            // Without a clock option the module starts from the computer's local time.
            if (name == QLatin1String("clock") && !isSet(name)) {
                module.SetClock(LocalClock());
                continue;
            }
            if (name == QLatin1String("imei") && !isSet(name)) {
                // Every unit its own IMEI (and ICCID): a station's six units never show one six
                // times. The process and the units made in it before tell them apart.
                static std::atomic<int> units{0};
                // The serial joins the last four digits of the process ID with a count of units
                // made in this process. Process 123456 gives 345600 for its first unit and 345601
                // for its second. The counter is static and atomic, shared by every call in the
                // process, and wraps after 100 units.
                const int serial = int(QCoreApplication::applicationPid() % 10000) * 100 + units++ % 100;
                module.SetImei(ImeiForSerial(serial));
                // A given iccid was already applied earlier in the list, so this check keeps it
                // from being overwritten. The generated ICCID ends in the serial's last six
                // digits, zero-padded.
                if (!isSet(QStringLiteral("iccid")))
                    module.SetIccid(WithLuhnDigit(QStringLiteral("8986001234567%1").arg(serial % 1000000, 6, 10, QLatin1Char('0'))));
                continue;
            }
            if (name == QLatin1String("imei") && valueOf(name, {}) == QLatin1String("fixed"))
                continue; // the model's own, 352099001761481
            // Left unset, these keep whatever the module already has. Every setting past this
            // point is reset to its default on every call.
            if ((name == QLatin1String("no-messages") || name == QLatin1String("model")
                 || name == QLatin1String("firmware") || name == QLatin1String("register-after")
                 || name == QLatin1String("rsrp") || name == QLatin1String("rsrq")
                 || name == QLatin1String("attach") || name == QLatin1String("iccid"))
                && !isSet(name))
                continue;
            // Holds a default for each name that can reach Apply without being given; imei and
            // clock reach Apply only when set. So valueOf never falls back to an empty value here.
            static const QHash<QString, QString> defaults = {
                {QStringLiteral("baud"), QString::number(GsmModule::kDefaultBaud)},
                {QStringLiteral("echo"), QStringLiteral("on")},
                {QStringLiteral("sim"), QStringLiteral("ready")},
                {QStringLiteral("pin"), QStringLiteral("1234")},
                {QStringLiteral("pin2"), QStringLiteral("5678")},
                {QStringLiteral("puk"), QStringLiteral("12345678")},
                {QStringLiteral("creg"), QStringLiteral("0,1")},
                {QStringLiteral("csq"), QStringLiteral("20,0")},
                {QStringLiteral("reply-delay"), QString::number(GsmModule::kDefaultReplyDelayMs)},
            };
            Apply(module, name, valueOf(name, defaults.value(name)));
        }
        // DSR and CTS default to on. A bad value for either throws here, after every other setting
        // has been applied.
        module.SetInputLines(OnOff(valueOf(QStringLiteral("dsr"), QStringLiteral("on")), QStringLiteral("dsr")),
                             OnOff(valueOf(QStringLiteral("cts"), QStringLiteral("on")), QStringLiteral("cts")));
        // Lines are set before power so a module started off shows them dropped.
        if (!OnOff(valueOf(QStringLiteral("power"), QStringLiteral("on")), QStringLiteral("power")))
            module.SetPowered(false);
    } catch (const Failure &f) {
        return f.text;
    }
    return std::nullopt;
}

// Splits text such as "csq=20,0,echo=off" on commas and rejoins the pieces, giving csq=20,0 and
// echo=off. Empty text gives an empty list. On any error no list is returned, and the message goes
// to error when it is not null.
std::optional<QList<StartOption>> ParseStartOptionList(const QString &text, QString *error)
{
    QList<StartOption> options;
    if (text.isEmpty())
        return options;
    for (const QString &piece : text.split(QLatin1Char(','))) {
        const qsizetype eq = piece.indexOf(QLatin1Char('='));
        // A piece without = that is not an option name continues the previous option's value,
        // which is how values with commas survive the split: "20,0" arrives as "20" then "0". If
        // no option came before it, the piece falls through and is reported as unknown.
        if (eq < 0 && !StartOptionNames().contains(piece) && !options.isEmpty()) {
            options.last().value += QLatin1Char(',') + piece;
            continue;
        }
        StartOption option{eq < 0 ? piece : piece.left(eq), eq < 0 ? QString() : piece.mid(eq + 1)};
        if (!StartOptionNames().contains(option.name)) {
            if (error)
                *error = QStringLiteral("unknown simulated module option \"%1\" (known: %2)")
                             .arg(option.name, StartOptionNames().join(QStringLiteral(", ")));
            return std::nullopt;
        }
        // Only no-messages may stand alone and is stored with an empty value; any other known name
        // without = is an error.
        if (eq < 0 && option.name != QLatin1String("no-messages")) {
            if (error)
                *error = QStringLiteral("simulated module option \"%1\" needs a value (%1=...)").arg(option.name);
            return std::nullopt;
        }
        options.append(option);
    }
    return options;
}

} // namespace quillon::sim
