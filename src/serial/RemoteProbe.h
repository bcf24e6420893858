#pragma once
// Whether the server of a remote target answers, asked without waiting: a connection attempt on
// the event loop, dropped as soon as it is made. For watching a lost network port come back
// without the bounded wait of an open (which would hold the window's input back on every try).

#include <QObject>
#include <QString>

QT_BEGIN_NAMESPACE
class QTcpSocket;
QT_END_NAMESPACE

namespace quillon {

class RemoteProbe : public QObject {
    Q_OBJECT
public:
    explicit RemoteProbe(QObject *parent = nullptr);
    ~RemoteProbe() override;

    /// Starts a new attempt for `target` (rfc2217:// or tcp://); an attempt still under way is
    /// dropped. A malformed target never answers.
    void Start(const QString &target);
    /// The latest finished attempt connected.
    bool Answered() const { return m_answered; }
    /// Why the latest finished attempt did not connect, as an open would say it (8030 refused,
    /// 8031 unknown host, 8032 anything else, 8002 a malformed target); 0 when it connected.
    int FailureNumber() const { return m_failure; }

Q_SIGNALS:
    void Finished(bool answered);

private:
    QTcpSocket *m_socket = nullptr;
    bool m_answered = false;
    int m_failure = 0;
};

} // namespace quillon
