// The SerialComm contract, run against the routed port leading to the simulated module.
#include "PortContract.h"

using namespace quillon;
using namespace quillon::test;

int main(int argc, char **argv)
{
    return RunPortContract(argc, argv, [] {
        return std::make_unique<PeerFixture<RoutedSerialComm>>(
            [](int port) { return PortTargetFromValue(port, "simulator"); });
    });
}
