// PKTPING.COM PC GATEWAY [COUNT] [size=N] [flood]: ICMP echoes from address PC to GATEWAY
// through the packet driver found by its signature (software interrupts 60h to 80h), with nothing
// but its calls: a SLIP driver takes IP packets as they are, an Ethernet one (class 1) gets the
// gateway's address asked for with ARP first. Shows each reply and a summary; `size` is each
// packet's IP length (28 to 1006), `flood` keeps two echoes under way and shows only the summary,
// with the bytes per second each way. Ctrl-Break stops it.
// Exit code 0: every echo answered (or /?, the usage); 1: some were not (or stopped); 2: no
// driver, or a wrong tail.
#include "pktdrv/dos.h"
#include "pktdrv/ipbytes.h"
#include "pktdrv/pktapi.h"

using namespace pktapi;

constexpr uint16_t kSlots = 4, kSlotBytes = 1100;
extern "C" {
void PingReceiver();
void PingBreak();
volatile uint8_t rxFull[kSlots], pingBroken;
volatile uint16_t rxLength[kSlots];
uint8_t rxIn, rxOut;
uint8_t rxBuffers[kSlots * kSlotBytes];
}

// The receiver: a ring of four buffers, filled in turn (ES:DI = 0:0 refuses a packet while the
// next one is still full).
asm(R"(
    .text
    .code16
PingReceiver:
    pushw %bx
    movzbw %cs:rxIn, %bx
    testw %ax, %ax
    jnz 2f
    cmpb $0, %cs:rxFull(%bx)
    jne 1f
    cmpw $1100, %cx
    ja 1f
    imulw $1100, %bx, %di
    addw $rxBuffers, %di
    pushw %cs
    popw %es
    popw %bx
    lret
1:  xorw %di, %di
    movw %di, %es
    popw %bx
    lret
2:  movb $1, %cs:rxFull(%bx)
    shlw $1, %bx
    movw %cx, %cs:rxLength(%bx)
    shrw $1, %bx
    incw %bx
    andw $3, %bx
    movb %bl, %cs:rxIn
    popw %bx
    lret
PingBreak:
    movb $1, %cs:pingBroken
    iret
    .code16gcc
)");

extern "C" const char kProgramName[] = "PKTPING";

namespace {
Text out;
constexpr uint16_t kIdent = 0x5A52;
const char kData[] = "zarndial ping through the packet driver";
constexpr uint16_t kDataLen = sizeof kData - 1;

uint8_t vector, cls;
uint8_t pc[4], gateway[4], pcMac[6], gatewayMac[6];
uint16_t ipHandle, arpHandle;
uint8_t frame[14 + 1006];
uint16_t dataLen = kDataLen;

// The oldest packet received is done with.
void Done() {
  rxFull[rxOut] = 0;
  rxOut = (uint8_t)((rxOut + 1) & (kSlots - 1));
}
void Drain() {
  while (rxFull[rxOut]) Done();
}

void Copy(uint8_t* to, const uint8_t* from, uint16_t n) {
  for (uint16_t i = 0; i < n; ++i) to[i] = from[i];
}
// The text `s` differs from `word` (in its first `n` characters, all of it without n).
bool Different(const char* s, const char* word, uint8_t n = 0xFF) {
  for (uint8_t i = 0; i < n; ++i, ++s, ++word) {
    if (*s != *word) return true;
    if (!*s) return false;
  }
  return false;
}
bool Same(const uint8_t* a, const uint8_t* b, uint16_t n) {
  for (uint16_t i = 0; i < n; ++i)
    if (a[i] != b[i]) return false;
  return true;
}
void Ip(const uint8_t* a) {
  for (int i = 0; i < 4; ++i) {
    if (i) out.Char('.');
    out.Dec(a[i]);
  }
}
uint16_t Ticks() { return FarPeekW(0x40, 0x6C); }
bool KeyWaiting() {
  uint8_t none;
  asm volatile("movb $1, %%ah\n\tint $0x16\n\tsetz %0" : "=qm"(none) : : "eax", "cc");
  return !none;
}
void ReadKey() { asm volatile("xorb %%ah, %%ah\n\tint $0x16" : : : "eax", "cc"); }

bool Access(uint16_t type, uint16_t* handle) {
  static uint8_t t[2];
  Put16(t, type);
  PktRegs r = {};
  r.ax = (uint16_t)(kAccessType << 8 | cls), r.bx = kAnyType, r.cx = type ? 2 : 0;
  r.ds = CodeSegment(), r.si = (uint16_t)(uintptr_t)t;
  r.es = CodeSegment(), r.di = (uint16_t)(uintptr_t)PingReceiver;
  if (!PktCall(vector, r)) return false;
  *handle = r.ax;
  return true;
}

void Release(uint16_t handle) {
  PktRegs r = {};
  r.ax = kReleaseType << 8, r.bx = handle;
  PktCall(vector, r);
}

bool Send(const uint8_t* p, uint16_t n) {
  PktRegs r = {};
  r.ax = kSendPkt << 8, r.cx = n, r.ds = CodeSegment(), r.si = (uint16_t)(uintptr_t)p;
  return PktCall(vector, r);
}

// The next packet received within `ticks` clock ticks: its bytes after the link header (Ethernet
// type in *type), or nullptr. DOS is asked about the keyboard meanwhile, so that Ctrl-Break comes.
const uint8_t* Receive(uint16_t since, uint16_t ticks, uint16_t* length, uint16_t* type) {
  while (!pingBroken && (uint16_t)(Ticks() - since) < ticks) {
    asm volatile("int $0x21" : : "a"((uint16_t)0x0B00) : "cc", "memory");
    if (!rxFull[rxOut]) continue;
    const uint8_t* p = rxBuffers + rxOut * kSlotBytes;
    *length = rxLength[rxOut];
    *type = 0x0800;
    if (cls != kClassEthernet) return p;
    if (*length < 14) {
      Done();
      continue;
    }
    *type = Get16(p + 12);
    *length = (uint16_t)(*length - 14);
    return p + 14;
  }
  return nullptr;
}

// The gateway's Ethernet address, asked for with ARP (three tries).
bool AskGatewayAddress() {
  uint8_t* f = frame;
  for (int i = 0; i < 6; ++i) f[i] = 0xFF;
  Copy(f + 6, pcMac, 6);
  Put16(f + 12, 0x0806);
  static const uint8_t kRequest[8] = {0x00, 0x01, 0x08, 0x00, 6, 4, 0x00, 0x01};
  Copy(f + 14, kRequest, 8);
  Copy(f + 22, pcMac, 6);
  Copy(f + 28, pc, 4);
  for (int i = 0; i < 6; ++i) f[32 + i] = 0;
  Copy(f + 38, gateway, 4);
  for (int attempt = 0; attempt < 3 && !pingBroken; ++attempt) {
    Drain();
    if (!Send(f, 42)) return false;
    const uint16_t since = Ticks();
    uint16_t n, type;
    while (const uint8_t* a = Receive(since, 19, &n, &type)) {
      if (type == 0x0806 && n >= 28 && Get16(a + 6) == 2 && Same(a + 14, gateway, 4)) {
        Copy(gatewayMac, a + 8, 6);
        Done();
        return true;
      }
      Done();
    }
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
  while (!pingBroken && (next <= count || waiting)) {
    if (waiting < 2 && next <= count) {
      if (Send(frame, EchoRequest(next))) ++*sent, ++waiting;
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
  if (cls == kClassEthernet && !AskGatewayAddress()) {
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
  for (uint16_t seq = 1; seq <= count && !pingBroken; ++seq) {
    Drain();
    const uint16_t since = Ticks();
    if (!Send(frame, EchoRequest(seq))) {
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
    if (!answered && !pingBroken) {
      out.Str("Echo "), out.Dec(seq), out.Str(": no reply\r\n");
      out.Show();
    }
  }
}

// The handles given back and the break vectors put back.
void Close(uint32_t oldBreak, uint32_t oldCtrlC) {
  Release(ipHandle);
  if (cls == kClassEthernet) Release(arpHandle);
  DosSetVector(0x1B, oldBreak);
  DosSetVector(0x23, oldCtrlC);
  // What the BIOS leaves of a Ctrl-Break, which DOS would take as a break of its own at the end
  // (a batch file asked to stop): the 0000 key, and bit 7 of its break flag at 0040:0071.
  if (pingBroken) {
    while (KeyWaiting()) ReadKey();
    FarPokeB(0x40, 0x71, FarPeekB(0x40, 0x71) & 0x7F);
  }
}
}  // namespace

extern "C" uint8_t ProgramMain() {
  Request q;
  uint8_t code = ReadCommandLine(&q);
  if (code != kGoOn || (code = OpenDriver()) != kGoOn) return code;
  // Ctrl-Break (the BIOS's 1Bh) and DOS's Ctrl-C (23h) only stop the pinging: the handles are
  // given back before the end.
  const uint32_t oldBreak = DosGetVector(0x1B), oldCtrlC = DosGetVector(0x23);
  DosSetVector(0x1B, (uint32_t)CodeSegment() << 16 | (uint16_t)(uintptr_t)PingBreak);
  DosSetVector(0x23, (uint32_t)CodeSegment() << 16 | (uint16_t)(uintptr_t)PingBreak);
  code = 1;
  if (LinkAddresses()) {
    dataLen = (uint16_t)(q.size - 28);
    uint16_t sent = 0, received = 0;
    if (q.flood) Flood(q.count, &sent, &received);
    else Pings(q.count, &sent, &received);
    if (pingBroken) out.Str("PKTPING: stopped\r\n");
    out.Str("PKTPING: "), out.Dec(sent), out.Str(" sent, "), out.Dec(received), out.Str(" received\r\n");
    code = !pingBroken && sent == q.count && received == q.count ? 0 : 1;
  }
  out.Show();
  Close(oldBreak, oldCtrlC);
  return code;
}
