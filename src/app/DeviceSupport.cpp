#include "app/DeviceSupport.h"

#include "app/Quillon.h"
#include "connection/PortConnection.h"
#include "devices/DeviceTexts.h"
#include "settings/PublicMod.h"
#include "settings/Settings.h"
#include "terminal/OperationTracker.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QHelpEvent>
#include <QPushButton>
#include <QToolTip>

namespace quillon {

DeviceSupport::DeviceSupport(Quillon &window, const DeviceSource &devices,
                             std::function<PortTarget(int)> mapped, ReopenTiming timing)
    : QObject(&window), m_window(window), m_devices(devices), m_mapped(std::move(mapped))
{
    m_window.SetDescribePort([this](int port) { return ToolTipFor(port); });
    m_window.ComboPort->view()->viewport()->installEventFilter(this);

    m_window.Connection().AddOpenFailureDetail([this](int number) {
        const int port = m_window.ComboPort->currentIndex() + 1;
        return OpenFailureDetail(number, port, Resolve(port).device, m_devices, IniFilePath());
    });

    ReopenHooks hooks;
    // Read at each loss, so an edit of the file applies without a restart.
    hooks.enabled = [] { return settings::AutoReopen(); };
    // The whole operation, its Delay pauses included: a device seated during a run's pause
    // must not be handed the rest of the run.
    hooks.operationRunning = [this] { return m_window.Operations().Running(); };
    hooks.open = [this] { return m_window.Connection().Reopen(); };
    m_reopen = std::make_unique<AutoReopen>(m_window.MSComm, m_devices, std::move(hooks), timing);

    AutoReopen *reopen = m_reopen.get();
    connect(&m_window.Operations(), &OperationTracker::Idle, reopen, &AutoReopen::ReopenIfSettled);
    // On press, before the click's own open or close runs: the end of that operation must not
    // reopen behind the user's back.
    connect(m_window.ComStartStop, &QPushButton::pressed, reopen, &AutoReopen::UserActed);
    connect(m_window.ComboPort, &QComboBox::activated, reopen, &AutoReopen::UserActed);
    connect(m_window.ComboSpeed, &QComboBox::activated, reopen, &AutoReopen::UserActed);
}

DeviceSupport::~DeviceSupport() = default;

PortTarget DeviceSupport::Resolve(int port) const
{
    PortTarget target = m_mapped(port);
    if (!target.simulator && m_reopen)
        target.device = m_reopen->DeviceFor(port, target.device);
    return target;
}

QString DeviceSupport::ToolTipFor(int port) const
{
    const bool connected = m_window.MSComm.PortOpen() && m_window.MSComm.CommPort() == port;
    return PortToolTip(m_window.ComboPort->itemText(port - 1), port, m_mapped(port), m_devices.Devices(), connected);
}

bool DeviceSupport::eventFilter(QObject *watched, QEvent *event)
{
    // The open list: the entry under the pointer, read afresh each time the tip shows. Only a
    // tool tip touches the window: other events also come while the window is being destroyed.
    if (event->type() != QEvent::ToolTip)
        return QObject::eventFilter(watched, event);
    QAbstractItemView *view = m_window.ComboPort->view();
    if (watched == view->viewport()) {
        const auto *help = static_cast<QHelpEvent *>(event);
        const QModelIndex index = view->indexAt(help->pos());
        if (!index.isValid())
            return false;
        QToolTip::showText(help->globalPos(), ToolTipFor(index.row() + 1), view->viewport(),
                           view->visualRect(index));
        return true;
    }
    return QObject::eventFilter(watched, event);
}

} // namespace quillon
