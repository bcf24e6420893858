// Short-message commands (3GPP TS 27.005) and the messages a new module holds.
#include "sim/CommandArgs.h"
#include "sim/GsmModule.h"

namespace quillon::sim {

namespace {

// Indexed by the stored status 0-3, which is also the PDU-mode <stat> value; callers clamp the
// status to 0-3 before indexing.
const char *const kStatusText[] = {"REC UNREAD", "REC READ", "STO UNSENT", "STO SENT"};

// Octets of the service-centre part in front of a stored TPDU.
int ServiceCentreOctets(const QByteArray &pdu)
{
    // The first octet is the length of the service-centre address that follows it, so a first
    // octet of 8 means 9 octets in all. The listing length counts only the TPDU after them.
    return pdu.isEmpty() ? 0 : quint8(pdu[0]) + 1;
}

// TS 27.005 <data> in text mode: GSM 7-bit text without a header is shown as text; 8-bit,
// UCS-2 or any user data with a header is shown as hexadecimal octets.
QByteArray TextModeData(quint8 firstOctet, quint8 dcs, quint8 udl, const QByteArray &ud)
{
    // Bit 0x40 of the first octet is TP-UDHI, set when the user data starts with a header.
    if (AlphabetOf(dcs) == Alphabet::Gsm7 && !(firstOctet & 0x40))
        return UserDataText(firstOctet, dcs, udl, ud).toLatin1();
    return ToHex(ud);
}

} // namespace

GsmModule::Result GsmModule::CmdCmgf(const AtCommand &c)
{
    return Setting(c, m_p.cmgf, 0, 1);
}

GsmModule::Result GsmModule::CmdCnmi(const AtCommand &c)
{
    // The highest allowed value for each of the five parameters; the third also refuses 1, so it
    // takes only 0 or 2.
    static constexpr int kHigh[5] = {2, 3, 2, 2, 1};
    if (c.form == AtForm::Query) {
        QByteArray line = "+CNMI: ";
        for (int i = 0; i < 5; ++i)
            line += (i ? "," : "") + QByteArray::number(m_p.cnmi[i]);
        Info(line);
        return {};
    }
    if (c.form == AtForm::Test) {
        Info("+CNMI: (0-2),(0-3),(0,2),(0-2),(0,1)");
        return {};
    }
    const QList<QByteArray> args = SplitArgs(c.args);
    if (args.isEmpty() || args.size() > 5)
        return {Result::Error, 0};
    // The new values are gathered in a copy, so an invalid argument gives CMS 303 and leaves all
    // five settings unchanged. Empty or missing arguments keep the current value: "2,1" changes
    // only the first two.
    std::array<int, 5> values = m_p.cnmi;
    for (int i = 0; i < args.size(); ++i) {
        if (args[i].isEmpty())
            continue;
        const auto v = ToInt(args[i]);
        if (!v || *v > kHigh[i] || (i == 2 && *v == 1))
            return {Result::Cms, 303}; // operation not supported
        values[i] = *v;
    }
    m_p.cnmi = values;
    return {};
}

// One memory, the SIM's ("SM"), for reading, writing and receiving.
GsmModule::Result GsmModule::CmdCpms(const AtCommand &c)
{
    // Used is the count of filled slots in m_store; the total is kStorageSize.
    int used = 0;
    for (const auto &m : m_store)
        used += m.has_value();
    const QByteArray counts = QByteArray::number(used) + ',' + QByteArray::number(kStorageSize);
    if (c.form == AtForm::Test) {
        Info("+CPMS: (\"SM\"),(\"SM\"),(\"SM\")");
        return {};
    }
    if (c.form == AtForm::Query) {
        Info("+CPMS: \"SM\"," + counts + ",\"SM\"," + counts + ",\"SM\"," + counts);
        return {};
    }
    const QList<QByteArray> args = SplitArgs(c.args);
    if (args.isEmpty() || args.size() > 3)
        return {Result::Error, 0};
    // Each of up to three memories must name "SM", in any case and with or without quotes; the
    // reply then gives used and total for each.
    for (const QByteArray &a : args) {
        if (Unquote(a).toUpper() != "SM")
            return {Result::Cms, 302}; // operation not allowed: no such memory
    }
    Info("+CPMS: " + counts + ',' + counts + ',' + counts);
    return {};
}

QByteArray GsmModule::MessageListing(const StoredMessage &m, bool pduMode, bool *ok) const
{
    *ok = true;
    // Out-of-range statuses are clamped so they still index kStatusText.
    const int status = qBound(0, m.status, 3);
    const QByteArray head = "+CMGL: " + QByteArray::number(m.index) + ',';
    // PDU mode shows "<index>,<stat>,,<length>" and then the whole stored PDU, service centre
    // included, in hexadecimal.
    if (pduMode) {
        const int tpduLength = int(m.pdu.size()) - ServiceCentreOctets(m.pdu);
        return head + QByteArray::number(status) + ",," + QByteArray::number(tpduLength) + "\r\n"
            + ToHex(m.pdu);
    }
    // Received messages (status 0 or 1) are decoded as SMS-DELIVER and show the originator and
    // time stamp; stored ones (2 or 3) are decoded as SMS-SUBMIT and show the destination.
    if (status <= 1) {
        const auto deliver = DecodeDeliver(m.pdu);
        // A PDU that does not decode sets *ok to false and returns an empty text; the caller turns
        // this into an error.
        if (!deliver) {
            *ok = false;
            return {};
        }
        return head + '"' + kStatusText[status] + "\",\"" + deliver->originator.Text().toLatin1()
            + "\",,\"" + deliver->timestamp.Text() + "\"\r\n"
            + TextModeData(deliver->firstOctet, deliver->dataCoding, deliver->userDataLength,
                           deliver->userData);
    }
    const auto submit = DecodeSubmit(m.pdu, int(m.pdu.size()) - ServiceCentreOctets(m.pdu), nullptr);
    if (!submit) {
        *ok = false;
        return {};
    }
    return head + '"' + kStatusText[status] + "\",\"" + submit->destination.Text().toLatin1()
        + "\",\r\n"
        + TextModeData(submit->firstOctet, submit->dataCoding, submit->userDataLength,
                       submit->userData);
}

// AT+CMGL[=<stat>]: PDU mode 0-4, text mode "REC UNREAD" ... "ALL"; unread ones listed become
// read.
GsmModule::Result GsmModule::CmdCmgl(const AtCommand &c)
{
    const bool pduMode = m_p.cmgf == 0;
    if (c.form == AtForm::Test) {
        Info(pduMode ? QByteArray("+CMGL: (0-4)")
                     : QByteArray("+CMGL: (\"REC UNREAD\",\"REC READ\",\"STO UNSENT\",\"STO SENT\",\"ALL\")"));
        return {};
    }
    // With no argument, only unread messages (status 0) are listed.
    int wanted = 0;
    if (c.form == AtForm::Set) {
        const QByteArray arg = Unquote(c.args.trimmed());
        std::optional<int> v;
        // PDU mode takes the number 0-4; text mode takes a status name in any case, or "ALL",
        // which maps to 4.
        if (pduMode) {
            v = ToInt(arg);
        } else {
            for (int i = 0; i < 4; ++i) {
                if (arg.toUpper() == kStatusText[i])
                    v = i;
            }
            if (arg.toUpper() == "ALL")
                v = 4;
        }
        if (!v || *v < 0 || *v > 4)
            return {Result::Cms, 302};
        wanted = *v;
    }
    // Messages go out in slot order, each as its own information text.
    for (auto &slot : m_store) {
        if (!slot || (wanted != 4 && slot->status != wanted))
            continue;
        bool ok = false;
        const QByteArray listing = MessageListing(*slot, pduMode, &ok);
        // A message that cannot be decoded stops the listing with CMS 500; the messages already
        // listed have been sent and marked read.
        if (!ok)
            return {Result::Cms, 500};
        Info(listing);
        // An unread message becomes read only after it has been listed, so the next "REC UNREAD"
        // listing leaves it out.
        if (slot->status == 0)
            slot->status = 1;
    }
    return {};
}

GsmModule::Result GsmModule::CmdCsca(const AtCommand &c)
{
    if (c.form == AtForm::Test)
        return {};
    if (c.form == AtForm::Query) {
        // The type is 145 when the number starts with '+' and 129 otherwise, the same rule as
        // NumberType.
        Info("+CSCA: \"" + m_serviceCentre.toLatin1() + "\","
             + (m_serviceCentre.startsWith(QLatin1Char('+')) ? "145" : "129"));
        return {};
    }
    const QList<QByteArray> args = SplitArgs(c.args);
    const QByteArray number = args.isEmpty() ? QByteArray() : Unquote(args[0]);
    // Only the length of the address is checked (1-21 characters); any further arguments are
    // ignored.
    if (number.isEmpty() || number.size() > 21)
        return {Result::Error, 0};
    m_serviceCentre = QString::fromLatin1(number);
    return {};
}

GsmModule::Result GsmModule::CmdCmgd(const AtCommand &c)
{
    if (c.form == AtForm::Test) {
        QByteArray used;
        // The test reply lists the index of each filled slot, in slot order.
        for (const auto &m : m_store) {
            if (m)
                used += (used.isEmpty() ? "" : ",") + QByteArray::number(m->index);
        }
        Info("+CMGD: (" + used + "),(0-4)");
        return {};
    }
    const QList<QByteArray> args = SplitArgs(c.args);
    const auto index = args.isEmpty() ? std::nullopt : ToInt(args[0]);
    const auto flag = args.size() > 1 ? ToInt(args[1]) : std::optional<int>(0);
    if (!index || !flag || *flag > 4 || args.size() > 2)
        return {Result::Error, 0};
    // Flag 0 deletes only the given index; its range is checked against kStorageSize (CMS 321),
    // and deleting an empty slot still answers OK.
    if (*flag == 0) {
        if (*index < 1 || *index > kStorageSize)
            return {Result::Cms, 321}; // invalid memory index
        m_store[*index - 1].reset();
        return {};
    }
    // <delflag> 1: read; 2: and sent; 3: and unsent; 4: everything.
    for (auto &m : m_store) {
        // Read messages (status 1) go with any flag from 1 up, status 3 from 2 up, status 2 from 3
        // up, and 4 clears every slot, unread ones included.
        if (m && (*flag == 4 || m->status == 1 || (*flag >= 2 && m->status == 3)
                  || (*flag >= 3 && m->status == 2)))
            m.reset();
    }
    return {};
}

GsmModule::Result GsmModule::CmdCmgr(const AtCommand &c)
{
    if (c.form == AtForm::Test)
        return {};
    const auto index = ToInt(c.args);
    if (!index)
        return {Result::Error, 0};
    // The index counts from 1; slot index - 1 in m_store holds it.
    if (*index < 1 || *index > kStorageSize)
        return {Result::Cms, 321};
    std::optional<StoredMessage> &slot = m_store[*index - 1];
    if (!slot)
        return {}; // an empty location reads as nothing
    const int status = qBound(0, slot->status, 3);
    const QByteArray &pdu = slot->pdu;
    // The layout follows MessageListing without the index field: PDU mode shows stat and TPDU
    // length before the hexadecimal PDU, text mode decodes DELIVER for statuses 0-1 and SUBMIT for
    // 2-3.
    if (m_p.cmgf == 0) {
        const int tpduLength = int(pdu.size()) - ServiceCentreOctets(pdu);
        Info("+CMGR: " + QByteArray::number(status) + ",," + QByteArray::number(tpduLength)
             + "\r\n" + ToHex(pdu));
    } else if (status <= 1) {
        const auto deliver = DecodeDeliver(pdu);
        if (!deliver)
            return {Result::Cms, 500};
        Info("+CMGR: \"" + QByteArray(kStatusText[status]) + "\",\""
             + deliver->originator.Text().toLatin1() + "\",,\"" + deliver->timestamp.Text()
             + "\"\r\n"
             + TextModeData(deliver->firstOctet, deliver->dataCoding, deliver->userDataLength,
                            deliver->userData));
    } else {
        const auto submit = DecodeSubmit(pdu, int(pdu.size()) - ServiceCentreOctets(pdu), nullptr);
        if (!submit)
            return {Result::Cms, 500};
        Info("+CMGR: \"" + QByteArray(kStatusText[status]) + "\",\""
             + submit->destination.Text().toLatin1() + "\",\r\n"
             + TextModeData(submit->firstOctet, submit->dataCoding, submit->userDataLength,
                            submit->userData));
    }
    // Reading marks an unread message read only after its reply has gone out; a decode failure
    // returns earlier and leaves it unread.
    if (slot->status == 0)
        slot->status = 1;
    return {};
}

GsmModule::Result GsmModule::CmdCmgs(const AtCommand &c)
{
    if (c.form == AtForm::Test)
        return {};
    BodyRequest request;
    request.pduMode = m_p.cmgf == 0;
    const QList<QByteArray> args = SplitArgs(c.args);
    if (args.isEmpty())
        return {Result::Error, 0};
    // PDU mode takes only the TPDU length; text mode takes the destination and an optional type of
    // address, which defaults to 129.
    if (request.pduMode) {
        const auto length = ToInt(args[0]);
        if (!length || args.size() > 1)
            return {Result::Error, 0};
        // TS 23.040: an SMS-SUBMIT TPDU has 7 to 164 octets.
        if (*length < 7 || *length > 164)
            return {Result::Cms, 304};
        request.tpduLength = *length;
    } else {
        const QByteArray number = Unquote(args[0]);
        const auto type = args.size() > 1 ? ToInt(args[1]) : std::optional<int>(129);
        if (number.isEmpty() || number.size() > 20 || !type || args.size() > 2)
            return {Result::Error, 0};
        // The destination may hold only digits, '+', '*' and '#'; any other character gives CMS
        // 305 rather than ERROR.
        for (char ch : number) {
            if (!QByteArrayView("0123456789+*#").contains(ch))
                return {Result::Cms, 305};
        }
        request.destination = QString::fromLatin1(number);
    }
    // The request is kept for CompleteBody, and the Prompt result asks for the message body;
    // m_stopLine is set as well.
    m_bodyRequest = request;
    m_stopLine = true;
    return {Result::Prompt, 0};
}

void GsmModule::CompleteBody(const QByteArray &body, bool overflow)
{
    // The request is copied and cleared first, so a second body without a new +CMGS is ignored and
    // an early return below never leaves a stale request.
    const std::optional<BodyRequest> request = m_bodyRequest;
    m_bodyRequest.reset();
    if (!request)
        return;
    // The final character of the body ends it; with ESC nothing is sent and the answer is a plain
    // OK.
    if (body.endsWith(char(0x1B))) { // ESC: the message is dropped, nothing is sent
        Emit("\r\nOK\r\n");
        return;
    }
    // The final character is dropped; the rest is the message content.
    const QByteArray content = body.chopped(1);

    SentMessage sent;
    // Results are written with Emit directly because the command itself already returned its
    // Prompt.
    sent.timeMs = m_nowUs / 1000;
    sent.pduMode = request->pduMode;
    if (request->pduMode) {
        const auto octets = FromHex(content);
        QString why = QStringLiteral("not hexadecimal");
        std::optional<SubmitPdu> pdu;
        // An overflowing body is refused before decoding, and the reason for any refusal is logged
        // before CMS 304 is sent.
        if (overflow)
            why = QStringLiteral("longer than the input buffer");
        else if (octets)
            pdu = DecodeSubmit(*octets, request->tpduLength, &why);
        if (!pdu) {
            Log(LogEvent::Kind::State, 0, QStringLiteral("PDU refused: %1").arg(why));
            Emit("\r\n+CMS ERROR: 304\r\n");
            return;
        }
        sent.destination = pdu->destination.Text();
        sent.text = UserDataText(pdu->firstOctet, pdu->dataCoding, pdu->userDataLength,
                                 pdu->userData);
        sent.pduHex = content;
    } else {
        // Text mode allows at most 160 characters; longer or overflowing bodies give CMS 305.
        if (overflow || content.size() > 160) {
            Emit("\r\n+CMS ERROR: 305\r\n");
            return;
        }
        sent.destination = request->destination;
        sent.text = QString::fromLatin1(content);
    }
    // The network is checked only after the body has been accepted; without registration (stat 1
    // or 5) the message is dropped with CMS 331.
    const int stat = ReportedStat();
    if (stat != 1 && stat != 5) {
        Emit("\r\n+CMS ERROR: 331\r\n"); // no network service
        return;
    }
    // Message references count 0-255 and wrap: after 255 the next one is 0.
    sent.reference = m_nextReference;
    m_nextReference = (m_nextReference + 1) % 256;
    // Each sent message is kept in m_sent with its time in milliseconds and logged.
    m_sent.append(sent);
    Log(LogEvent::Kind::State, 0,
        QStringLiteral("message %1 sent to %2: %3").arg(sent.reference).arg(sent.destination,
                                                                             sent.text));
    Emit("\r\n+CMGS: " + QByteArray::number(sent.reference) + "\r\n\r\nOK\r\n");
}

QList<StoredMessage> GsmModule::DefaultMessages()
{
    const PduAddress homeCentre = PduAddress::FromText(QStringLiteral("+8613800210500"));
    // make takes the PDU by value, puts the text (and optional user-data header) in it and stores
    // the encoded PDU under the given index and status.
    auto make = [](int index, int status, DeliverPdu pdu, const QString &text,
                   const QByteArray &header = {}) {
        SetDeliverText(pdu, text, header);
        return StoredMessage{index, status, EncodeDeliver(pdu)};
    };

    // Six messages at indices 1-6; status 0 is unread and 1 read.
    QList<StoredMessage> out;

    DeliverPdu chinese;
    chinese.serviceCentre = homeCentre;
    chinese.originator = PduAddress::FromText(QStringLiteral("+8613912345678"));
    // Data coding 0x08 is UCS-2, needed for the Chinese text; 0x00 below is the GSM 7-bit
    // alphabet.
    chinese.dataCoding = 0x08;
    chinese.timestamp = {24, 5, 20, 9, 15, 30, 32};
    out.append(make(1, 0, chinese, QStringLiteral("你好，这是一条测试短信。Hello 123")));

    DeliverPdu shortNumber;
    shortNumber.serviceCentre = homeCentre;
    shortNumber.originator = PduAddress::FromText(QStringLiteral("10086"), 0xA1);
    shortNumber.dataCoding = 0x08;
    shortNumber.timestamp = {24, 5, 19, 18, 0, 5, 32};
    out.append(make(2, 1, shortNumber, QStringLiteral("尊敬的客户，您的话费余额为50.00元。")));

    DeliverPdu sevenBit;
    sevenBit.serviceCentre = homeCentre;
    sevenBit.originator = PduAddress::FromText(QStringLiteral("+8613987654321"));
    sevenBit.dataCoding = 0x00;
    sevenBit.timestamp = {24, 5, 18, 7, 45, 0, 32};
    out.append(make(3, 1, sevenBit, QStringLiteral("hellohello")));

    // First part of a two-part concatenated message: IEI 00, length 3, reference 0x2A, 2 parts,
    // part 1.
    DeliverPdu withHeader;
    withHeader.serviceCentre = homeCentre;
    withHeader.originator = PduAddress::FromText(QStringLiteral("+8613912345678"));
    withHeader.dataCoding = 0x08;
    withHeader.timestamp = {24, 5, 20, 10, 0, 0, 32};
    out.append(make(4, 0, withHeader, QStringLiteral("第一部分 part 1"),
                    QByteArray::fromHex("00032A0201")));

    // A centre abroad, 7-bit text.
    DeliverPdu abroad;
    abroad.serviceCentre = PduAddress::FromText(QStringLiteral("+27381000015"));
    abroad.originator = PduAddress::FromText(QStringLiteral("27838890001"), 0xC8);
    abroad.dataCoding = 0x00;
    abroad.timestamp = {99, 3, 29, 15, 16, 59, 8};
    out.append(make(5, 1, abroad, QStringLiteral("hellohello")));

    // A centre abroad, UCS-2 text that would otherwise decode.
    DeliverPdu hongKong;
    hongKong.serviceCentre = PduAddress::FromText(QStringLiteral("+85290288000"));
    hongKong.originator = PduAddress::FromText(QStringLiteral("+85261234567"));
    hongKong.dataCoding = 0x08;
    hongKong.timestamp = {24, 5, 17, 20, 30, 0, 32};
    out.append(make(6, 1, hongKong, QStringLiteral("香港 Hi")));

    return out;
}

} // namespace quillon::sim
