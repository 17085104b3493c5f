// A PC on the far side of the simulator's SLIP line, for tests and the benchmark: it logs in
// as a dialer would, then sends and receives IP packets, with compressed SLIP when asked.
#pragma once
#include <functional>

#include "sim/ipreass.h"
#include "sim/slipstrings.h"
#include "tests/sim/ippc.h"
#include "sim/simlog.h"
#include "tests/sim/standalone.h"

const uint32_t kPcIp = IpFromText("10.0.2.15");
const uint32_t kGatewayIp = IpFromText("10.0.2.2");

class SlipPc {
 public:
  SlipPc(Conn& line, bool cslip) : line_(line), cslip_(cslip) {}

  // Dials and logs in; the server's last line (the address line when the login was accepted).
  std::string LogIn(const std::string& user, const std::string& password) {
    line_.Send("atd1\r");
    line_.Until("CONNECT");
    line_.Send("\r");
    line_.Until("Usuario: ");
    line_.Send(user + "\r");
    line_.Until("paso: ");
    line_.Send(password + "\r");
    std::string reply = line_.Until(")? ... ");
    if (reply.find(")? ... ") == std::string::npos) return reply;
    line_.Send("slip\r");
    line_.Until("slip\r\n");   // the echo, and the line end before the address line
    return line_.Until("\r\n");
  }

  void Send(const std::string& packet) { line_.Send(SlipEncode(cslip_ ? VjCompress(tx_, packet) : packet)); }

  // The next packet for which `want` holds (others are counted and dropped), within `ms`.
  bool Receive(IpSeen* seen, const std::function<bool(const IpSeen&)>& want, int ms = 5000) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < end) {
      while (!frames_.empty()) {
        std::string frame = frames_.front();
        frames_.erase(frames_.begin());
        ++received_[static_cast<int>(VjFrameType(frame))];
        std::string packet;
        if (!VjUncompress(rx_, frame, &packet)) continue;
        // The server's fragments (of replies longer than its line's packets) made whole.
        std::string whole;
        std::vector<std::string> given;
        if (ReadIp(packet).ok && !fragments_.Add(packet, 0, &whole, &given)) continue;
        if (!whole.empty()) packet = whole;
        IpSeen s = ReadIp(packet);
        if (s.ok && want(s)) { *seen = s; return true; }
        ++ignored_;
      }
      for (unsigned char b : line_.Take(20)) {
        std::string frame;
        bool bad = false;
        if (SlipFeed(decoder_, b, &frame, &bad)) frames_.push_back(frame);
      }
    }
    return false;
  }

  int received(VjType t) const { return received_[static_cast<int>(t)]; }
  // Frames that held no whole IPv4 packet with a good header, or that were not wanted.
  int ignored() const { return ignored_; }

 private:
  Conn& line_;
  bool cslip_;
  VjCompressor tx_;
  VjDecompressor rx_;
  IpReassembler fragments_;
  SlipDecoder decoder_;
  std::vector<std::string> frames_;
  int received_[4] = {};
  int ignored_ = 0;
};

// A TCP connection of the SLIP PC, just enough for a handshake, data both ways and a close.
class PcTcp {
 public:
  PcTcp(SlipPc& pc, uint32_t dst, uint16_t sport, uint16_t dport, uint16_t mss = 940) : pc_(pc), mss_(mss) {
    t_.src = kPcIp;
    t_.dst = dst;
    t_.sport = sport;
    t_.dport = dport;
    t_.seq = 1000;
    t_.id = 500;
  }
  bool Connect() {
    t_.flags = kTcpSyn;
    t_.options = std::string("\x02\x04\0\0", 4);
    Put16(&t_.options, 2, mss_);
    Emit("");
    t_.options.clear();
    ++t_.seq;
    IpSeen s;
    if (!Next(&s) || s.flags != (kTcpSyn | kTcpAck) || s.ack != t_.seq) return false;
    t_.ack = s.seq + 1;
    t_.flags = kTcpAck;
    Emit("");
    return true;
  }
  // Sends `data`; true when the same bytes came back and were acknowledged.
  bool Echo(const std::string& data) {
    t_.flags = kTcpAck | kTcpPsh;
    Emit(data);
    t_.seq += static_cast<uint32_t>(data.size());
    std::string back;
    IpSeen s;
    while (back.size() < data.size()) {
      if (!Next(&s) || (s.flags & (kTcpRst | kTcpFin | kTcpSyn))) return false;
      if (s.seq == t_.ack) {
        back += s.data;
        t_.ack += static_cast<uint32_t>(s.data.size());
      }
    }
    t_.flags = kTcpAck;
    Emit("");
    return back == data;
  }
  // Closes; true when the far end closed too.
  bool Close() {
    t_.flags = kTcpAck | kTcpFin;
    Emit("");
    ++t_.seq;
    IpSeen s;
    while (Next(&s)) {
      if (s.flags & kTcpRst) return false;
      if (s.flags & kTcpFin) {
        t_.ack = s.seq + static_cast<uint32_t>(s.data.size()) + 1;
        t_.flags = kTcpAck;
        Emit("");
        return true;
      }
    }
    return false;
  }
  // Sends `up` in segments of the MSS, at most `upWindow` bytes unacknowledged, then a FIN (a
  // half-close: nothing more to send, still reading), and takes what the far end sends until
  // it closes, acknowledging every segment at once. What the far end has not acknowledged three
  // seconds after the last acknowledgement or sending is sent again, as a PC's TCP does.
  std::string SendHalfCloseAndReceive(const std::string& up, uint32_t upWindow) {
    const uint32_t start = t_.seq, finSeq = start + static_cast<uint32_t>(up.size());
    uint32_t acked = start, next = start;
    auto sentAt = std::chrono::steady_clock::now();
    auto sendMore = [&] {
      while (next <= finSeq && next - acked < upWindow) {
        t_.seq = next;
        const uint32_t length = std::min<uint32_t>(mss_, finSeq - next);
        t_.flags = length ? kTcpAck | kTcpPsh : kTcpAck | kTcpFin;
        Emit(up.substr(next - start, length));
        next += length ? length : 1;
        sentAt = std::chrono::steady_clock::now();
      }
      t_.seq = next;
    };
    sendMore();
    std::string got;
    IpSeen s;
    for (int quiet = 0; quiet < 10;) {
      if (!Next(&s, 500)) {
        ++quiet;
      } else {
        quiet = 0;
        if (s.flags & kTcpRst) break;
        if ((s.flags & kTcpAck) && static_cast<int32_t>(s.ack - acked) > 0) {
          acked = s.ack;
          sentAt = std::chrono::steady_clock::now();   // the resend timer starts again
        }
        bool fin = TakeAndAck(s, &got);
        if (fin && acked == finSeq + 1) break;
      }
      if (acked != finSeq + 1 && std::chrono::steady_clock::now() - sentAt > std::chrono::seconds(3)) {
        next = acked;
      }
      sendMore();
    }
    return got;
  }
  // The window the PC offers from now on.
  void SetWindow(uint16_t window) { t_.window = window; }
  // Takes what the far end sends until it closes, acknowledging every segment; the bytes, and
  // in `*firstData` when the first of them came.
  std::string ReceiveUntilClose(std::chrono::steady_clock::time_point* firstData) {
    std::string got;
    IpSeen s;
    while (Next(&s)) {
      if (s.flags & kTcpRst) break;
      if (got.empty() && s.seq == t_.ack && !s.data.empty()) *firstData = std::chrono::steady_clock::now();
      if (TakeAndAck(s, &got)) break;
    }
    return got;
  }

 private:
  // Adds the segment's data to `got` when it is the next in order, and acknowledges it; a FIN
  // right after what was taken is acknowledged too, and then the result is true.
  bool TakeAndAck(const IpSeen& s, std::string* got) {
    if (s.seq == t_.ack && !s.data.empty()) {
      *got += s.data;
      t_.ack += static_cast<uint32_t>(s.data.size());
    }
    bool fin = (s.flags & kTcpFin) && s.seq + s.data.size() == t_.ack;
    if (fin) ++t_.ack;
    t_.flags = kTcpAck;
    Emit("");
    return fin;
  }
  void Emit(const std::string& data) {
    t_.data = data;
    pc_.Send(TcpPacket(t_));
    ++t_.id;
  }
  bool Next(IpSeen* s, int ms = 5000) {
    return pc_.Receive(s, [this](const IpSeen& x) {
      return x.proto == kIpProtoTcp && x.transportChecksumOk && x.dport == t_.sport && x.sport == t_.dport;
    }, ms);
  }
  SlipPc& pc_;
  uint16_t mss_;
  TcpFields t_;
};
