#pragma once
// The window's open flag `PortIsOpen`, asked by everything that must not talk to a closed port.
// One owner sets it (the port connection); the others hold a reference to that owner.

namespace quillon {

class PortState {
public:
    virtual ~PortState() = default;
    /// True between a successful open and the next close (or the loss of the device).
    virtual bool PortIsOpen() const = 0;
};

} // namespace quillon
