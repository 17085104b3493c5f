// The IP side on libslirp, the user-mode network stack: SLIP and compressed SLIP from the PC,
// Ethernet towards libslirp (the bridge answers libslirp's ARP for the PC). libslirp's network
// is 10.0.2.0/24: the PC is 10.0.2.15, the gateway 10.0.2.2 (also this machine's loopback),
// the name server 10.0.2.3.
#pragma once
#include <poll.h>
#include <stdint.h>

#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "sim/ipreass.h"
#include "sim/ipside.h"
#include "sim/simlog.h"
#include "slip/vj.h"

struct Slirp;

class SlirpBridge : public IpSide {
 public:
  // kLoopback: only the gateway address, which is this machine's 127.0.0.1; no name server.
  // kNat: the whole network through libslirp's NAT.
  enum class Reach { kLoopback, kNat };

  // `clockNs` is the event loop's monotonic clock.
  SlirpBridge(Reach reach, SimLog& log, uint64_t (*clockNs)());
  ~SlirpBridge() override;
  SlirpBridge(const SlirpBridge&) = delete;
  SlirpBridge& operator=(const SlirpBridge&) = delete;

  std::string PcAddress() const override { return "10.0.2.15"; }
  void Begin(uint64_t now) override;
  void FromPC(const std::string& frame, bool damaged, uint64_t now) override;
  std::string TakeOutput(uint64_t lineBusyNs, uint64_t byteNs, size_t roomBytes) override;
  void End(uint64_t now, const std::string& why) override;

  // The event loop: adds libslirp's descriptors to `fds` and shortens `*timeoutMs` to its next
  // timer; after poll, `Dispatch` hands back what happened to the descriptors from `first` on.
  void AddPollFds(std::vector<pollfd>* fds, int* timeoutMs);
  void Dispatch(const std::vector<pollfd>& fds, size_t first, bool pollFailed);

  bool active() const { return slirp_ != nullptr; }

  // The host sockets (TCP connections, UDP flows, pings beyond this machine) a session may hold
  // at once; a packet that would open one more is refused and counted.
  static constexpr size_t kMaxSockets = 32;
  // A port of this machine that the simulator itself holds (its listening socket): no session
  // reaches it, nor any session's own sockets.
  static void HoldPort(uint8_t proto, uint16_t port);
  const IpReassembler& fragments() const { return fragments_; }

 private:
  struct Timer;
  static ssize_t SendPacket(const void* buf, size_t len, void* opaque);
  static void GuestError(const char* msg, void* opaque);
  static int64_t ClockGetNs(void* opaque);
  static void* TimerNew(void (*cb)(void*), void* cbOpaque, void* opaque);
  static void TimerFree(void* timer, void* opaque);
  static void TimerMod(void* timer, int64_t expireMs, void* opaque);
  static void RegisterPollFd(int fd, void* opaque);
  static void UnregisterPollFd(int fd, void* opaque);
  static void Notify(void*) {}
  static int AddPoll(int fd, int events, void* opaque);
  static int GetRevents(int idx, void* opaque);

  void ToSlirp(uint16_t ethertype, const std::string& payload);
  // Why this packet from the PC may not go to libslirp ("" it may): it is for a socket of the
  // simulator's own, or it would open a socket past the session's bound.
  std::string Refusal(const std::string& packet);
  bool ThisMachine(uint32_t address) const;
  void FromSlirp(const std::string& frame);
  void FlushArpReplies();

  Reach reach_;
  SimLog& log_;
  uint64_t (*clockNs_)();
  Slirp* slirp_ = nullptr;
  std::vector<std::unique_ptr<Timer>> timers_;
  std::vector<pollfd>* pollFds_ = nullptr;   // during AddPollFds and Dispatch
  size_t pollFirst_ = 0;
  std::vector<std::string> arpReplies_;      // answered after libslirp returns
  // Whole packets for the PC that the line has no room for yet, compressed only as they go to
  // it (a packet dropped here leaves the compressor's state as the PC's decompressor has it).
  std::deque<std::string> toPc_;
  size_t toPcBytes_ = 0;
  uint64_t byteNs_ = 0;   // the line's time per byte, as last told
  VjCompressor vjOut_;
  VjDecompressor vjIn_;
  IpReassembler fragments_;    // the PC's fragments, until their packets are whole
  bool compressOut_ = false;   // the PC has sent compressed or uncompressed TCP
  uint64_t packetsIn_ = 0, packetsOut_ = 0, dropped_ = 0, droppedToPc_ = 0;
  uint64_t refusedOwn_ = 0, refusedPastBound_ = 0;
  // The session's host sockets, by descriptor, with the PC's protocol and port that opened each
  // (0 and 0 when libslirp opened one of its own accord).
  struct Flow {
    uint8_t proto = 0;
    uint16_t pcPort = 0;
  };
  std::map<int, Flow> sockets_;
  Flow opening_;                 // the packet libslirp is being given
  std::vector<uint32_t> localAddresses_;   // this machine's own (for --ip nat)
  // Packets from the PC dropped that are logged one by one in a session.
  static constexpr uint64_t kDropsLogged = 100;
};
