#pragma once
// Reopening a port whose device was lost (a USB adapter pulled) once the same device is back:
// same node, or the same /dev/serial/by-id name under whatever node it now has. The reopen runs
// the window's own open steps, so the window, the title and the port's event stream show it as
// any open; but it is the window's doing, not the user's: it never happens while an operation
// runs (the rest of a run that lost its device must not go to whatever unit is seated next), it
// leaves the keyboard focus alone, and a failed attempt shows nothing and is tried again once
// the device has settled anew. Watching ends with the watch period, with a successful reopen,
// and when the user opens or closes anything or picks another port or speed.

#include "devices/DeviceList.h"
#include "serial/PortActivity.h"
#include "serial/RemoteProbe.h"

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <functional>

namespace quillon {

class SerialComm;

struct ReopenHooks {
    std::function<bool()> enabled;          ///< asked at each loss ([Options] AutoReopen)
    std::function<bool()> operationRunning; ///< an operation runs (pauses and boxes included)
    /// The window's open steps for the selected port, without a box on failure and without
    /// taking the focus; returns whether the port is open now.
    std::function<bool()> open;
};

struct ReopenTiming {
    int pollMs = 500;
    qint64 watchMs = 10 * 60 * 1000; ///< how long after the loss a returning device is reopened
    int settlePolls = 2;             ///< polls the device must be seen on before the open
};

class AutoReopen : public QObject, private PortListener {
    Q_OBJECT
public:
    AutoReopen(SerialComm &comm, const DeviceSource &devices, ReopenHooks hooks,
               ReopenTiming timing = {}, QObject *parent = nullptr);
    ~AutoReopen() override;

    /// The user pressed the open/close button or picked a port or speed: no reopen.
    void UserActed();
    /// A lost device is being watched for.
    bool Watching() const { return m_watching; }

    /// The device to open for `port` whose mapping says `mapped`: during a reopen of a device
    /// that came back under another node with the same by-id name, that node; else `mapped`.
    QString DeviceFor(int port, const QString &mapped) const;

public Q_SLOTS:
    /// Reopens at once if the lost device is back and settled, instead of at the next poll: for
    /// the end of the operation that held the reopen back.
    void ReopenIfSettled();

Q_SIGNALS:
    /// A reopen was tried; `opened` tells whether the port is open now. After a failure the
    /// device is still watched for.
    void ReopenTried(bool opened);

private:
    void PortEventOccurred(const PortEvent &event) override;
    void Poll();
    /// Where the lost device is now, or empty while it is away.
    QString ReturnedNode() const;
    void Stop();

    SerialComm &m_comm;
    const DeviceSource &m_devices;
    ReopenHooks m_hooks;
    ReopenTiming m_timing;
    QTimer m_poll;
    QElapsedTimer m_sinceLoss;

    int m_openPort = 0;
    QString m_openPath;
    QString m_openById;

    bool m_watching = false;
    int m_port = 0;
    QString m_path;
    QString m_byId;
    int m_seenPolls = 0;
    RemoteProbe m_probe; ///< whether the server of a lost network port answers again
    bool m_reopening = false;
    QString m_reopenNode;
};

} // namespace quillon
