// The peer of a port with nothing on it.
#include "machine/host/peers/wiring.h"

namespace {

class NonePeer : public SerialPeer {
 public:
  void FromPC(uint8_t, uint64_t) override {}
  void ControlLines(bool, bool, bool, uint64_t) override {}
  bool ToPC(uint8_t*, uint8_t*, uint64_t) override { return false; }
  uint8_t ModemStatus(uint64_t) override { return 0; }
  uint64_t NextAdvanceAt(uint64_t) override { return UINT64_MAX; }
  uint64_t QuietUntil(uint64_t) override { return UINT64_MAX; }
};

}  // namespace

std::unique_ptr<SerialPeer> MakeNonePeer() { return std::make_unique<NonePeer>(); }
