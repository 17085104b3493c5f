#include "sim/slirpbridge.h"

#include <ifaddrs.h>
#include <slirp/libslirp.h>
#include <string.h>
#include <sys/socket.h>

#include <algorithm>
#include <set>

#include "sim/ipv4.h"
#include "sim/slipstrings.h"
#include "sim/tcpclamp.h"

namespace {
constexpr uint16_t kEtherIp = 0x0800, kEtherArp = 0x0806;
constexpr size_t kMtu = 1006;   // the SLIP packet size of RFC 1055's drivers
// What waits for the PC is what a terminal server's small buffer holds: two seconds of the line
// (without a trickle, whose line takes bytes as fast as they come, 64 KB); packets beyond it
// are dropped whole, as a router drops them, and TCP slows down.
constexpr uint64_t kQueueNs = 2000000000;
constexpr size_t kQueueBytesUnpaced = 65536;
// The next packet goes to the line while the one before still has this long to go, so that
// the line never idles between them.
constexpr uint64_t kFeedAheadNs = 100000000;
const char kPcMac[6] = {0x02, 0x00, 0x0a, 0x00, 0x02, 0x0f};
// libslirp's own hosts use 52:55 and their address.
const char kSlirpMac[6] = {0x52, 0x55, 0x0a, 0x00, 0x02, 0x02};
const uint32_t kPc = 0x0a00020f, kGateway = 0x0a000202, kNameServer = 0x0a000203;

std::string Mac(const char* m) { return std::string(m, 6); }

// The ports the program holds on this machine, by protocol: its listening socket(s) and every
// session's host sockets, learnt from their descriptors once bound.
class OwnPorts {
 public:
  static OwnPorts& Get() {
    static OwnPorts ports;
    return ports;
  }
  void Hold(uint8_t proto, uint16_t port) { held_.insert(Key(proto, port)); }
  void Add(int fd) {
    Remove(fd);
    byFd_[fd] = 0;
    unbound_.insert(fd);
  }
  void Remove(int fd) {
    auto it = byFd_.find(fd);
    if (it == byFd_.end()) return;
    if (it->second) held_.erase(held_.find(it->second));
    unbound_.erase(fd);
    byFd_.erase(it);
  }
  bool Holds(uint8_t proto, uint16_t port) {
    for (auto it = unbound_.begin(); it != unbound_.end();) {
      uint32_t key = Bound(*it);
      if (!key) { ++it; continue; }
      byFd_[*it] = key;
      held_.insert(key);
      it = unbound_.erase(it);
    }
    return held_.count(Key(proto, port)) != 0;
  }

 private:
  static uint32_t Key(uint8_t proto, uint16_t port) { return static_cast<uint32_t>(proto) << 16 | port; }
  // The descriptor's protocol and port, 0 while it has no port.
  static uint32_t Bound(int fd) {
    sockaddr_storage a{};
    socklen_t len = sizeof a;
    int type = 0;
    socklen_t tlen = sizeof type;
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0 || a.ss_family != AF_INET ||
        getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &tlen) != 0) {
      return 0;
    }
    uint16_t port = ntohs(reinterpret_cast<sockaddr_in*>(&a)->sin_port);
    uint8_t proto = type == SOCK_STREAM ? kIpProtoTcp : type == SOCK_DGRAM ? kIpProtoUdp : 0;
    return port && proto ? Key(proto, port) : 0;
  }
  std::multiset<uint32_t> held_;
  std::map<int, uint32_t> byFd_;
  std::set<int> unbound_;
};

std::string Address(uint32_t a) {
  std::string s(4, '\0');
  Put32(&s, 0, a);
  return s;
}

// An ARP packet for IPv4 over Ethernet.
std::string Arp(uint16_t op, const std::string& senderMac, uint32_t senderIp,
                const std::string& targetMac, uint32_t targetIp) {
  std::string a(8, '\0');
  Put16(&a, 0, 1);
  Put16(&a, 2, kEtherIp);
  a[4] = 6;
  a[5] = 4;
  Put16(&a, 6, op);
  return a + senderMac + Address(senderIp) + targetMac + Address(targetIp);
}
}  // namespace

struct SlirpBridge::Timer {
  void (*cb)(void*);
  void* opaque;
  int64_t expireMs = -1;
};

SlirpBridge::SlirpBridge(Reach reach, SimLog& log, uint64_t (*clockNs)())
    : reach_(reach), log_(log), clockNs_(clockNs) {}

SlirpBridge::~SlirpBridge() {
  if (slirp_) slirp_cleanup(slirp_);
}

void SlirpBridge::Begin(uint64_t now) {
  if (slirp_) End(now, "a new session");
  static const SlirpCb callbacks = [] {
    SlirpCb cb{};
    cb.send_packet = &SlirpBridge::SendPacket;
    cb.guest_error = &SlirpBridge::GuestError;
    cb.clock_get_ns = &SlirpBridge::ClockGetNs;
    cb.timer_new = &SlirpBridge::TimerNew;
    cb.timer_free = &SlirpBridge::TimerFree;
    cb.timer_mod = &SlirpBridge::TimerMod;
    cb.register_poll_fd = &SlirpBridge::RegisterPollFd;
    cb.unregister_poll_fd = &SlirpBridge::UnregisterPollFd;
    cb.notify = &SlirpBridge::Notify;
    return cb;
  }();
  static sockaddr_in loopback = [] {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return a;
  }();
  SlirpConfig cfg{};
  cfg.version = 4;
  cfg.restricted = 0;
  cfg.in_enabled = true;
  cfg.vnetwork.s_addr = htonl(0x0a000200);
  cfg.vnetmask.s_addr = htonl(0xffffff00);
  cfg.vhost.s_addr = htonl(kGateway);
  cfg.vdhcp_start.s_addr = htonl(kPc);
  cfg.vnameserver.s_addr = htonl(kNameServer);
  cfg.in6_enabled = false;
  cfg.if_mtu = kMtu;
  cfg.if_mru = kMtu;
  cfg.disable_dhcp = true;
  if (reach_ == Reach::kLoopback) {
    // Nothing leaves this machine: no name server, and every socket bound to 127.0.0.1 (the
    // bridge also lets only packets for the gateway through).
    cfg.disable_dns = true;
    cfg.outbound_addr = &loopback;
  }
  localAddresses_.clear();
  ifaddrs* list = nullptr;
  if (reach_ == Reach::kNat && getifaddrs(&list) == 0) {
    for (ifaddrs* i = list; i; i = i->ifa_next) {
      if (i->ifa_addr && i->ifa_addr->sa_family == AF_INET) {
        localAddresses_.push_back(ntohl(reinterpret_cast<sockaddr_in*>(i->ifa_addr)->sin_addr.s_addr));
      }
    }
    freeifaddrs(list);
  }
  sockets_.clear();
  opening_ = Flow();
  refusedOwn_ = refusedPastBound_ = 0;
  slirp_ = slirp_new(&cfg, &callbacks, this);
  vjOut_ = VjCompressor();
  vjIn_ = VjDecompressor();
  compressOut_ = false;
  fragments_.Clear();
  toPc_.clear();
  toPcBytes_ = 0;
  packetsIn_ = packetsOut_ = dropped_ = droppedToPc_ = 0;
  if (!slirp_) {
    log_.Line(now, "ip: libslirp did not start");
    return;
  }
  log_.Line(now, std::string("ip: session start, ") +
                     (reach_ == Reach::kLoopback ? "loopback only" : "whole network (NAT)") +
                     ", PC " + PcAddress() + ", gateway " + IpText(kGateway));
  // Tell libslirp where the PC is (a gratuitous ARP), so that its first packet goes out at once.
  ToSlirp(kEtherArp, Arp(1, Mac(kPcMac), kPc, std::string(6, '\0'), kPc));
  FlushArpReplies();
}

void SlirpBridge::End(uint64_t now, const std::string& why) {
  if (!slirp_) return;
  slirp_cleanup(slirp_);
  slirp_ = nullptr;
  for (const auto& socket : sockets_) OwnPorts::Get().Remove(socket.first);
  sockets_.clear();
  timers_.clear();
  arpReplies_.clear();
  fragments_.Clear();
  toPc_.clear();
  toPcBytes_ = 0;
  log_.Line(now, "ip: session end: " + why + " (" + std::to_string(packetsIn_) + " packets from the PC, " +
                     std::to_string(packetsOut_) + " to it, " + std::to_string(dropped_) + " dropped, " +
                     std::to_string(droppedToPc_) + " for the PC dropped at a full line, " +
                     std::to_string(refusedOwn_) + " for the simulator's own sockets refused, " +
                     std::to_string(refusedPastBound_) + " past the bound of " + std::to_string(kMaxSockets) +
                     " host sockets refused)");
}

void SlirpBridge::FromPC(const std::string& frame, bool damaged, uint64_t now) {
  // Only a login opens a session (Begin): a frame outside one is nobody's.
  if (!slirp_) return;
  auto drop = [&](const std::string& why) {
    // A PC that sends nothing but bad packets must not fill the disk: past the first few of a
    // session the drops are only counted, in the session-end line.
    if (++dropped_ <= kDropsLogged) log_.Line(now, "ip: dropped from the PC: " + why);
    if (dropped_ == kDropsLogged) log_.Line(now, "ip: further drops from the PC only counted, at the session end");
  };
  if (damaged) {
    vjIn_.Toss();
    return drop("a frame lost or broken on the line");
  }
  VjType type = VjFrameType(frame);
  std::string packet;
  if (!VjUncompress(vjIn_, frame, &packet)) return drop("compressed header not understood");
  if (type != VjType::kIp && !compressOut_) {
    compressOut_ = true;
    log_.Line(now, "ip: the PC compresses TCP headers; so does the server from now on");
  }
  if (packet.size() < 20 || (static_cast<uint8_t>(packet[0]) >> 4) != 4 || IpHeaderLength(packet) < 20) {
    return drop("not an IPv4 packet");
  }
  size_t total = Get16(packet, 2);
  if (total < IpHeaderLength(packet) || total > packet.size()) return drop("IP length past the frame");
  packet.resize(total);
  if (Get32(packet, 12) != kPc) return drop("source " + IpText(Get32(packet, 12)) + " is not the PC's");
  uint32_t dst = Get32(packet, 16);
  if (reach_ == Reach::kLoopback && dst != kGateway) {
    return drop("destination " + IpText(dst) + " (loopback only)");
  }
  ++packetsIn_;
  // libslirp's own reassembly crashes on fragments (even a lone one): it is given whole packets.
  std::string whole;
  std::vector<std::string> given;
  bool ready = fragments_.Add(packet, now, &whole, &given);
  for (const auto& why : given) drop(why);
  if (!ready) return;
  // On a paced line the PC's TCP window is held to three quarters of what the line's queue
  // holds, so that libslirp never sends more than the queue takes (see tcpclamp.h).
  if (byteNs_) ClampTcpWindow(&whole, static_cast<uint16_t>(std::min<uint64_t>(65535, kQueueNs / byteNs_ * 3 / 4)));
  const std::string refusal = Refusal(whole);
  if (!refusal.empty()) return drop(refusal);
  ToSlirp(kEtherIp, whole);
  opening_ = Flow();
  FlushArpReplies();
}

bool SlirpBridge::ThisMachine(uint32_t a) const {
  if (a == kGateway) return true;   // libslirp's name for this machine's loopback
  if (reach_ != Reach::kNat) return false;
  return a >> 24 == 127 || a == 0 || std::find(localAddresses_.begin(), localAddresses_.end(), a) != localAddresses_.end();
}

std::string SlirpBridge::Refusal(const std::string& packet) {
  const uint8_t proto = static_cast<uint8_t>(packet[9]);
  const size_t ihl = IpHeaderLength(packet);
  const uint32_t dst = Get32(packet, 16);
  bool opens = false;
  if ((proto == kIpProtoTcp || proto == kIpProtoUdp) && packet.size() >= ihl + 8) {
    const uint16_t sport = Get16(packet, ihl), dport = Get16(packet, ihl + 2);
    if (ThisMachine(dst) && OwnPorts::Get().Holds(proto, dport)) {
      ++refusedOwn_;
      return std::string(proto == kIpProtoTcp ? "TCP" : "UDP") + " to port " + std::to_string(dport) +
             ", the simulator's own";
    }
    if (proto == kIpProtoTcp) {
      const uint8_t flags = packet.size() >= ihl + 14 ? static_cast<uint8_t>(packet[ihl + 13]) : 0;
      opens = (flags & 0x02) && !(flags & 0x10);   // a SYN: libslirp opens a socket for it
    } else {
      opens = true;   // unless the PC's port has its socket already
      for (const auto& socket : sockets_) {
        if (socket.second.proto == kIpProtoUdp && socket.second.pcPort == sport) opens = false;
      }
    }
    opening_ = Flow{proto, sport};
  } else if (proto == kIpProtoIcmp) {
    opens = dst != kGateway && dst != kNameServer;   // a ping beyond libslirp's own hosts takes a socket
  }
  if (opens && sockets_.size() >= kMaxSockets) {
    ++refusedPastBound_;
    opening_ = Flow();
    return "a new flow past the session's bound of " + std::to_string(kMaxSockets) + " host sockets";
  }
  return "";
}

void SlirpBridge::HoldPort(uint8_t proto, uint16_t port) { OwnPorts::Get().Hold(proto, port); }

void SlirpBridge::RegisterPollFd(int fd, void* opaque) {
  auto* self = static_cast<SlirpBridge*>(opaque);
  self->sockets_[fd] = self->opening_;
  OwnPorts::Get().Add(fd);
}

void SlirpBridge::UnregisterPollFd(int fd, void* opaque) {
  auto* self = static_cast<SlirpBridge*>(opaque);
  self->sockets_.erase(fd);
  OwnPorts::Get().Remove(fd);
}

void SlirpBridge::ToSlirp(uint16_t ethertype, const std::string& payload) {
  std::string eth = Mac(kSlirpMac) + Mac(kPcMac) + "  " + payload;
  Put16(&eth, 12, ethertype);
  slirp_input(slirp_, reinterpret_cast<const uint8_t*>(eth.data()), static_cast<int>(eth.size()));
}

void SlirpBridge::FlushArpReplies() {
  while (slirp_ && !arpReplies_.empty()) {
    std::string reply = arpReplies_.front();
    arpReplies_.erase(arpReplies_.begin());
    ToSlirp(kEtherArp, reply);
  }
}

void SlirpBridge::FromSlirp(const std::string& eth) {
  if (eth.size() < 14) return;
  uint16_t type = Get16(eth, 12);
  std::string payload = eth.substr(14);
  if (type == kEtherArp) {
    // libslirp asks who has the PC's address: the PC's made-up hardware address.
    if (payload.size() >= 28 && Get16(payload, 6) == 1 && Get32(payload, 24) == kPc) {
      arpReplies_.push_back(Arp(2, Mac(kPcMac), kPc, payload.substr(8, 6), Get32(payload, 14)));
    }
    return;
  }
  if (type != kEtherIp || payload.size() < 20) return;
  const bool full = byteNs_ ? (toPcBytes_ + payload.size()) * byteNs_ > kQueueNs
                            : toPcBytes_ + payload.size() > kQueueBytesUnpaced;
  if (full && !toPc_.empty()) {
    ++droppedToPc_;
    return;
  }
  toPcBytes_ += payload.size();
  toPc_.push_back(std::move(payload));
}

std::string SlirpBridge::TakeOutput(uint64_t lineBusyNs, uint64_t byteNs, size_t roomBytes) {
  byteNs_ = byteNs;
  std::string out;
  while (!toPc_.empty() && lineBusyNs < kFeedAheadNs) {
    const std::string& packet = toPc_.front();
    // A packet goes only when its frame surely fits the line's buffer (SLIP at most doubles
    // it); else it waits here, where a full queue drops whole packets and counts them.
    if (out.size() + 2 * packet.size() + 2 > roomBytes) break;
    const std::string frame = SlipEncode(compressOut_ ? VjCompress(vjOut_, packet) : packet);
    lineBusyNs += frame.size() * byteNs;
    out += frame;
    ++packetsOut_;
    toPcBytes_ -= packet.size();
    toPc_.pop_front();
  }
  return out;
}

void SlirpBridge::AddPollFds(std::vector<pollfd>* fds, int* timeoutMs) {
  if (!slirp_) return;
  uint32_t t = *timeoutMs < 0 ? UINT32_MAX : static_cast<uint32_t>(*timeoutMs);
  pollFds_ = fds;
  slirp_pollfds_fill(slirp_, &t, &SlirpBridge::AddPoll, this);
  pollFds_ = nullptr;
  int64_t nowMs = static_cast<int64_t>(clockNs_() / 1000000);
  for (const auto& timer : timers_) {
    if (timer->expireMs < 0) continue;
    int64_t wait = timer->expireMs > nowMs ? timer->expireMs - nowMs : 0;
    if (wait < t) t = static_cast<uint32_t>(wait);
  }
  *timeoutMs = t == UINT32_MAX ? -1 : static_cast<int>(t);
}

void SlirpBridge::Dispatch(const std::vector<pollfd>& fds, size_t first, bool pollFailed) {
  if (!slirp_) return;
  pollFds_ = const_cast<std::vector<pollfd>*>(&fds);
  pollFirst_ = first;
  slirp_pollfds_poll(slirp_, pollFailed ? 1 : 0, &SlirpBridge::GetRevents, this);
  pollFds_ = nullptr;
  int64_t nowMs = static_cast<int64_t>(clockNs_() / 1000000);
  // A timer's callback may free or add timers: fire the due ones that still exist.
  std::vector<Timer*> due;
  for (const auto& timer : timers_) {
    if (timer->expireMs >= 0 && timer->expireMs <= nowMs) due.push_back(timer.get());
  }
  for (Timer* timer : due) {
    bool alive = false;
    for (const auto& t : timers_) alive = alive || t.get() == timer;
    if (!slirp_ || !alive) continue;
    timer->expireMs = -1;
    timer->cb(timer->opaque);
  }
  FlushArpReplies();
}

ssize_t SlirpBridge::SendPacket(const void* buf, size_t len, void* opaque) {
  static_cast<SlirpBridge*>(opaque)->FromSlirp(std::string(static_cast<const char*>(buf), len));
  return static_cast<ssize_t>(len);
}

void SlirpBridge::GuestError(const char* msg, void* opaque) {
  auto* self = static_cast<SlirpBridge*>(opaque);
  self->log_.Line(self->clockNs_(), std::string("ip: libslirp: ") + msg);
}

int64_t SlirpBridge::ClockGetNs(void* opaque) {
  return static_cast<int64_t>(static_cast<SlirpBridge*>(opaque)->clockNs_());
}

void* SlirpBridge::TimerNew(void (*cb)(void*), void* cbOpaque, void* opaque) {
  auto* self = static_cast<SlirpBridge*>(opaque);
  self->timers_.push_back(std::unique_ptr<Timer>(new Timer{cb, cbOpaque}));
  return self->timers_.back().get();
}

void SlirpBridge::TimerFree(void* timer, void* opaque) {
  auto& timers = static_cast<SlirpBridge*>(opaque)->timers_;
  for (size_t i = 0; i < timers.size(); ++i) {
    if (timers[i].get() == timer) { timers.erase(timers.begin() + static_cast<long>(i)); return; }
  }
}

void SlirpBridge::TimerMod(void* timer, int64_t expireMs, void*) {
  static_cast<Timer*>(timer)->expireMs = expireMs;
}

int SlirpBridge::AddPoll(int fd, int events, void* opaque) {
  auto* self = static_cast<SlirpBridge*>(opaque);
  short e = 0;
  if (events & SLIRP_POLL_IN) e |= POLLIN;
  if (events & SLIRP_POLL_OUT) e |= POLLOUT;
  if (events & SLIRP_POLL_PRI) e |= POLLPRI;
  self->pollFds_->push_back(pollfd{fd, e, 0});
  return static_cast<int>(self->pollFds_->size() - 1);
}

int SlirpBridge::GetRevents(int idx, void* opaque) {
  auto* self = static_cast<SlirpBridge*>(opaque);
  if (idx < static_cast<int>(self->pollFirst_) || static_cast<size_t>(idx) >= self->pollFds_->size()) return 0;
  short r = (*self->pollFds_)[static_cast<size_t>(idx)].revents;
  int out = 0;
  if (r & POLLIN) out |= SLIRP_POLL_IN;
  if (r & POLLOUT) out |= SLIRP_POLL_OUT;
  if (r & POLLPRI) out |= SLIRP_POLL_PRI;
  if (r & POLLERR) out |= SLIRP_POLL_ERR;
  if (r & POLLHUP) out |= SLIRP_POLL_HUP;
  return out;
}
