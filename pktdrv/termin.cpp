// TERMIN.COM 0xNN: removes the packet driver at software interrupt NN through its own terminate
// call, which gives back its vectors, the port and its memory, and says what it found.
// Exit code 0: a driver was removed (or /?, the usage); 1: none was there; 2: one is still there
// (it refused, it gave no handle, or another program hooked the vector over it); 3: a wrong tail.
#include "pktdrv/behind.h"
#include "pktdrv/dos.h"
#include "pktdrv/pktapi.h"

using namespace pktapi;

extern "C" void TerminReceiver();
asm(R"(
    .text
    .code16
TerminReceiver:                 # takes no packet: ES:DI = 0:0
    xorw %di, %di
    movw %di, %es
    lret
    .code16gcc
)");

extern "C" const char kProgramName[] = "TERMIN";

namespace {
Text out;

uint8_t Hex(const char* s, uint16_t* value) {
  if (s[0] == '0' && (s[1] | 32) == 'x') s += 2;
  uint16_t v = 0;
  uint8_t digits = 0;
  for (;; ++s, ++digits) {
    const char c = (char)(*s | 32);
    if (*s >= '0' && *s <= '9') v = (uint16_t)(v * 16 + (*s - '0'));
    else if (c >= 'a' && c <= 'f') v = (uint16_t)(v * 16 + (c - 'a' + 10));
    else break;
    if (digits > 3) return 0;
  }
  *value = v;
  return digits && !*s;
}

void Far(uint32_t p) { out.Hex(p >> 16, 4), out.Char(':'), out.Hex(p & 0xFFFF, 4); }

uint8_t Say(uint8_t code) {
  out.Str("\r\n");
  out.Show();
  return code;
}
}  // namespace

extern "C" uint8_t ProgramMain() {
  char tail[128];
  const uint8_t n = PspCommandTail((uint8_t*)tail);
  uint8_t m = 0;
  for (uint8_t i = 0; i < n; ++i) {
    const char c = tail[i];
    if (c != ' ' && c != '\t') tail[m++] = c;
  }
  tail[m] = 0;
  uint16_t vector;
  const bool help = tail[0] == '/' && tail[1] == '?' && !tail[2];
  if (help || !Hex(tail, &vector) || vector < kFirstVector || vector > kLastVector) {
    out.Str("usage: TERMIN 0xNN\r\n  removes the packet driver at software interrupt NN (hex, 0x60 to 0x80)");
    return Say(help ? 0 : 3);
  }
  const uint32_t entry = DosGetVector((uint8_t)vector);
  if (!IsPacketDriver(entry)) {
    const uint32_t behind = DriverBehind(entry);
    if (!behind) {
      out.Str("No packet driver found at 0x"), out.Hex(vector, 2);
      return Say(1);
    }
    out.Str("0x"), out.Hex(vector, 2), out.Str(" is hooked by a program at "), Far(entry);
    out.Str(" over the packet driver at "), Far(behind);
    out.Str(":\r\nit cannot be removed before that program, still resident");
    return Say(2);
  }
  PktRegs r = {};
  r.ax = kDriverInfo << 8 | 0xFF;
  if (!PktCall((uint8_t)vector, r)) {
    out.Str("The packet driver at 0x"), out.Hex(vector, 2), out.Str(" does not answer driver_info");
    return Say(2);
  }
  char name[24];
  uint8_t k = 0;
  for (; k < sizeof name - 1 && FarPeekB(r.ds, (uint16_t)(r.si + k)); ++k) name[k] = (char)FarPeekB(r.ds, (uint16_t)(r.si + k));
  name[k] = 0;
  const uint8_t cls = (uint8_t)(r.cx >> 8), number = (uint8_t)r.cx;
  const uint16_t type = r.dx;

  // A handle to terminate it by: for every type, or (while another program holds some) for a type
  // nobody uses.
  static const uint8_t kUnusedType[2] = {0x88, 0xB5};
  PktRegs a = {};
  a.ax = (uint16_t)(kAccessType << 8 | cls), a.bx = type, a.dx = number, a.cx = 0;
  a.ds = CodeSegment(), a.si = (uint16_t)(uintptr_t)kUnusedType;
  a.es = CodeSegment(), a.di = (uint16_t)(uintptr_t)TerminReceiver;
  PktRegs access = a;
  bool got = PktCall((uint8_t)vector, access);
  if (!got && cls == kClassEthernet) {
    access = a, access.cx = 2;
    got = PktCall((uint8_t)vector, access);
  }
  out.Str("Packet driver "), out.Str(name), out.Str(" (class "), out.Dec(cls), out.Str(") at 0x"), out.Hex(vector, 2);
  if (!got) {
    out.Str(": no handle to terminate it by (error "), out.Dec(access.dx >> 8), out.Str(")");
    return Say(2);
  }
  PktRegs t = {};
  t.ax = kTerminate << 8, t.bx = access.ax;
  if (!PktCall((uint8_t)vector, t)) {
    out.Str(" cannot terminate (error "), out.Dec(t.dx >> 8), out.Str("), still resident");
    PktRegs release = {};
    release.ax = kReleaseType << 8, release.bx = access.ax;
    PktCall((uint8_t)vector, release);
    return Say(2);
  }
  out.Str(" removed");
  if (DosGetVector((uint8_t)vector) == entry) out.Str(", but its vector still points at it");
  return Say(0);
}
