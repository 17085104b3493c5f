// The installer: reads the command line, finds the UART and its FIFO, says what it set up, hooks
// the two vectors and stays resident with the resident part only. Nothing of this file is kept.
#include "machine/chips.h"
#include "pktdrv/behind.h"
#include "pktdrv/dos.h"
#include "pktdrv/driver.h"
#include "pktdrv/ether.h"
#include "pktdrv/startcheck.h"

extern "C" char __resident_end[], __memory_end[];
extern "C" uint8_t Install();
extern "C" [[noreturn]] void InstallShort() { MemoryShortExit(kDriverName, (uint16_t)(uintptr_t)__memory_end); }

// The block DOS gave it is checked first (the PSP's word at offset 2 is its end): with too little
// memory the stack moves to the block's top (DOS leaves it at FFFEh whatever the block's size)
// and the driver says what it needs, exit code 8. Else the installer's own stack, BSS cleared.
asm(R"(
    .pushsection .text.entry, "ax"
    .globl _start
_start:
    jmp InstallStart
    .popsection
    .text
InstallStart:
)" ZARN_START_CHECK(InstallShort, __install_stack_top, __install_bss_start, __install_bss_end, Install));

// The interrupt the installer's probe catches: marks it, silences the UART, ends it at the 8259As.
extern "C" void ProbeEntry();
extern "C" {
volatile uint8_t probeHit;
uint16_t probeIer;
uint8_t probeSlave;
}
asm(R"(
    .text
    .code16
ProbeEntry:
    pushw %ax
    pushw %dx
    movb $1, %cs:probeHit
    movw %cs:probeIer, %dx
    xorb %al, %al
    outb %al, %dx
    movb $0x20, %al
    cmpb $0, %cs:probeSlave
    je 1f
    outb %al, $0xA0
1:  outb %al, $0x20
    popw %dx
    popw %ax
    iret
    .code16gcc
)");

namespace {

Text out;

// The UART's transmit interrupt, raised once with a probe on the IRQ's vector: true when it
// arrives there within two clock ticks. The UART, the mask and the vector are left as found.
bool IrqArrives(uint16_t port, uint8_t line) {
  const uint8_t vector = IrqVector(line), bit = IrqMaskBit(line);
  const uint16_t maskPort = IrqMaskPort(line);
  probeHit = 0, probeIer = (uint16_t)(port + UART_IER), probeSlave = line >= 8;
  DisableInterrupts();
  const InterruptVector before = GetInterruptVector(vector);
  SetInterruptVector(vector, InterruptVector{(uint32_t)CodeSegment() << 16 | (uint16_t)(uintptr_t)ProbeEntry});
  const uint8_t ier = PortIn((uint16_t)(port + UART_IER)), mcr = PortIn((uint16_t)(port + UART_MCR));
  const uint8_t mask = PortIn(maskPort);
  PortOut((uint16_t)(port + UART_MCR), mcr | UART_MCR_OUT2);
  PortOut((uint16_t)(port + UART_IER), 0);
  PortOut((uint16_t)(port + UART_IER), UART_IER_THRI);
  PortOut(maskPort, mask & (uint8_t)~bit);
  EnableInterrupts();
  const uint16_t since = BiosTicks();
  while (!probeHit && (uint16_t)(BiosTicks() - since) <= 2) {
  }
  DisableInterrupts();
  PortOut((uint16_t)(port + UART_IER), 0);
  PortOut(maskPort, (uint8_t)((PortIn(maskPort) & ~bit) | (mask & bit)));
  (void)PortIn((uint16_t)(port + UART_IIR));
  PortOut((uint16_t)(port + UART_MCR), mcr);
  PortOut((uint16_t)(port + UART_IER), ier);
  SetInterruptVector(vector, before);
  EnableInterrupts();
  return probeHit;
}

// Another copy of ours at one of the vectors it may answer at (or behind a program that hooked
// that vector after it), serving the UART at `port` or the IRQ `line`: that vector, else 0.
uint8_t OursServing(uint16_t port, uint8_t line) {
  for (uint8_t v = pktapi::kFirstVector; v <= pktapi::kLastVector; ++v) {
    uint32_t entry = DosGetVector(v);
    if (!IsPacketDriver(entry)) entry = DriverBehind(entry);
    const uint16_t seg = (uint16_t)(entry >> 16), off = (uint16_t)entry;
    if (!IsPacketDriver(entry) || FarPeekW(seg, (uint16_t)(off + 12)) != ('L' | 'I' << 8) ||
        FarPeekW(seg, (uint16_t)(off + 14)) != ('N' | 'E' << 8))
      continue;
    const uint16_t state = FarPeekW(seg, (uint16_t)(off + 16));
    if (FarPeekW(seg, state) == port || FarPeekB(seg, (uint16_t)(state + 2)) == line) return v;
  }
  return 0;
}

// The expanded memory manager's handler: its segment begins with a device header named EMMXXXX0.
bool IsExpandedMemory(uint32_t v) {
  for (uint8_t i = 0; i < 8; ++i)
    if (FarPeekB((uint16_t)(v >> 16), (uint16_t)(10 + i)) != (uint8_t)"EMMXXXX0"[i]) return false;
  return true;
}

const char kUsage[] =
    " packet driver for a serial line\r\n"
    "usage: %s PORT vec=0xNN [baud=N] [ether]\r\n"
    "  PORT   com1, com2, com3 or com4 (3F8 IRQ 4, 2F8 IRQ 3, 3E8 IRQ 4, 2E8 IRQ 3),\r\n"
    "         or port=0xHHH irq=N for another card (address in hex, IRQ 2 to 7)\r\n"
    "  vec=   the software interrupt it answers at, in hex: 0x60 to 0x80, but not\r\n"
    "         0x70 to 0x77 (IRQ 8 to 15) nor the expanded memory manager's\r\n"
    "  baud=  the line's speed in bit/s, set on the port (else the port's own)\r\n"
    "  ether  look like an Ethernet card (class 1) to the programs that speak\r\n"
    "         only Ethernet\r\n";

// The usage text, after what was wrong when `why` is given: `why`, with `word` in quotes when
// there is one. Exit code 1 after a wrong tail, 0 when only the usage was asked for.
uint8_t Usage(const char* why, const char* word = nullptr) {
  if (why) {
    out.Str(kDriverName), out.Str(": "), out.Str(why);
    if (word) out.Char('"'), out.Str(word), out.Str("\"?");
    out.Str("\r\n\r\n");
  }
  out.Str(kDriverName);
  for (const char* s = kUsage; *s; ++s)
    if (s[0] == '%' && s[1] == 's') out.Str(kDriverName), ++s;
    else out.Char(*s);
  out.Show();
  return why ? 1 : 0;
}

// Ends what `out` holds with the refusal.
uint8_t Refuse() {
  out.Str(", not installed\r\n");
  out.Show();
  return 1;
}

char Lower(char c) { return c >= 'A' && c <= 'Z' ? (char)(c + 32) : c; }

// `word` begins with `key` (any case); *rest is what follows it.
bool Key(const char* word, const char* key, const char** rest) {
  for (; *key; ++key, ++word)
    if (Lower(*word) != *key) return false;
  *rest = word;
  return true;
}

// A whole number in hex (an optional 0x before it) or decimal; false when it is not one.
bool Number(const char* s, bool hex, uint32_t* value) {
  if (hex && s[0] == '0' && Lower(s[1]) == 'x') s += 2;
  if (!*s) return false;
  uint32_t v = 0;
  for (; *s; ++s) {
    char c = Lower(*s);
    uint8_t d = c >= '0' && c <= '9' ? (uint8_t)(c - '0') : hex && c >= 'a' && c <= 'f' ? (uint8_t)(c - 'a' + 10) : 99;
    if (d >= (hex ? 16 : 10) || v > 0x00FFFFFF) return false;
    v = v * (hex ? 16 : 10) + d;
  }
  *value = v;
  return true;
}

void DosCall(uint16_t ax, uint16_t bx) { asm volatile("int $0x21" : "+a"(ax) : "b"(bx) : "cc", "memory"); }
}  // namespace

extern "C" uint8_t Install() {
  // The command line, in words.
  char tail[128];
  tail[PspCommandTail((uint8_t*)tail)] = 0;

  uint32_t base = 0, irq = 0, vector = 0, baud = 0;
  bool ether = false;
  for (char* s = tail; *s;) {
    while (*s == ' ' || *s == '\t') ++s;
    if (!*s) break;
    char* word = s;
    while (*s && *s != ' ' && *s != '\t') ++s;
    if (*s) *s++ = 0;
    const char* rest;
    uint32_t v;
    if (Key(word, "com", &rest) && rest[0] >= '1' && rest[0] <= '4' && !rest[1]) {
      base = PC_COM[rest[0] - '1'].base, irq = PC_COM[rest[0] - '1'].irq;
    } else if (Key(word, "port=", &rest) && Number(rest, true, &v) && v >= 0x100 && v <= 0xFFF8) {
      base = v;
    } else if (Key(word, "irq=", &rest) && Number(rest, false, &v) && v >= 2 && v <= 7) {
      irq = v;
    } else if (Key(word, "vec=", &rest) && Number(rest, true, &v) && v >= pktapi::kFirstVector && v <= pktapi::kLastVector) {
      vector = v;
    } else if (Key(word, "baud=", &rest) && Number(rest, false, &v) && v >= 50 && v <= 115200 && 115200 % v == 0) {
      baud = v;
    } else if (Key(word, "ether", &rest) && !*rest) {
      ether = true;
    } else if (word[0] == '/' && word[1] == '?' && !word[2]) {
      return Usage(nullptr);
    } else {
      return Usage("what is ", word);
    }
  }
  if (!base || !irq) return Usage("which port? (a comN, or port= and irq=)");
  if (!vector) return Usage("which software interrupt? (vec=)");
  const uint32_t before = DosGetVector((uint8_t)vector);
  // Vectors in the range that are not free on an AT: a driver there would take the interrupts
  // they serve for packet driver calls (and end none of IRQ 8 to 15 at the 8259As).
  if (vector >= 0x70 && vector <= 0x77) {
    out.Str(kDriverName), out.Str(": 0x"), out.Hex(vector, 2), out.Str(" is the interrupt of IRQ "), out.Dec(vector - 0x68);
    return Refuse();
  }
  if (IsExpandedMemory(before)) {
    out.Str(kDriverName), out.Str(": 0x"), out.Hex(vector, 2), out.Str(" is the expanded memory manager's interrupt");
    return Refuse();
  }
  if (IsPacketDriver(before)) {
    out.Str(kDriverName), out.Str(": a packet driver is already at 0x"), out.Hex(vector, 2);
    return Refuse();
  }
  const uint16_t port = (uint16_t)base;
  if (PortIn((uint16_t)(port + UART_IIR)) == 0xFF && PortIn((uint16_t)(port + UART_LSR)) == 0xFF) {
    out.Str(kDriverName), out.Str(": no serial port at "), out.Hex(port, 3);
    return Refuse();
  }

  const uint8_t line = IrqLine((uint8_t)irq);
  if (const uint8_t other = OursServing(port, line)) {
    out.Str(kDriverName), out.Str(": the packet driver at 0x"), out.Hex(other, 2), out.Str(" already serves ");
    out.Hex(port, 3), out.Str(" or IRQ "), out.Dec(line);
    return Refuse();
  }
  if (!IrqArrives(port, line)) {
    out.Str(kDriverName), out.Str(": "), out.Hex(port, 3), out.Str(" gives no interrupt on IRQ "), out.Dec(line);
    return Refuse();
  }

  DriverStart(port, (uint8_t)irq, (uint8_t)vector, ether, baud);

  out.Str(kDriverName), out.Str(" packet driver at 0x"), out.Hex(vector, 2), out.Str(": ");
  out.Str(ether ? "Ethernet (class 1), address " : "SLIP (class 6)");
  for (uint8_t i = 0; ether && i < 6; ++i) {
    if (i) out.Char(':');
    out.Hex(kPcAddress[i], 2);
  }
  out.Str("\r\n  on "), out.Hex(port, 3), out.Str(" IRQ "), out.Dec(gDriver.irq);
  if (baud) out.Str(", "), out.Dec(baud), out.Str(" bit/s");
  out.Str(gDriver.fifo ? ", 16550A FIFO" : ", no FIFO");
  out.Str(PKTDRV_COMPRESSED ? ", TCP headers compressed (CSLIP)\r\n" : "\r\n");
  out.Show();

  // The environment is not kept, nor the handles the driver inherited (a resident copy holding a
  // redirected output open would spoil that file later).
  uint16_t env = *(volatile uint16_t*)0x2C;
  asm volatile("pushw %%es\n\tmovw %w1, %%es\n\tint $0x21\n\tpopw %%es" : : "a"((uint16_t)0x4900), "r"(env) : "cc", "memory");
  *(volatile uint16_t*)0x2C = 0;
  for (uint16_t h = 0; h < 5; ++h) DosCall(0x3E00, h);

  // From here on the installer may be overwritten at any interrupt: the vectors and the line's
  // interrupt go on with interrupts off, and DOS keeps the resident part.
  DisableInterrupts();
  DriverHook();
  StayResident((uint16_t)(((uint16_t)(uintptr_t)__resident_end + 15) >> 4));
}
