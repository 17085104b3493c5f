// The ports as the host programs wire them from the environment (ZARNPC_COM1..4), and the
// peers' end with the program.
#include <stdlib.h>

#include "machine/host/board/hardware.h"
#include "machine/host/host.h"
#include "machine/host/board/hostcore.h"
#include "machine/host/peers/wiring.h"

namespace {

std::unique_ptr<SerialPeer> owned[pcmodel::kPorts];

// "tcp:HOST:PORT" split at its last colon.
bool ParseTcp(const std::string& rest, std::string* host, uint16_t* port) {
  size_t colon = rest.rfind(':');
  if (colon == std::string::npos || colon == 0) return false;
  char* end = nullptr;
  long n = strtol(rest.c_str() + colon + 1, &end, 10);
  if (*end != '\0' || n < 1 || n > 65535) return false;
  *host = rest.substr(0, colon);
  if (host->size() > 2 && host->front() == '[' && host->back() == ']') *host = host->substr(1, host->size() - 2);
  *port = uint16_t(n);
  return true;
}

}  // namespace

std::unique_ptr<SerialPeer> MakePeerFromSetting(int port, const std::string& setting) {
  if (setting.empty() || setting == "sim") {
    const char* scenario = getenv("ZARNPC_SIM");
    std::vector<std::string> faults;
    auto peer = MakeSimulatorPeer(port, scenario ? scenario : "", &faults);
    for (const std::string& fault : faults) HostFault("simulator: " + fault);  // said once for all ports
    return peer;
  }
  if (setting == "none") return MakeNonePeer();
  std::string why;
  if (setting.compare(0, 4, "tcp:") == 0) {
    std::string host;
    uint16_t tcpPort;
    if (!ParseTcp(setting.substr(4), &host, &tcpPort)) {
      HostFault("COM" + std::to_string(port) + ": bad setting \"" + setting + "\" (tcp:HOST:PORT)");
      return MakeNonePeer();
    }
    auto peer = MakeTcpPeer(host, tcpPort, &why);
    if (!why.empty()) HostFault("COM" + std::to_string(port) + ": can't connect to " + setting.substr(4) + ": " + why);
    return peer;
  }
  auto peer = MakeDevicePeer(setting, &why);
  if (!peer) {
    HostFault("COM" + std::to_string(port) + ": can't open " + setting + ": " + why);
    return MakeNonePeer();
  }
  return peer;
}

void HostWirePortsFromEnvironment() {
  for (int port = 1; port <= pcmodel::kPorts; ++port) {
    std::string name = "ZARNPC_COM" + std::to_string(port);
    const char* setting = getenv(name.c_str());
    HostAttachPeer(port, nullptr);
    owned[port - 1] = MakePeerFromSetting(port, setting ? setting : "sim");
    HostAttachPeer(port, owned[port - 1].get());
  }
}

void HostClosePorts() {
  // A real 8250 goes on shifting out what it holds after the program has ended: machine time
  // runs on until every transmitter is empty (at most two character times of its port).
  uint64_t until = HostNow();
  for (int port = 1; port <= pcmodel::kPorts; ++port) {
    const pcmodel::Uart& u = pcmodel::ComUart(port);
    if (!u.txBusy || u.stuck) continue;
    const uint64_t latest = HostNow() + 2 * pcmodel::UartCharacterNs(u);
    const uint64_t done = u.txDoneAt < latest ? u.txDoneAt : latest;
    if (done > until) until = done;
  }
  if (until > HostNow()) HostAdvance(until - HostNow());
  for (int port = 1; port <= pcmodel::kPorts; ++port) {
    if (SerialPeer* peer = pcmodel::ComUart(port).peer) peer->Close(HostNow());
  }
}
