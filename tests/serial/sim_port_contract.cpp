// The SerialComm contract, run against the simulated port with a scripted far end.
#include "PortContract.h"

using namespace quillon;
using namespace quillon::test;

int main(int argc, char **argv)
{
    return RunPortContract(argc, argv, [] { return std::make_unique<PeerFixture<SimSerialComm>>(); });
}
