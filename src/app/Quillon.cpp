/*
 * Builds the main window at a fixed size, placing every control from twip coordinates and wiring
 * each control to the behaviour objects it drives. The constructor runs BuildControls, SetTabOrder
 * and Wire in that order, because both later steps dereference the control pointers the first one
 * fills. Form_Load must run after construction to restore the stored port and speed. Form_Unload
 * runs once at close to shut the port and write the settings back. The destructor drops the
 * behaviour objects before QWidget deletes the child controls they refer to.
 */
#include "app/Quillon.h"

#include "base/AppInfo.h"
#include "settings/PublicMod.h"
#include "gsm/ModuleTest.h"
#include "gsm/QuickCommands.h"
#include "connection/LineLabel.h"
#include "connection/ModemLines.h"
#include "connection/PortConnection.h"
#include "serial/Speeds.h"
#include "records/window/WindowRecords.h"
#include "sessionlog/window/WindowLog.h"
#include "sms/operations/SmsOperations.h"
#include "terminal/CommandExchange.h"
#include "terminal/DigitFilter.h"
#include "terminal/OperationContext.h"
#include "terminal/OperationTracker.h"
#include "terminal/ReceiveMonitor.h"
#include "terminal/Widgets.h"
#include "terminal/WindowGate.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDesktopServices>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QToolTip>
#include <QUrl>

namespace quillon {

namespace {

// Layout values are twips; dividing by 15 gives pixels, so 7605 twips becomes 507 pixels.
constexpr int kTwipsPerPixel = 15;
// The font family that SetFont applies to every control it is given.
const QString kSimSun = QStringLiteral("宋体");
const QColor kBlue{0, 0, 255};
const QColor kRed{255, 0, 0};
const QColor kLinkOrange{255, 128, 0};
const QColor kLinkLit{255, 255, 192};
const QColor kListBackground{192, 255, 255};
const QColor kPanelBackground{128, 128, 255};

/// Left, top, width, height in twips relative to the client area.
struct Twips {
    // All four values are in twips and are converted only by Place.
    int left, top, width, height;
};

void Place(QWidget *w, Twips at)
{
    // Integer division truncates each value: {120, 120, 1320, 300} becomes x 8, y 8, width 88,
    // height 20, and 1325 also gives 88.
    w->setGeometry(at.left / kTwipsPerPixel, at.top / kTwipsPerPixel, at.width / kTwipsPerPixel,
                   at.height / kTwipsPerPixel);
}

void SetFont(QWidget *w, qreal points, bool bold = false)
{
    // A fresh font is built on each call, so a later call replaces both the size and the boldness
    // of an earlier one.
    QFont f(kSimSun);
    f.setPointSizeF(points);
    f.setBold(bold);
    w->setFont(f);
}

// A null colour leaves that palette role untouched, so a caller can change only the text or only
// the background.
void SetColors(QWidget *w, const QColor *text, const QColor *background)
{
    QPalette p = w->palette();
    if (text) {
        // WindowText covers labels and check boxes, while Text covers editable boxes; setting both
        // lets one call serve either kind.
        p.setColor(QPalette::WindowText, *text);
        p.setColor(QPalette::Text, *text);
    }
    if (background) {
        p.setColor(QPalette::Window, *background);
        p.setColor(QPalette::Base, *background);
        p.setColor(QPalette::Button, *background);
        // Without auto fill a label or check box would not paint its Window colour and the blue
        // surface would show through.
        w->setAutoFillBackground(true);
    }
    w->setPalette(p);
}

template <typename T> T *Make(QWidget *parent, const char *name, Twips at)
{
    // The parent takes ownership, so the control is deleted along with the window and is never
    // freed here.
    auto *w = new T(parent);
    w->setObjectName(QLatin1String(name));
    Place(w, at);
    return w;
}

/// A control of kind T showing `text` (buttons, labels, check boxes, text boxes).
template <typename T> T *Make(QWidget *parent, const char *name, const QString &text, Twips at)
{
    auto *w = Make<T>(parent, name, at);
    w->setText(text);
    return w;
}

} // namespace

// The flag list leaves out a maximize button; together with the fixed size, this means the window
// is never resized by the user.
Quillon::Quillon(SerialComm &comm, MessageSink &messages, QWidget *parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                          Qt::WindowCloseButtonHint),
      MSComm(comm), m_messages(messages)
{
    setObjectName(QStringLiteral("Quillon"));
    setWindowTitle(QStringLiteral("Korvel电子串口调试器"));
    // 7605 by 8820 twips gives a fixed 507 by 588 pixels.
    setFixedSize(7605 / kTwipsPerPixel, 8820 / kTwipsPerPixel);
    // Initial position (161, 55) in pixels.
    move(2415 / kTwipsPerPixel, 825 / kTwipsPerPixel);
    SetFont(this, 9);
    // Only the window's own surface is blue; text boxes and buttons keep their usual colours.
    QPalette surface = palette();
    surface.setColor(QPalette::Window, kBlue);
    setPalette(surface);
    setAutoFillBackground(true);
    // Mouse tracking is needed so mouseMoveEvent fires without a button held, which lets the link
    // colour reset when the pointer leaves it.
    setMouseTracking(true);

    // Wire hands the controls to the behaviour objects, so it must come after BuildControls has
    // created them.
    BuildControls();
    SetTabOrder();
    Wire();
}

Quillon::~Quillon()
{
    // Behaviour objects refer to the controls; drop them before the children go.
    m_records.reset();
    m_log.reset();
    m_sms.reset();
    m_moduleTest.reset();
    m_simPin.reset();
    m_quick.reset();
    m_context.reset();
    m_monitor.reset();
    m_connection.reset();
    m_lines.reset();
    m_exchange.reset();
}

void Quillon::BuildControls()
{
    // Region A: port controls.
    ComboPort = Make<QComboBox>(this, "ComboPort", {120, 120, 1320, 300});
    // Entries cover ports 1 to kPortCount, so list row r stands for port r + 1; the event filter
    // and Form_Load rely on this offset.
    for (int port = 1; port <= kPortCount; ++port)
        ComboPort->addItem(PortEntryText(port));
    SetColors(ComboPort, nullptr, &kListBackground);
    ComboSpeed = Make<QComboBox>(this, "ComboSpeed", {120, 480, 1325, 315});
    for (int index = 0; index < kSpeedCount; ++index)
        ComboSpeed->addItem(SpeedEntryText(index));
    // Setting this to the item count shows every speed without a scroll bar.
    ComboSpeed->setMaxVisibleItems(kSpeedCount);
    SetColors(ComboSpeed, nullptr, &kListBackground);
    ComStartStop = Make<QPushButton>(this, "ComStartStop", QStringLiteral("打 开 端 口"),
                                     {120, 840, 1335, 375});

    // Region B: module command column.
    ComVersion = Make<QPushButton>(this, "ComVersion", QStringLiteral("测试模块"),
                                   {120, 1260, 1335, 375});
    TextPIN = Make<QLineEdit>(this, "TextPIN", QStringLiteral("8642"), {120, 1680, 615, 315});
    // Four characters at most; DigitFilter, installed in Wire, also keeps the entry to digits.
    TextPIN->setMaxLength(4);
    SetFont(TextPIN, 10.5);
    ComPIN = Make<QPushButton>(this, "ComPIN", QStringLiteral("SIM卡"), {780, 1680, 675, 375});
    ComSignal = Make<QPushButton>(this, "ComSignal", QStringLiteral("信号"), {120, 2100, 615, 375});
    Comcops = Make<QPushButton>(this, "Comcops", QStringLiteral("网络"), {840, 2100, 615, 375});
    Command3 = Make<QPushButton>(this, "Command3", QStringLiteral("拨 号 测 试"),
                                 {120, 2520, 1335, 375});
    TextNumber = Make<QLineEdit>(this, "TextNumber", QStringLiteral("10086"),
                                 {120, 2940, 1325, 315});
    TextNumber->setMaxLength(20);
    SetFont(TextNumber, 10.5);
    ComCallID = Make<QPushButton>(this, "ComCallID", QStringLiteral("读来电"), {120, 3360, 735, 435});
    const QColor callIdGrey{224, 224, 224};
    SetColors(ComCallID, nullptr, &callIdGrey);
    ComHandOff = Make<QPushButton>(this, "ComHandOff", QStringLiteral("挂机"), {880, 3360, 550, 435});
    ComDial = Make<QPushButton>(this, "ComDial", QStringLiteral("发DTMF音"), {120, 3840, 975, 315});
    dtmf = Make<QLineEdit>(this, "dtmf", QStringLiteral("1"), {1200, 3840, 255, 315});
    Command2 = Make<QPushButton>(this, "Command2", QStringLiteral("接听电话"), {120, 4200, 1335, 375});
    TC_ID = Make<QPushButton>(this, "TC_ID", QStringLiteral("GSM"), {120, 4680, 615, 375});
    AT_SOMO = Make<QPushButton>(this, "AT_SOMO", QStringLiteral("关机"), {840, 4680, 615, 375});
    AT_DSR = Make<QPushButton>(this, "AT_DSR", QStringLiteral("开机"), {120, 5160, 615, 375});
    AT_CFUN = Make<QPushButton>(this, "AT_CFUN", QStringLiteral("复位"), {840, 5160, 615, 375});
    Check1 = Make<QCheckBox>(this, "Check1", QStringLiteral("英文短信"), {120, 5640, 1215, 375});
    SetColors(Check1, nullptr, &kPanelBackground);

    // Region C: short-message column.
    Command1 = Make<QPushButton>(this, "Command1", QStringLiteral("发送短信"), {1560, 4080, 975, 375});
    cmgr = Make<QPushButton>(this, "cmgr", QStringLiteral("读短信"), {1560, 4560, 975, 375});
    AT_CMGD = Make<QPushButton>(this, "AT_CMGD", QStringLiteral("删短信"), {1560, 5040, 975, 375});
    Label6 = Make<QLabel>(this, "Label6", QStringLiteral("短信号"), {1440, 5640, 540, 180});
    SetColors(Label6, &kRed, &kBlue);
    at_cmgr = Make<QLineEdit>(this, "at_cmgr", QStringLiteral("1"), {2040, 5520, 375, 270});

    // Region D: line and traffic indicators.
    LabelDTR = Make<LineLabel>(this, "LabelDTR", {120, 6060, 1320, 255});
    LabelDTR->setToolTip(QStringLiteral("改变DTR的状态"));
    LabelRTS = Make<LineLabel>(this, "LabelRTS", {120, 6360, 1320, 255});
    LabelRTS->setToolTip(QStringLiteral("改变RTS的状态"));
    Label3 = Make<QLabel>(this, "Label3", QStringLiteral("发送"), {120, 6720, 375, 255});
    SetColors(Label3, nullptr, &kPanelBackground);
    TextSend = Make<Lamp>(this, "TextSend", {520, 6675, 200, 270});
    TextSend->SetColor(kLampYellow);
    Label4 = Make<QLabel>(this, "Label4", QStringLiteral("接收"), {795, 6720, 375, 255});
    SetColors(Label4, nullptr, &kPanelBackground);
    TextReceive = Make<Lamp>(this, "TextReceive", {1240, 6675, 200, 270});
    TextReceive->SetColor(kLampYellow);
    LabelDSR = Make<LineLabel>(this, "LabelDSR", {120, 7020, 1320, 255});
    LabelCTS = Make<LineLabel>(this, "LabelCTS", {120, 7320, 1320, 255});
    LabelCD = Make<LineLabel>(this, "LabelCD", {120, 7620, 1320, 255});
    CheckDisplay = Make<QCheckBox>(this, "CheckDisplay", QStringLiteral("显示十六进制"),
                                   {120, 7920, 1400, 255});
    SetColors(CheckDisplay, &kBlue, &kPanelBackground);

    // Region E: link and text areas.
    AT_OID = Make<QLabel>(this, "AT_OID", VendorUrl(), {2400, 120, 4095, 375});
    SetFont(AT_OID, 14.25, true);
    SetColors(AT_OID, &kLinkOrange, &kBlue);
    AT_OID->setCursor(Qt::PointingHandCursor);
    AT_OID->setMouseTracking(true);
    AT_OID->installEventFilter(this);
    Label1 = Make<QLabel>(this, "Label1", QStringLiteral("指令区--可以手动输入指令"), {2640, 600, 3435, 285});
    SetFont(Label1, 14.25);
    SetColors(Label1, &kRed, &kBlue);
    TextOut = Make<CommandArea>(this, "TextOut", {2640, 960, 4455, 1215});
    SetFont(TextOut, 12);
    Label2 = Make<QLabel>(this, "Label2", QStringLiteral("短信区-英文140字，中文70字"),
                          {2640, 2280, 4095, 375});
    SetFont(Label2, 14.25);
    SetColors(Label2, &kRed, &kBlue);
    SEND = Make<QPlainTextEdit>(this, "SEND", {2640, 2640, 4455, 1335});
    SEND->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    SEND->setTabChangesFocus(true);
    SetFont(SEND, 12);
    const QColor white{255, 255, 255};
    SetColors(SEND, nullptr, &white);
    Label5 = Make<QLabel>(this, "Label5", QStringLiteral("接收区"), {2640, 4080, 855, 375});
    SetFont(Label5, 14.25);
    SetColors(Label5, &kRed, &kBlue);
    // Not created through Make because its constructor takes the shared receive buffer,
    // m_received, which CommandExchange and ReceiveMonitor also write to.
    RTextBuf = new ReceiveArea(m_received, this);
    RTextBuf->setObjectName(QStringLiteral("RTextBuf"));
    Place(RTextBuf, {2640, 4440, 4455, 4095});
    SetFont(RTextBuf, 12);

    // The filter lets the closed port list rebuild its tool tip each time one is about to show.
    ComboPort->installEventFilter(this);
}

void Quillon::SetTabOrder()
{
    // Focusable controls in the order of their tab places.
    const QList<QWidget *> order = {
        ComboPort, ComboSpeed, ComStartStop, CheckDisplay, TextOut, RTextBuf, TextSend,
        TextReceive, ComVersion, ComSignal, ComPIN, TextPIN, Command3, TextNumber, ComHandOff,
        ComDial, ComCallID, Comcops, Command1, SEND, dtmf, cmgr, at_cmgr, Command2, AT_CMGD,
        TC_ID, AT_SOMO, AT_CFUN, AT_DSR, Check1};
    // Each pair of neighbours is chained, so 30 controls take 29 calls and focus runs from
    // ComboPort through to Check1.
    for (qsizetype i = 1; i < order.size(); ++i)
        QWidget::setTabOrder(order[i - 1], order[i]);
}

void Quillon::Wire()
{
    // Both are QObject children owned by the window, which is why they are raw pointers and the
    // destructor never resets them.
    m_gate = new WindowGate(this);
    m_operations = new OperationTracker(this);
    // Construction order follows the dependencies: PortConnection needs ModemLines and
    // CommandExchange, and ReceiveMonitor needs CommandExchange.
    m_exchange = std::make_unique<CommandExchange>(MSComm, *TextOut, m_received, *TextSend, *m_gate);
    m_lines = std::make_unique<ModemLines>(
        MSComm, LineLabels{LabelDTR, LabelRTS, LabelDSR, LabelCTS, LabelCD});
    m_connection = std::make_unique<PortConnection>(
        MSComm, PortControls{this, ComboPort, ComboSpeed, ComStartStop, TextOut}, *m_lines,
        *m_exchange, m_messages, *m_operations);
    m_monitor = std::make_unique<ReceiveMonitor>(MSComm, m_received, *TextReceive, *m_exchange);

    // Set after construction because PortConnection itself needs the exchange, so the exchange
    // cannot receive it in its constructor.
    m_exchange->SetPortState(*m_connection);
    connect(m_exchange.get(), &CommandExchange::WriteFailed, this,
            [this](const CommError &e) { m_connection->ReportWriteFailure(e); });
    connect(m_exchange.get(), &CommandExchange::Refused, this,
            [this](const QString &text) { m_messages.Information(text); });
    // The check box is read on each call, so toggling hex display applies to the next data shown
    // without rewiring.
    m_monitor->SetHexDisplay([this] { return CheckDisplay->isChecked(); });
    m_monitor->SetShowLineStates([this] { m_lines->ShowLineStates(); });

    // One context, holding the exchange, the receive buffer and the message sink, is shared by
    // every command group built below.
    m_context = std::make_unique<OperationContext>(OperationContext{*m_exchange, m_received, m_messages});
    m_quick = std::make_unique<QuickCommands>(*m_context, MSComm, *dtmf, *TextNumber);
    m_simPin = std::make_unique<SimPinCheck>(*m_context, *TextPIN);
    m_moduleTest = std::make_unique<ModuleTest>(*m_context, *m_connection);
    m_sms = std::make_unique<SmsOperations>(*m_context, *TextNumber, *SEND, *Check1, *at_cmgr);

    // The poll timer belongs to PortConnection; each tick hands control to the monitor to read
    // incoming data.
    connect(&m_connection->TimerRead(), &QTimer::timeout, this, [this] { m_monitor->TimerRead_Timer(); });
    // The port button too: its open-failure box is part of it.
    connect(ComStartStop, &QPushButton::clicked, this,
            m_operations->AsOperation([this] { m_connection->ComStartStop_Click(); }));
    connect(ComboSpeed, &QComboBox::activated, this, [this] { m_connection->ComboSpeed_Click(); });
    // A line read that fails ends the label refresh there; the click has nothing to report.
    connect(LabelDTR, &LineLabel::clicked, this, [this] { Attempt([this] { m_lines->LabelDTR_Click(); }); });
    connect(LabelRTS, &LineLabel::clicked, this, [this] { Attempt([this] { m_lines->LabelRTS_Click(); }); });

    // TextOut key codes go through the exchange, which returns the code that the box should then
    // receive.
    InstallKeyPressHandler(TextOut, [this](int code) { return m_exchange->TextOut_KeyPress(code); });
    InstallKeyPressHandler(TextNumber, DigitFilter);
    InstallKeyPressHandler(TextPIN, DigitFilter);

    // Every button that starts an exchange runs as one operation, from its click to its end.
    OperationTracker &ops = *m_operations;
    // The raw pointer captured by these lambdas stays valid because m_quick is reset only in the
    // destructor.
    QuickCommands *quick = m_quick.get();
    connect(AT_DSR, &QPushButton::clicked, this, ops.AsOperation([quick] { quick->AT_DSR_Click(); }));
    connect(AT_CFUN, &QPushButton::clicked, this, ops.AsOperation([quick] { quick->AT_CFUN_Click(); }));
    connect(AT_SOMO, &QPushButton::clicked, this, ops.AsOperation([quick] { quick->AT_SOMO_Click(); }));
    connect(TC_ID, &QPushButton::clicked, this, ops.AsOperation([quick] { quick->TC_ID_Click(); }));
    connect(Comcops, &QPushButton::clicked, this, ops.AsOperation([quick] { quick->Comcops_Click(); }));
    connect(ComSignal, &QPushButton::clicked, this, ops.AsOperation([quick] { quick->ComSignal_Click(); }));
    connect(ComCallID, &QPushButton::clicked, this, ops.AsOperation([quick] { quick->ComCallID_Click(); }));
    // Always dials with argument 0 from this button.
    connect(ComDial, &QPushButton::clicked, this, ops.AsOperation([quick] { quick->ComDial_Click(0); }));
    connect(Command2, &QPushButton::clicked, this, ops.AsOperation([quick] { quick->Command2_Click(); }));
    connect(ComHandOff, &QPushButton::clicked, this, ops.AsOperation([quick] { quick->ComHandOff_Click(); }));
    connect(Command3, &QPushButton::clicked, this, ops.AsOperation([quick] { quick->Command3_Click(); }));
    connect(ComPIN, &QPushButton::clicked, this, ops.AsOperation([this] { m_simPin->ComPIN_Click(); }));
    connect(ComVersion, &QPushButton::clicked, this, ops.AsOperation([this] { m_moduleTest->ComVersion_Click(); }));
    connect(Command1, &QPushButton::clicked, this, ops.AsOperation([this] { m_sms->Command1_Click(); }));
    connect(cmgr, &QPushButton::clicked, this, ops.AsOperation([this] { m_sms->cmgr_Click(); }));
    connect(AT_CMGD, &QPushButton::clicked, this, ops.AsOperation([this] { m_sms->AT_CMGD_Click(); }));
    // The session log; its problems wait until no operation runs.
    m_log = std::make_unique<WindowLog>(MSComm, *RTextBuf, m_messages, *m_operations);
    // Every module test run kept as a test record, in the log folder.
    m_records =
        std::make_unique<WindowRecords>(MSComm, *m_moduleTest, m_log->Folder(), m_messages, *m_operations);
    connect(this, &Quillon::Closing, m_records.get(), &WindowRecords::WindowClosing);
}

bool Quillon::PortIsOpen() const { return m_connection->PortIsOpen(); }

void Quillon::Form_Load()
{
    // Both values are stored list indices, written back by Form_Unload.
    int port = ReadIniInt(QStringLiteral("QuillonSet"), QStringLiteral("Port"));
    // A stored position below 0 would leave the list without a selection: use the default.
    if (port >= kPortCount || port < 0)
        port = 0;
    ComboPort->setCurrentIndex(port);

    int speed = ReadIniInt(QStringLiteral("QuillonSet"), QStringLiteral("Speed"));
    // An out-of-range speed falls back to kDefaultSpeedIndex, while a bad port falls back to the
    // first entry.
    if (speed >= kSpeedCount || speed < 0)
        speed = kDefaultSpeedIndex;
    m_connection->SelectSpeed(speed);

    m_lines->ShowNeutral(true);
    // The window starts in the closed state: command area disabled and a prompt shown until the
    // port opens.
    m_connection->SetPortIsOpen(false);
    TextOut->setEnabled(false);
    TextOut->SetText(QStringLiteral("请先打开端口!"));
    m_received.Clear();
    // Refreshed at once so that the cleared buffer is not left showing stale text.
    RTextBuf->RefreshNow();
    // Revision is appended without a dot: major 2, minor 1, revision 5 gives "V2.15".
    setWindowTitle(QStringLiteral("Korvel电子测试程序  版本 V%1.%2%3")
                       .arg(VersionMajor())
                       .arg(VersionMinor())
                       .arg(VersionRevision()));
    SEND->setPlainText(VendorHost() + QStringLiteral("/ Korvel电子 KORVELCO "));
}

void Quillon::Form_Unload()
{
    // closeEvent and explicit callers can both reach here; only the first call does any work.
    if (m_unloaded)
        return;
    m_unloaded = true;
    // Emitted first, so that listeners such as the record keeper and the silenced message boxes
    // react before the port goes away.
    Q_EMIT Closing();
    // An operation may be running in a nested loop: let it run out without sending or pausing.
    m_exchange->SetClosing();
    // The timer stops before the port closes, so no poll can read a closed port.
    m_connection->TimerRead().stop();
    // A failure while closing the port does not prevent the settings from being written.
    Attempt([this] {
        if (MSComm.PortOpen())
            MSComm.SetPortOpen(false);
    });
    WriteIniString(QStringLiteral("QuillonSet"), QStringLiteral("Port"),
                   QString::number(ComboPort->currentIndex()));
    WriteIniString(QStringLiteral("QuillonSet"), QStringLiteral("Speed"),
                   QString::number(ComboSpeed->currentIndex()));
    // Saved as 0 for normal, 1 for minimized and 2 for maximized.
    int state = 0;
    if (windowState() & Qt::WindowMinimized)
        state = 1;
    else if (windowState() & Qt::WindowMaximized)
        state = 2;
    // Restored to normal so that frameGeometry reports the normal rectangle; the saved state still
    // records how the window was.
    if (state != 0)
        setWindowState(Qt::WindowNoState);
    const QRect outer = frameGeometry();
    // Pixels go back to twips by multiplying by 15: a top of 55 is written as 825. Values that are
    // not multiples of 15 do not survive the round trip, since 830 twips reads as 55 pixels.
    WriteIniString(QStringLiteral("Point"), QStringLiteral("Top"), QString::number(outer.top() * kTwipsPerPixel));
    WriteIniString(QStringLiteral("Point"), QStringLiteral("Left"), QString::number(outer.left() * kTwipsPerPixel));
    WriteIniString(QStringLiteral("Point"), QStringLiteral("Width"), QString::number(outer.width() * kTwipsPerPixel));
    WriteIniString(QStringLiteral("Point"), QStringLiteral("Height"), QString::number(outer.height() * kTwipsPerPixel));
    WriteIniString(QStringLiteral("Point"), QStringLiteral("WindowState"), QString::number(state));
}

void Quillon::closeEvent(QCloseEvent *event)
{
    Form_Unload();
    // The close always goes ahead; nothing here can cancel it.
    event->accept();
}

void Quillon::mouseMoveEvent(QMouseEvent *event)
{
    // Only the bare window surface turns the link back to its designed colour.
    if (!childAt(event->position().toPoint()))
        SetColors(AT_OID, &kLinkOrange, nullptr);
    QWidget::mouseMoveEvent(event);
}

void Quillon::mouseDoubleClickEvent(QMouseEvent *event)
{
    // childAt returns null only over the bare surface, so double clicks on controls are ignored
    // here.
    if (!childAt(event->position().toPoint()))
        Q_EMIT AboutRequested();
    QWidget::mouseDoubleClickEvent(event);
}

bool Quillon::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == AT_OID) {
        if (event->type() == QEvent::MouseButtonPress) {
            // A press opens the vendor address and is consumed, so the label receives no click of
            // its own.
            QDesktopServices::openUrl(QUrl(VendorUrl()));
            return true;
        }
        if (event->type() == QEvent::MouseMove || event->type() == QEvent::Enter) {
            // Enter returns false and passes on; MouseMove returns true and stops there.
            SetColors(AT_OID, &kLinkLit, nullptr);
            return event->type() == QEvent::MouseMove;
        }
    } else if (watched == ComboPort && event->type() == QEvent::ToolTip && m_describePort) {
        // The tip text is set just before the base handling shows it, so it reflects the port as
        // it is at that moment; currentIndex() + 1 turns the row into a port number.
        ComboPort->setToolTip(m_describePort(ComboPort->currentIndex() + 1));
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace quillon
