/*
 * Drives a headless Chromium over its DevTools WebSocket. Start launches the process, reads its
 * standard error until the browser prints its DevTools address, and connects the socket to it.
 * Open then creates a tab, attaches to it and navigates it, while Evaluate, WaitFor and Screenshot
 * each send one command through Call. Call waits in short event-loop passes until Received, wired
 * to the socket in the constructor, sees the reply whose id matches m_waitingId. Received also
 * takes the id-less events, which set m_loaded and fill the request and error lists. Every command
 * travels on the socket Start opens, so Start must succeed first.
 */
#include "support/HeadlessBrowser.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QThread>
#include <QTimer>

namespace quillon::test {

namespace {

// Runs events until `done` or `timeoutMs` passed.
template <typename Done>
bool RunUntil(Done done, int timeoutMs)
{
    // Each pass runs a nested event loop for at most 10 ms, so socket and process signals are
    // delivered between checks of `done`. The clock is read only before a pass, so a wait can
    // overrun `timeoutMs` by one slice plus the time `done` itself takes.
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > timeoutMs)
            return false;
        QEventLoop loop;
        QTimer::singleShot(10, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return true;
}

} // namespace

HeadlessBrowser::HeadlessBrowser()
{
    // Replies arrive here during Call's own RunUntil passes, so Call finds m_waitingId cleared
    // when its loop checks again.
    QObject::connect(&m_socket, &QWebSocket::textMessageReceived, [this](const QString &text) { Received(text); });
}

HeadlessBrowser::~HeadlessBrowser()
{
    // The socket is cut before the process ends. The browser then gets 5 s to exit after
    // terminate, and only after that is it killed.
    m_socket.abort();
    if (m_process.state() != QProcess::NotRunning) {
        m_process.terminate();
        if (!m_process.waitForFinished(5000)) {
            m_process.kill();
            m_process.waitForFinished();
        }
    }
}

bool HeadlessBrowser::Start(const QString &program)
{
    // Port 0 lets the browser pick a free port, which is why Start must read the address from its
    // output. The profile lives in m_profile's temporary folder.
    m_process.setProgram(program);
    m_process.setArguments({
        QStringLiteral("--headless"), QStringLiteral("--no-sandbox"), QStringLiteral("--disable-gpu"),
        QStringLiteral("--remote-debugging-port=0"), QStringLiteral("--remote-debugging-address=127.0.0.1"),
        QStringLiteral("--user-data-dir=") + m_profile.path(),
        QStringLiteral("--no-first-run"), QStringLiteral("--no-default-browser-check"),
        QStringLiteral("--disable-background-networking"), QStringLiteral("--disable-component-update"),
        QStringLiteral("--disable-sync"), QStringLiteral("--disable-default-apps"), QStringLiteral("--no-pings"),
        QStringLiteral("--disable-domain-reliability"), QStringLiteral("--disable-breakpad"),
        // Anything but loopback goes to a proxy that is not there.
        QStringLiteral("--proxy-server=127.0.0.1:9"), QStringLiteral("--window-size=1920,1080"),
        QStringLiteral("--hide-scrollbars"), QStringLiteral("about:blank")});
    // Standard error is kept apart so that the DevTools line is searched in the browser's error
    // output only.
    m_process.setProcessChannelMode(QProcess::SeparateChannels);
    m_process.start();
    if (!m_process.waitForStarted(kWaitMs)) {
        m_problem = QStringLiteral("cannot start ") + program;
        return false;
    }
    static const QRegularExpression listening(QStringLiteral("DevTools listening on (ws://\\S+)"));
    QString url;
    QByteArray err;
    // Standard error is accumulated across passes because the line may arrive split over several
    // reads. The wait also ends if the process exits; url then stays empty, and the last 2000
    // bytes go into the problem text.
    RunUntil([&] {
        err += m_process.readAllStandardError();
        const auto m = listening.match(QString::fromUtf8(err));
        if (m.hasMatch())
            url = m.captured(1);
        return !url.isEmpty() || m_process.state() == QProcess::NotRunning;
    }, kWaitMs);
    if (url.isEmpty()) {
        m_problem = QStringLiteral("the browser named no DevTools address: ") + QString::fromUtf8(err.right(2000));
        return false;
    }
    // open only begins the handshake, so the connected state has to be awaited.
    m_socket.open(QUrl(url));
    if (!RunUntil([&] { return m_socket.state() == QAbstractSocket::ConnectedState; }, kWaitMs)) {
        m_problem = QStringLiteral("cannot reach the browser at ") + url;
        return false;
    }
    return true;
}

bool HeadlessBrowser::Open(const QString &url)
{
    // The Target commands go without a session, to the browser itself. If createTarget fails,
    // targetId is empty, the attach fails too, and the empty session is reported below.
    const QJsonObject created = Call(QStringLiteral("Target.createTarget"), {{QStringLiteral("url"), QStringLiteral("about:blank")}}, false);
    const QString target = created.value(QStringLiteral("targetId")).toString();
    const QJsonObject attached = Call(QStringLiteral("Target.attachToTarget"),
                                      {{QStringLiteral("targetId"), target}, {QStringLiteral("flatten"), true}}, false);
    m_session = attached.value(QStringLiteral("sessionId")).toString();
    if (m_session.isEmpty()) {
        m_problem = QStringLiteral("cannot attach to a tab");
        return false;
    }
    // These enable the events Received consumes: load events, exceptions, console calls, log
    // entries and requests. Their replies are not checked.
    for (const char *domain : {"Page.enable", "Runtime.enable", "Log.enable", "Network.enable"})
        Call(QString::fromLatin1(domain));
    // This fixes the viewport at 1920×1080 and scale 1, the same width Screenshot clips to.
    Call(QStringLiteral("Emulation.setDeviceMetricsOverride"),
         {{QStringLiteral("width"), 1920}, {QStringLiteral("height"), 1080},
          {QStringLiteral("deviceScaleFactor"), 1}, {QStringLiteral("mobile"), false}});
    // Reset before navigating so that a flag left by an earlier tab cannot end the wait.
    m_loaded = false;
    Call(QStringLiteral("Page.navigate"), {{QStringLiteral("url"), url}});
    // The new tab's own about:blank may fire its load event only now (a loaded machine): done
    // when the tab shows a document other than about:blank, loaded to its end.
    if (!RunUntil([&] { return m_loaded; }, kWaitMs)
        || !WaitFor(QStringLiteral("location.href !== 'about:blank' && document.readyState === 'complete'"))) {
        m_problem = QStringLiteral("the page did not load: ") + url;
        return false;
    }
    return true;
}

QJsonValue HeadlessBrowser::Evaluate(const QString &expression)
{
    // returnByValue makes the result a plain JSON value. When Call fails it returns an empty
    // object, and the lookups below then yield an undefined value.
    const QJsonObject reply = Call(QStringLiteral("Runtime.evaluate"),
                                   {{QStringLiteral("expression"), expression}, {QStringLiteral("returnByValue"), true}});
    return reply.value(QStringLiteral("result")).toObject().value(QStringLiteral("value"));
}

bool HeadlessBrowser::WaitFor(const QString &expression, int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < timeoutMs) {
        // QJsonValue::toBool is false for anything that is not a JSON boolean, so a truthy number
        // or string counts as not yet true.
        if (Evaluate(expression).toBool())
            return true;
        // After a false result, events run for 100 ms. An Evaluate can itself take up to kWaitMs,
        // so the whole wait may exceed timeoutMs.
        RunUntil([] { return false; }, 100);
    }
    return false;
}

QByteArray HeadlessBrowser::Screenshot(int height)
{
    QJsonObject params{{QStringLiteral("format"), QStringLiteral("png")}};
    // With height 3000, the capture is 1920×3000 from the page's top, and captureBeyondViewport
    // takes in content below the 1080-pixel viewport. A height of 0 or less captures the viewport
    // only.
    if (height > 0) {
        params.insert(QStringLiteral("captureBeyondViewport"), true);
        params.insert(QStringLiteral("clip"), QJsonObject{{QStringLiteral("x"), 0}, {QStringLiteral("y"), 0},
                                                          {QStringLiteral("width"), 1920}, {QStringLiteral("height"), height},
                                                          {QStringLiteral("scale"), 1}});
    }
    const QJsonObject reply = Call(QStringLiteral("Page.captureScreenshot"), params);
    // On failure the data field is missing, which gives an empty byte array.
    return QByteArray::fromBase64(reply.value(QStringLiteral("data")).toString().toLatin1());
}

QJsonObject HeadlessBrowser::Call(const QString &method, const QJsonObject &params, bool onPage)
{
    // Ids start at 1 and only grow, so 0 never names a request and can mark "answered" in
    // m_waitingId.
    const int id = m_nextId++;
    QJsonObject message{{QStringLiteral("id"), id}, {QStringLiteral("method"), method}, {QStringLiteral("params"), params}};
    if (onPage && !m_session.isEmpty())
        message.insert(QStringLiteral("sessionId"), m_session);
    // Only one command is awaited at a time. A late reply to an earlier, timed-out command no
    // longer matches and is dropped by Received.
    m_waitingId = id;
    m_reply = {};
    m_socket.sendTextMessage(QString::fromUtf8(QJsonDocument(message).toJson(QJsonDocument::Compact)));
    // On timeout, an empty object is returned. An error reply still ends the wait, with m_problem
    // set and m_reply usually empty.
    if (!RunUntil([&] { return m_waitingId == 0; }, kWaitMs)) {
        m_problem = QStringLiteral("no answer to ") + method;
        return {};
    }
    return m_reply;
}

void HeadlessBrowser::Received(const QString &text)
{
    // Text that is not a JSON object parses to an empty object: it has no id and no known method,
    // so it is ignored.
    const QJsonObject message = QJsonDocument::fromJson(text.toUtf8()).object();
    // Messages with an id are command replies; replies to ids not being awaited are discarded.
    if (message.contains(QStringLiteral("id"))) {
        if (message.value(QStringLiteral("id")).toInt() == m_waitingId) {
            m_reply = message.value(QStringLiteral("result")).toObject();
            if (message.contains(QStringLiteral("error")))
                m_problem = QString::fromUtf8(QJsonDocument(message.value(QStringLiteral("error")).toObject()).toJson());
            m_waitingId = 0;
        }
        return;
    }
    const QString method = message.value(QStringLiteral("method")).toString();
    const QJsonObject params = message.value(QStringLiteral("params")).toObject();
    if (method == QLatin1String("Page.loadEventFired")) {
        // Only the tab open now: an earlier tab's load is not this page's.
        m_loaded = m_loaded || message.value(QStringLiteral("sessionId")).toString() == m_session;
    } else if (method == QLatin1String("Network.requestWillBeSent")) {
        // Page requests and WebSocket creations go into one list in arrival order.
        m_requests.append(params.value(QStringLiteral("request")).toObject().value(QStringLiteral("url")).toString());
    } else if (method == QLatin1String("Network.webSocketCreated")) {
        m_requests.append(params.value(QStringLiteral("url")).toString());
    } else if (method == QLatin1String("Runtime.exceptionThrown")) {
        m_errors.append(QStringLiteral("exception: ") +
                        QString::fromUtf8(QJsonDocument(params.value(QStringLiteral("exceptionDetails")).toObject()).toJson(QJsonDocument::Compact)));
    } else if (method == QLatin1String("Runtime.consoleAPICalled")) {
        const QString type = params.value(QStringLiteral("type")).toString();
        // Only console.error and console.assert calls count, each recorded with its arguments as
        // compact JSON.
        if (type == QLatin1String("error") || type == QLatin1String("assert"))
            m_errors.append(QStringLiteral("console: ") +
                            QString::fromUtf8(QJsonDocument(params.value(QStringLiteral("args")).toArray()).toJson(QJsonDocument::Compact)));
    } else if (method == QLatin1String("Log.entryAdded")) {
        const QJsonObject entry = params.value(QStringLiteral("entry")).toObject();
        // Log entries below level error are ignored.
        if (entry.value(QStringLiteral("level")).toString() == QLatin1String("error"))
            m_errors.append(QStringLiteral("log: ") + entry.value(QStringLiteral("text")).toString() + QLatin1Char(' ') +
                            entry.value(QStringLiteral("url")).toString());
    }
}

} // namespace quillon::test
