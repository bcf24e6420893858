/*
 * Passes every call on to one of three backends, chosen at each open. Setters reach all three, so
 * whichever backend the next open picks starts from the same held values. Getters, I/O and line
 * reads go to the current backend only. The device and network backends take their device name
 * from m_target, which SetPortOpen fills in before it opens one of them.
 */
#include "serial/RoutedSerialComm.h"

#include "serial/NetworkSerialComm.h"
#include "serial/QtSerialComm.h"
#include "serial/SimSerialComm.h"

namespace quillon {

RoutedSerialComm::RoutedSerialComm(std::function<PortTarget(int port)> resolve,
                                   SerialPeer *simulator, QObject *parent)
    : SerialComm(parent), m_resolve(std::move(resolve)),
      m_device(new QtSerialComm([this](int) { return m_target.device; }, this)),
      m_network(new NetworkSerialComm([this](int) { return m_target.device; }, this)),
      m_sim(new SimSerialComm(simulator, this)), m_current(m_sim)
{
    for (SerialComm *backend : {static_cast<SerialComm *>(m_device), static_cast<SerialComm *>(m_network),
                                static_cast<SerialComm *>(m_sim)}) {
        // Only an open backend publishes, so the stream carries the port in use only.
        backend->PublishInto(Activity());
        connect(backend, &SerialComm::OnComm, this, [this, backend] {
            // A backend that is no longer in use has nothing to tell the window.
            if (backend == m_current)
                Q_EMIT OnComm();
        });
    }
}

RoutedSerialComm::~RoutedSerialComm() = default;

SerialComm &RoutedSerialComm::Current() const { return *m_current; }

template <typename Apply>
void RoutedSerialComm::ApplyToBoth(Apply apply)
{
    // The current backend goes first, so if it throws on a refused value, the exception leaves the
    // idle backends holding their old value.
    apply(Current());
    for (SerialComm *backend : {static_cast<SerialComm *>(m_device), static_cast<SerialComm *>(m_network),
                                static_cast<SerialComm *>(m_sim)}) {
        if (backend != m_current)
            apply(*backend);
    }
}

void RoutedSerialComm::SetCommPort(int port)
{
    ApplyToBoth([port](SerialComm &c) { c.SetCommPort(port); });
}

// Every backend holds the same port, because SetCommPort reaches all of them.
int RoutedSerialComm::CommPort() const { return Current().CommPort(); }

void RoutedSerialComm::SetSettings(const QString &settings)
{
    ApplyToBoth([&settings](SerialComm &c) { c.SetSettings(settings); });
}

QString RoutedSerialComm::Settings() const { return Current().Settings(); }

void RoutedSerialComm::SetPortOpen(bool open)
{
    if (!open) {
        // Only the current backend can be open, since m_current changes only while it is closed.
        Current().SetPortOpen(false);
        return;
    }
    // This is checked before resolving, so m_current is never switched away from a backend that is
    // open.
    if (Current().PortOpen())
        throw CommError(CommErrorNumber::PortAlreadyOpen, QStringLiteral("port already open"));
    // With no resolver, the port leads to its default device and never to the simulator.
    m_target = m_resolve ? m_resolve(CommPort()) : PortTarget{DefaultDeviceName(CommPort()), false};
    if (m_target.simulator)
        m_current = m_sim;
    else if (IsRemoteTarget(m_target.device))
        m_current = m_network;
    else
        m_current = m_device;
    // If this open throws, m_current and m_target still point at the attempted backend, so
    // CommEvent and Target describe that attempt.
    m_current->SetPortOpen(true);
}

bool RoutedSerialComm::PortOpen() const { return Current().PortOpen(); }

int RoutedSerialComm::InBufferCount() { return Current().InBufferCount(); }
QByteArray RoutedSerialComm::Input() { return Current().Input(); }
void RoutedSerialComm::Output(const QByteArray &bytes) { Current().Output(bytes); }
int RoutedSerialComm::OutBufferCount() { return Current().OutBufferCount(); }

void RoutedSerialComm::SetDTREnable(bool enable)
{
    ApplyToBoth([enable](SerialComm &c) { c.SetDTREnable(enable); });
}

bool RoutedSerialComm::DTREnable() const { return Current().DTREnable(); }

void RoutedSerialComm::SetRTSEnable(bool enable)
{
    ApplyToBoth([enable](SerialComm &c) { c.SetRTSEnable(enable); });
}

bool RoutedSerialComm::RTSEnable() const { return Current().RTSEnable(); }
bool RoutedSerialComm::DSRHolding() { return Current().DSRHolding(); }
bool RoutedSerialComm::CTSHolding() { return Current().CTSHolding(); }
bool RoutedSerialComm::CDHolding() { return Current().CDHolding(); }
bool RoutedSerialComm::InputLinesReported() const { return Current().InputLinesReported(); }
int RoutedSerialComm::CommEvent() const { return Current().CommEvent(); }

} // namespace quillon
