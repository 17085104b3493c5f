// A TCP client connection over IP packets handed to and from its program (tcp.h).
#include "pktdrv/tcp.h"

#include "pktdrv/ipbytes.h"

namespace {
constexpr uint8_t kFin = 0x01, kSyn = 0x02, kRst = 0x04, kPsh = 0x08, kAck = 0x10;

inline bool Before(uint32_t a, uint32_t b) { return (int32_t)(a - b) < 0; }
void Copy4(uint8_t* to, const uint8_t* from) {
  for (int i = 0; i < 4; ++i) to[i] = from[i];
}
bool Same4(const uint8_t* a, const uint8_t* b) {
  for (int i = 0; i < 4; ++i)
    if (a[i] != b[i]) return false;
  return true;
}

// The TCP checksum over the pseudo-header and the segment at `seg` (IP addresses from `ip`).
uint16_t TcpChecksum(const uint8_t* ip, const uint8_t* seg, uint16_t length) {
  uint32_t sum = (uint32_t)Get16(ip + 12) + Get16(ip + 14) + Get16(ip + 16) + Get16(ip + 18) + 6 + length;
  for (uint16_t i = 0; i + 1 < length; i += 2) sum += Get16(seg + i);
  if (length & 1) sum += (uint16_t)(seg[length - 1] << 8);
  while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
  return (uint16_t)~sum;
}

// The end of our data in sequence space (our FIN takes the number after it).
uint32_t DataEnd(const Tcp& t) { return t.iss + 1 + t.toSend; }

// Sends a segment from `seq` with `flags` and the `n` data bytes already at packet + 40.
bool Segment(Tcp& t, uint8_t flags, uint32_t seq, uint16_t n) {
  uint8_t* p = t.packet;
  const uint16_t options = flags & kSyn ? 4 : 0, length = (uint16_t)(40 + options + n);
  if (options) {
    for (uint16_t i = n; i--;) p[44 + i] = p[40 + i];
    p[40] = 2, p[41] = 4, Put16(p + 42, kTcpMss);
  }
  for (int i = 0; i < 20; ++i) p[i] = 0;
  p[0] = 0x45;
  Put16(p + 2, length);
  Put16(p + 4, ++t.ipId);
  p[6] = 0x40;  // don't fragment
  p[8] = 64;
  p[9] = 6;
  Copy4(p + 12, t.local);
  Copy4(p + 16, t.remote);
  Put16(p + 10, Checksum(p, 20));
  uint8_t* s = p + 20;
  Put16(s, t.localPort);
  Put16(s + 2, t.remotePort);
  Put32(s + 4, seq);
  Put32(s + 8, flags & kSyn && !(flags & kAck) ? 0 : t.rcvNxt);
  s[12] = (uint8_t)((20 + options) << 2);
  s[13] = flags;
  Put16(s + 14, kTcpWindow);
  Put16(s + 16, 0);
  Put16(s + 18, 0);
  Put16(s + 16, TcpChecksum(p, s, (uint16_t)(20 + options + n)));
  return t.host.send(p, length);
}

void Ack(Tcp& t) { Segment(t, kAck, t.sndNxt, 0); }

void End(Tcp& t, uint8_t state) { t.state = state; }

// Sends from sndNxt what the peer's window and our data allow, then the FIN.
void SendMore(Tcp& t, uint16_t now) {
  const uint16_t mss = t.peerMss < kTcpMss ? t.peerMss : kTcpMss;
  for (;;) {
    const uint32_t end = DataEnd(t), inFlight = t.sndNxt - t.sndUna;
    if (t.sndNxt == end + 1) return;  // the FIN is out
    // With nothing to send, the FIN waits for the peer's; after our data it follows at once.
    if (t.sndNxt == end && !t.toSend && !t.peerFin) return;
    // A window of 0 still lets one byte go when nothing is under way: the probe.
    uint32_t window = t.sndWnd ? t.sndWnd : (inFlight ? 0 : 1);
    // No more under way than kTcpFlight, however wide the peer's window: a driver sends each packet
    // whole before it returns, so a wide window's burst would outlast the time-out (and everything
    // would go twice) and its acknowledgements overflow the program's ring meanwhile.
    if (window > kTcpFlight) window = kTcpFlight;
    if (inFlight >= window) return;
    uint32_t n = end - t.sndNxt;
    if (n > window - inFlight) n = window - inFlight;
    if (n > mss) n = mss;
    uint8_t flags = kAck;
    if (n) {
      n = t.host.read(t.sndNxt - t.iss - 1, t.packet + 40, (uint16_t)n);
      if (!n) return End(t, kTcpFileFailed);
      flags |= kPsh;
    }
    if (t.sndNxt + n == end) flags |= kFin;
    if (t.sndNxt == t.sndUna) t.sentAt = now;
    Segment(t, flags, t.sndNxt, (uint16_t)n);
    t.sndNxt += n + (flags & kFin ? 1 : 0);
    if (Before(t.sndMax, t.sndNxt)) t.sndMax = t.sndNxt;
  }
}

// The peer's data of a segment, taken only in order (and its FIN), to the program; every segment
// with data or a FIN is acknowledged, so one out of order makes the peer send ours again.
void TakeData(Tcp& t, uint32_t seq, const uint8_t* data, uint16_t n, bool fin, uint16_t now) {
  if (!n && !fin) return;
  if (!t.peerFin && Before(seq, t.rcvNxt)) {  // the part we have already goes
    const uint32_t old = t.rcvNxt - seq;
    if (old > n) return Ack(t);
    data += old, n = (uint16_t)(n - old), seq = t.rcvNxt;
  }
  if (t.peerFin || seq != t.rcvNxt) return Ack(t);
  if (n) {
    if (!t.host.write(data, n)) return End(t, kTcpFileFailed);
    if (!t.received) t.firstData = now;
    t.lastData = now;
    t.received += n;
    t.rcvNxt += n;
  }
  if (fin) ++t.rcvNxt, t.peerFin = 1;
  Ack(t);
}
}  // namespace

void TcpOpen(Tcp& t, uint16_t now) {
  t.state = kTcpSynSent;
  t.sndUna = t.sndNxt = t.iss;
  t.peerMss = 536;
  t.rto = 18;
  t.tries = 1;
  t.sentAt = t.heardAt = now;
  Segment(t, kSyn, t.iss, 0);
  t.sndNxt = t.sndMax = t.iss + 1;
}

void TcpAbort(Tcp& t) {
  if (t.state == kTcpOpen || t.state == kTcpFileFailed) Segment(t, kRst | kAck, t.sndNxt, 0);
}

void TcpInput(Tcp& t, const uint8_t* ip, uint16_t length, uint16_t now) {
  if (t.state > kTcpOpen || length < 40 || (ip[0] >> 4) != 4 || ip[9] != 6) return;
  const uint16_t ihl = (uint16_t)((ip[0] & 15) * 4), total = Get16(ip + 2);
  if (ihl < 20 || total > length || total < ihl + 20 || (Get16(ip + 6) & 0x3FFF) ||
      !Same4(ip + 12, t.remote) || !Same4(ip + 16, t.local) || Checksum(ip, ihl))
    return;
  const uint8_t* s = ip + ihl;
  const uint16_t segLength = (uint16_t)(total - ihl), offset = (uint16_t)((s[12] >> 4) * 4);
  if (Get16(s) != t.remotePort || Get16(s + 2) != t.localPort || offset < 20 || offset > segLength ||
      TcpChecksum(ip, s, segLength))
    return;
  const uint8_t flags = s[13];
  const uint32_t seq = Get32(s + 4), ack = Get32(s + 8);
  const bool ackOk = flags & kAck && !Before(ack, t.sndUna) && !Before(t.sndMax, ack);
  if (t.state == kTcpSynSent) {
    if (flags & kRst) {
      if (ackOk && ack == t.iss + 1) End(t, kTcpRefused);
      return;
    }
    // An acknowledgement of anything but our SYN (the peer half-open from an old connection) is
    // reset, so that the peer drops it and answers our SYN when it comes again.
    if (flags & kAck && ack != t.iss + 1) {
      Segment(t, kRst, ack, 0);
      return;
    }
    if (!(flags & kSyn) || !ackOk) return;
    for (uint16_t i = 20; i + 1 < offset;) {  // the peer's largest segment
      const uint8_t kind = s[i];
      if (kind == 0) break;
      if (kind == 1) {
        ++i;
        continue;
      }
      if (kind == 2 && s[i + 1] == 4 && i + 4 <= offset && Get16(s + i + 2))  // 0: none at all
        t.peerMss = Get16(s + i + 2);
      if (s[i + 1] < 2) break;
      i = (uint16_t)(i + s[i + 1]);
    }
    t.rcvNxt = seq + 1;
    t.sndUna = ack;
    t.sndWnd = Get16(s + 14);
    t.state = kTcpOpen;
    t.tries = 0;
    t.heardAt = now;
    Ack(t);
    SendMore(t, now);
    return;
  }
  // Open: a reset within the window ends it; after the peer's FIN it only ends it sooner.
  const uint16_t n = (uint16_t)(segLength - offset);
  if (flags & kRst) {
    if (!Before(seq, t.rcvNxt) && Before(seq, t.rcvNxt + kTcpWindow + 1))
      End(t, t.peerFin ? kTcpDone : kTcpReset);
    return;
  }
  if (flags & kSyn) {  // the SYN again: our acknowledgement was lost
    Ack(t);
    return;
  }
  t.heardAt = now;
  if (ackOk) {
    if (ack != t.sndUna) t.sndUna = ack, t.tries = 0, t.rto = 18, t.sentAt = now;
    else if (!Get16(s + 14)) t.tries = 0;  // a zero window's probe answered: the peer is there
    if (Before(t.sndNxt, ack)) t.sndNxt = ack;  // acknowledged beyond a go-back: not sent again
    t.sndWnd = Get16(s + 14);
  }
  TakeData(t, seq, s + offset, n, flags & kFin, now);
  if (t.state != kTcpOpen) return;
  SendMore(t, now);
  if (t.peerFin && t.sndUna == DataEnd(t) + 1) End(t, kTcpDone);
}

void TcpPoll(Tcp& t, uint16_t now) {
  if (t.state > kTcpOpen) return;
  if (t.state == kTcpOpen && t.sndUna == t.sndNxt) {
    SendMore(t, now);
    if (t.sndUna == t.sndNxt && (uint16_t)(now - t.heardAt) > kTcpSilence) End(t, kTcpTimedOut);
    return;
  }
  if ((uint16_t)(now - t.sentAt) < t.rto) return;
  // The time-out: everything from the oldest unacknowledged byte again (the SYN, data, the FIN).
  if (t.tries >= kTcpTries) {
    // Our FIN unanswered once all the peer's data and FIN are in: nothing is lost.
    return End(t, t.peerFin && t.sndUna == DataEnd(t) ? kTcpDone : kTcpTimedOut);
  }
  ++t.tries;
  if (t.rto < 8 * 18) t.rto = (uint16_t)(t.rto * 2);
  t.sentAt = now;
  if (t.state == kTcpSynSent) {
    Segment(t, kSyn, t.iss, 0);
    return;
  }
  t.sndNxt = t.sndUna;
  SendMore(t, now);
}
