#pragma once
// Whether the server of a remote target answers, asked without waiting: a connection attempt on
// the event loop, dropped as soon as it is made. For watching a lost network port come back
// without the bounded wait of an open (which would hold the window's input back on every try).

#include <QObject>
#include <QString>
#include <QTimer>

QT_BEGIN_NAMESPACE
class QTcpSocket;
QT_END_NAMESPACE

namespace quillon {

class RemoteProbe : public QObject {
    Q_OBJECT
public:
    explicit RemoteProbe(QObject *parent = nullptr);
    ~RemoteProbe() override;

    /// Starts a new attempt for `target` (rfc2217:// or tcp://), ended within kAttemptMs; an
    /// attempt still under way for another target is dropped, one for the same target is left
    /// to end. A malformed target never answers.
    void Start(const QString &target);
    /// In the latest finished attempt the server answered: it connected, and for RFC 2217 it
    /// also opened the negotiation (ser2net does at once) and kept the connection open for
    /// kBusyCheckMs after that (a busy ser2net closes it at once).
    bool Answered() const { return m_answered; }

    static constexpr int kAttemptMs = 1500;
    static constexpr int kBusyCheckMs = 100; ///< how long the connection must last after the greeting
    /// Why the latest finished attempt did not answer, as an open would say it (8030 refused,
    /// 8031 unknown host, 8010 closed at once, 8032 no answer within kAttemptMs, 8002 a
    /// malformed target); 0 when it answered.
    int FailureNumber() const { return m_failure; }

Q_SIGNALS:
    void Finished(bool answered);

private:
    void Finish(int failure);

    QTcpSocket *m_socket = nullptr;
    QTimer m_bound;
    QString m_target;
    bool m_expectGreeting = false;
    bool m_greeted = false;
    bool m_answered = false;
    int m_failure = 0;
};

} // namespace quillon
