// PKTSTAT.COM [0xNN]: the counters of the packet driver at software interrupt NN (or the first
// one found at 60h to 80h), as get_statistics gives them, with its name and class. It holds a
// handle only while it asks. Exit code 0: shown; 1: the driver gave no handle or no counters;
// 2: no driver there, or a wrong command line; 8: too little memory.
#include "pktdrv/dos.h"
#include "pktdrv/pktapi.h"

using namespace pktapi;

extern "C" const char kProgramName[] = "PKTSTAT";
extern "C" {
void StatReceiver();
}
// Takes no packet: a handle is needed only to ask.
asm(R"(
    .text
    .code16
StatReceiver:
    xorw %di, %di
    movw %di, %es
    lret
    .code16gcc
)");

namespace {
Text out;

bool ParseVector(const char* s, uint8_t* v) {
  if (s[0] != '0' || (s[1] != 'x' && s[1] != 'X')) return false;
  uint16_t n = 0;
  s += 2;
  const char* start = s;
  for (; *s; ++s) {
    const char c = *s;
    const uint8_t d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : 16;
    if (d > 15 || n > 0xFF) return false;
    n = (uint16_t)(n * 16 + d);
  }
  *v = (uint8_t)n;
  return s != start && n >= kFirstVector && n <= kLastVector;
}

void Row(const char* name, uint32_t v) {
  out.Str("  "), out.Str(name);
  char d[10];
  uint8_t n = 0;
  do d[n++] = (char)('0' + v % 10), v /= 10;
  while (v);
  for (uint8_t pad = (uint8_t)(26 - n); pad > 13; --pad) out.Char(' ');
  while (n) out.Char(d[--n]);
  out.Str("\r\n");
}
}  // namespace

extern "C" uint8_t ProgramMain() {
  char tail[128];
  const uint8_t n = PspCommandTail((uint8_t*)tail);
  uint8_t m = 0, words = 0;
  bool in = false;
  for (uint8_t i = 0; i < n; ++i) {
    const char c = tail[i];
    if (c == '\r') break;
    if (c == ' ' || c == '\t') {
      in = false;
      continue;
    }
    if (!in) ++words;
    in = true;
    if (words == 1) tail[m++] = c;
  }
  tail[m] = 0;
  uint8_t vector = 0;
  if (words > 1 || (words == 1 && !ParseVector(tail, &vector))) {
    out.Str("usage: PKTSTAT [0xNN]   the counters of the packet driver at software interrupt NN\r\n"
            "       (60 to 80), or of the first one found there\r\n");
    out.Show();
    return 2;
  }
  if (vector && !IsPacketDriver(DosGetVector(vector))) {
    out.Str("PKTSTAT: no packet driver found at 0x"), out.Hex(vector, 2), out.Str("\r\n");
    out.Show();
    return 2;
  }
  for (uint16_t v = kFirstVector; v <= kLastVector && !vector; ++v)
    if (IsPacketDriver(DosGetVector((uint8_t)v))) vector = (uint8_t)v;
  if (!vector) {
    out.Str("PKTSTAT: no packet driver found (software interrupts 60h to 80h)\r\n");
    out.Show();
    return 2;
  }
  PktRegs info = {};
  info.ax = kDriverInfo << 8 | 0xFF;
  PktCall(vector, info);
  const uint8_t cls = (uint8_t)(info.cx >> 8);
  out.Str("PKTSTAT: ");
  for (uint8_t i = 0; i < 20; ++i) {
    const char c = (char)FarPeekB(info.ds, (uint16_t)(info.si + i));
    if (!c) break;
    out.Char(c);
  }
  out.Str(" at 0x"), out.Hex(vector, 2), out.Str(", class "), out.Dec(cls);
  out.Str(cls == kClassEthernet ? " (Ethernet)\r\n" : cls == kClassSlip ? " (SLIP)\r\n" : "\r\n");
  // A handle for a type nobody uses (an Ethernet type for local experiments), or on a serial line
  // the only kind there is.
  static uint8_t type[2] = {0x88, 0xB5};
  PktRegs a = {};
  a.ax = (uint16_t)(kAccessType << 8 | cls), a.bx = kAnyType, a.cx = cls == kClassSlip ? 0 : 2;
  a.ds = CodeSegment(), a.si = (uint16_t)(uintptr_t)type;
  a.es = CodeSegment(), a.di = (uint16_t)(uintptr_t)StatReceiver;
  if (!PktCall(vector, a)) {
    const uint8_t error = (uint8_t)(a.dx >> 8);
    out.Str(error == kTypeInUse ? "PKTSTAT: its handle is in use by another program\r\n"
                                : "PKTSTAT: it gives no handle (error "),
        error == kTypeInUse ? (void)0 : (out.Dec(error), out.Str(")\r\n"));
    out.Show();
    return 1;
  }
  const uint16_t handle = a.ax;
  PktRegs s = {};
  s.ax = kGetStatistics << 8, s.bx = handle;
  const bool got = PktCall(vector, s);
  Statistics st = {};
  if (got)
    for (uint16_t i = 0; i < sizeof st; ++i) ((uint8_t*)&st)[i] = FarPeekB(s.ds, (uint16_t)(s.si + i));
  PktRegs r = {};
  r.ax = kReleaseType << 8, r.bx = handle;
  PktCall(vector, r);
  if (!got) {
    out.Str("PKTSTAT: it gives no counters (error "), out.Dec((uint8_t)(s.dx >> 8)), out.Str(")\r\n");
    out.Show();
    return 1;
  }
  Row("packets in  ", st.packetsIn);
  Row("packets out ", st.packetsOut);
  Row("bytes in    ", st.bytesIn);
  Row("bytes out   ", st.bytesOut);
  Row("errors in   ", st.errorsIn);
  Row("errors out  ", st.errorsOut);
  Row("packets lost", st.packetsLost);
  out.Show();
  return 0;
}
