// PKTPING.COM PC GATEWAY [COUNT] [size=N] [flood]: ICMP echoes from address PC to GATEWAY
// through the packet driver found by its signature (software interrupts 60h to 80h), with nothing
// but its calls: a SLIP driver takes IP packets as they are, an Ethernet one (class 1) gets the
// gateway's address asked for with ARP first. Shows each reply and a summary; `size` is each
// packet's IP length (28 to 1006), `flood` keeps two echoes under way and shows only the summary,
// with the bytes per second each way. Ctrl-Break stops it.
// Exit code 0: every echo answered (or /?, the usage); 1: some were not (or stopped); 2: no
// driver, or a wrong tail.
#include "pktdrv/client.h"
#include "pktdrv/ipbytes.h"

using namespace pktapi;

extern "C" const char kProgramName[] = "PKTPING";

uint16_t Ticks() { return FarPeekW(0x40, 0x6C); }

namespace {
constexpr uint16_t kIdent = 0x5A52;
const char kData[] = "zarndial ping through the packet driver";
constexpr uint16_t kDataLen = sizeof kData - 1;

uint16_t dataLen = kDataLen;

// The text `s` differs from `word` (in its first `n` characters, all of it without n).
bool Different(const char* s, const char* word, uint8_t n = 0xFF) {
  for (uint8_t i = 0; i < n; ++i, ++s, ++word) {
    if (*s != *word) return true;
    if (!*s) return false;
  }
  return false;
}
// The echoes' data: a text, then every byte value in turn (SLIP's END and ESC among them).
uint8_t Payload(uint16_t i) { return i < kDataLen ? (uint8_t)kData[i] : (uint8_t)i; }

uint16_t EchoRequest(uint16_t seq) {
  const uint16_t link = cls == kClassEthernet ? 14 : 0;
  if (link) {
    Copy(frame, gatewayMac, 6);
    Copy(frame + 6, pcMac, 6);
    Put16(frame + 12, 0x0800);
  }
  uint8_t* p = frame + link;
  const uint16_t len = 20 + 8 + dataLen;
  for (uint16_t i = 0; i < len; ++i) p[i] = 0;
  p[0] = 0x45;
  Put16(p + 2, len);
  Put16(p + 4, seq);
  p[8] = 64;
  p[9] = 1;
  Copy(p + 12, pc, 4);
  Copy(p + 16, gateway, 4);
  Put16(p + 10, Checksum(p, 20));
  uint8_t* icmp = p + 20;
  icmp[0] = 8;
  Put16(icmp + 4, kIdent);
  Put16(icmp + 6, seq);
  for (uint16_t i = 0; i < dataLen; ++i) icmp[8 + i] = Payload(i);
  Put16(icmp + 2, Checksum(icmp, 8 + dataLen));
  return (uint16_t)(link + len);
}

// A reply to one of our echoes, checked whole: its sequence number, or 0.
uint16_t ReplyTo(const uint8_t* r, uint16_t n) {
  if (n < 28 || (r[0] >> 4) != 4 || r[9] != 1) return 0;
  const uint16_t ihl = (uint16_t)((r[0] & 15) * 4), total = Get16(r + 2);
  if (total > n || total != ihl + 8 + dataLen || r[ihl] != 0 || Get16(r + ihl + 4) != kIdent ||
      !Same(r + 12, gateway, 4) || !Same(r + 16, pc, 4) || Checksum(r, ihl) != 0 ||
      Checksum(r + ihl, (uint16_t)(total - ihl)) != 0)
    return 0;
  for (uint16_t i = 0; i < dataLen; ++i)
    if (r[ihl + 8 + i] != Payload(i)) return 0;
  return Get16(r + ihl + 6);
}

// Two echoes under way at a time, each answered or given up after 2 s without a reply; then the
// summary with the bytes per second each way.
void Flood(uint16_t count, uint16_t* sent, uint16_t* received) {
  const uint16_t start = Ticks();
  uint16_t next = 1, waiting = 0, progress = start;
  while (!broken && (next <= count || waiting)) {
    if (waiting < 2 && next <= count) {
      if (SendFrame(frame, EchoRequest(next))) ++*sent, ++waiting;
      ++next;
      progress = Ticks();
      continue;
    }
    uint16_t len, type;
    if (const uint8_t* r = Receive(Ticks(), 1, &len, &type)) {
      const uint16_t seq = type == 0x0800 ? ReplyTo(r, len) : 0;
      Done();
      if (seq && seq < next) ++*received, --waiting, progress = Ticks();
    } else if ((uint16_t)(Ticks() - progress) > 36) {
      waiting = 0;
      progress = Ticks();
    }
  }
  const uint32_t ms = (uint32_t)(uint16_t)(Ticks() - start) * 55;
  const uint32_t bytes = (uint32_t)*received * (dataLen + 28);
  out.Str("PKTPING: flood of "), out.Dec(dataLen + 28), out.Str("-byte echoes: "), out.Dec(bytes);
  out.Str(" bytes each way in "), out.Dec(ms), out.Str(" ms, ");
  out.Dec(ms ? bytes * 1000 / ms : 0), out.Str(" bytes/s\r\n");
}

// What the command line asks for.
struct Request {
  uint16_t count, size;
  bool flood;
};
constexpr uint8_t kGoOn = 0xFF;  // a step's result when the program goes on

// The command line: PC and GATEWAY into `pc` and `gateway`, the rest into *q. Gives kGoOn, or
// the exit code after the usage (0 for /?).
uint8_t ReadCommandLine(Request* q) {
  char tail[128];
  const char* word[6];
  const uint8_t n = PspCommandTail((uint8_t*)tail);
  uint8_t words = 0, m = 0;
  bool in = false;
  for (uint8_t i = 0; i < n; ++i) {
    const char c = tail[i];
    if (c == ' ' || c == '\t') {
      if (in) tail[m++] = 0;
      in = false;
      continue;
    }
    if (!in && words < 6) word[words++] = tail + m;
    in = true;
    tail[m++] = c;
  }
  tail[m] = 0;
  uint16_t count = 4, size = 20 + 8 + kDataLen;
  bool flood = false, wrong = words < 2 || !ParseIp(word[0], pc) || !ParseIp(word[1], gateway);
  for (uint8_t w = 2; w < words && !wrong; ++w) {
    const char* s = word[w];
    uint16_t* number = &count;
    if (s[0] == 'f' && !Different(s, "flood")) {
      flood = true;
      continue;
    }
    if (!Different(s, "size=", 5)) number = &size, s += 5;
    else if (w != 2) wrong = true;
    uint32_t v = 0;
    for (; *s >= '0' && *s <= '9' && v < 100000; ++s) v = v * 10 + (uint32_t)(*s - '0');
    wrong = wrong || *s || v > 0xFFFF;
    *number = (uint16_t)v;
  }
  const bool help = words == 1 && !Different(word[0], "/?");
  if (help || wrong || !count || count > 10000 || size < 28 || size > 1006) {
    out.Str("usage: PKTPING PC GATEWAY [COUNT] [size=N] [flood]\r\n"
            "  ICMP echoes from address PC to GATEWAY through the packet driver: COUNT of\r\n"
            "  them (4 without it), each N bytes of IP (28 to 1006); flood: two at a time,\r\n"
            "  only the summary. Ctrl-Break stops.\r\n");
    out.Show();
    return help ? 0 : 2;
  }
  q->count = count, q->size = size, q->flood = flood;
  return kGoOn;
}

// The first packet driver at 60h to 80h into `vector` and its class into `cls`, and its handles
// for IP (and ARP on Ethernet). Gives kGoOn, or exit code 2 after saying why not.
uint8_t OpenDriver() {
  for (uint16_t v = kFirstVector; v <= kLastVector && !vector; ++v)
    if (IsPacketDriver(DosGetVector((uint8_t)v))) vector = (uint8_t)v;
  if (!vector) {
    out.Str("PKTPING: no packet driver found (software interrupts 60h to 80h)\r\n");
    out.Show();
    return 2;
  }
  PktRegs info = {};
  info.ax = kDriverInfo << 8 | 0xFF;
  PktCall(vector, info);
  cls = (uint8_t)(info.cx >> 8);
  out.Str("PKTPING: packet driver at 0x"), out.Hex(vector, 2), out.Str(", class "), out.Dec(cls);
  if (cls != kClassEthernet && cls != kClassSlip) {
    out.Str(": neither Ethernet nor SLIP\r\n");
    out.Show();
    return 2;
  }
  if (!Access(cls == kClassEthernet ? 0x0800 : 0, &ipHandle) || (cls == kClassEthernet && !Access(0x0806, &arpHandle))) {
    out.Str(": it gives no handle\r\n");
    out.Show();
    if (ipHandle) Release(ipHandle);
    return 2;
  }
  return kGoOn;
}

// On Ethernet, the PC's address from the driver and the gateway's by ARP, each shown; false when
// no ARP answer came (said in `out`, not yet shown).
bool LinkAddresses() {
  if (cls == kClassEthernet) {
    PktRegs a = {};
    a.ax = kGetAddress << 8, a.bx = ipHandle, a.cx = 6, a.es = CodeSegment(), a.di = (uint16_t)(uintptr_t)pcMac;
    PktCall(vector, a);
    out.Str(", address ");
    for (int i = 0; i < 6; ++i) i ? out.Char(':') : (void)0, out.Hex(pcMac[i], 2);
  }
  out.Str("\r\n");
  out.Show();
  if (cls == kClassEthernet && !AskGatewayAddress(true)) {
    out.Str("PKTPING: no ARP answer for "), Ip(gateway), out.Str("\r\n");
    return false;
  }
  if (cls == kClassEthernet) {
    out.Str("PKTPING: "), Ip(gateway), out.Str(" is at ");
    for (int i = 0; i < 6; ++i) i ? out.Char(':') : (void)0, out.Hex(gatewayMac[i], 2);
    out.Str("\r\n");
    out.Show();
  }
  return true;
}

// `count` echoes one after another, each reply (or its absence) shown.
void Pings(uint16_t count, uint16_t* sent, uint16_t* received) {
  for (uint16_t seq = 1; seq <= count && !broken; ++seq) {
    Drain();
    const uint16_t since = Ticks();
    if (!SendFrame(frame, EchoRequest(seq))) {
      out.Str("PKTPING: the driver could not send echo "), out.Dec(seq), out.Str("\r\n");
      out.Show();
      continue;
    }
    ++*sent;
    bool answered = false;
    uint16_t len, type;
    while (const uint8_t* r = Receive(since, 37, &len, &type)) {
      if (type == 0x0800 && ReplyTo(r, len) == seq) {
        answered = true;
        ++*received;
        out.Str("Reply from "), Ip(r + 12), out.Str(": seq "), out.Dec(seq), out.Str(", ");
        out.Dec(Get16(r + 2)), out.Str(" bytes, ttl "), out.Dec(r[8]), out.Str(", time ");
        out.Dec((uint32_t)(uint16_t)(Ticks() - since) * 55), out.Str(" ms\r\n");
        out.Show();
        Done();
        break;
      }
      Done();
    }
    if (!answered && !broken) {
      out.Str("Echo "), out.Dec(seq), out.Str(": no reply\r\n");
      out.Show();
    }
  }
}

}  // namespace

extern "C" uint8_t ProgramMain() {
  Request q;
  uint8_t code = ReadCommandLine(&q);
  if (code != kGoOn || (code = OpenDriver()) != kGoOn) return code;
  // Ctrl-Break and Ctrl-C only stop the pinging: the handles are given back before the end.
  CatchBreak();
  code = 1;
  if (LinkAddresses()) {
    dataLen = (uint16_t)(q.size - 28);
    uint16_t sent = 0, received = 0;
    if (q.flood) Flood(q.count, &sent, &received);
    else Pings(q.count, &sent, &received);
    if (broken) out.Str("PKTPING: stopped\r\n");
    out.Str("PKTPING: "), out.Dec(sent), out.Str(" sent, "), out.Dec(received), out.Str(" received\r\n");
    code = !broken && sent == q.count && received == q.count ? 0 : 1;
  }
  out.Show();
  Close();
  return code;
}
