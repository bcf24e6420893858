#pragma once
// Feeds the station page: turns what each PortStation says (its state, the run's attempts and
// steps, the record at the end) into station::PortView and RunView for a StationObserver.
// Copies only; the observer returns at once.

#include "batch/PortStation.h"
#include "station/StationView.h"

#include <QObject>

#include <memory>
#include <vector>

namespace quillon::batch {

class StationFeed : public QObject {
    Q_OBJECT
public:
    explicit StationFeed(station::StationObserver &observer, QObject *parent = nullptr);
    ~StationFeed() override;

    void Watch(PortStation *station);

private:
    struct Port;
    void Publish(Port &port);

    station::StationObserver &m_observer;
    std::vector<std::unique_ptr<Port>> m_ports;
};

} // namespace quillon::batch
