#pragma once
// Headless Chromium driven over its DevTools protocol, for tests that look at a page as a browser
// shows it: open a URL, evaluate script, wait for a condition, take a screenshot; every console
// error, uncaught exception and request URL is kept. The browser runs with a profile of its own
// and a proxy that leads nowhere, so nothing but loopback and local files can be reached.

#include <QJsonObject>
#include <QJsonValue>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>
#include <QWebSocket>

namespace quillon::test {

class HeadlessBrowser {
public:
    static constexpr int kWaitMs = 20000;

    HeadlessBrowser();
    ~HeadlessBrowser();

    /// Starts the browser; false with the reason in Problem().
    bool Start(const QString &program = QStringLiteral("chromium"));
    /// Opens `url` in a new 1920×1080 tab and waits for its load event.
    bool Open(const QString &url);
    /// The value of `expression` in the page (returned by value); undefined on failure.
    QJsonValue Evaluate(const QString &expression);
    /// Evaluates `expression` until it is true, or `timeoutMs` passed; whether it became true.
    bool WaitFor(const QString &expression, int timeoutMs = kWaitMs);
    /// The page as PNG: the viewport, or with `height` the page's top `height` pixels.
    QByteArray Screenshot(int height = 0);

    /// console.error lines, uncaught exceptions and log entries of level error, in order.
    QStringList Errors() const { return m_errors; }
    /// Every URL the page requested (documents, scripts, WebSockets …).
    QStringList Requests() const { return m_requests; }
    QString Problem() const { return m_problem; }

private:
    QJsonObject Call(const QString &method, const QJsonObject &params = {}, bool onPage = true);
    void Received(const QString &text);

    QTemporaryDir m_profile;
    QProcess m_process;
    QWebSocket m_socket;
    QString m_session;
    int m_nextId = 1;
    int m_waitingId = 0;
    QJsonObject m_reply;
    bool m_loaded = false;
    QStringList m_errors;
    QStringList m_requests;
    QString m_problem;
};

} // namespace quillon::test
