// The host PC model as tests and the host entry point see it: set-up, inspection and the run.
#pragma once
#include <stdint.h>

#include <string>
#include <vector>

#include "machine/machine.h"
#include "machine/host/peer.h"

// ---- Set-up ---------------------------------------------------------------------------------

// A window of the screen, 1-based on the whole screen.
struct HostRect {
  int left, top, right, bottom;
};

struct HostOptions {
  uint32_t timeoutMs = 300;   // machine time of one receive time-out (65535 polls)
  bool wallClock = false;     // hold machine time to the wall clock (the programs); tests: false
  bool terminal = false;      // draw on a live terminal (stdin and stdout are terminals)
  bool echoStdout = false;    // headless: copy console output outside the modem pane to stdout
  // The programs' modem pane: what is written while it is the window (the line's own echo) stays
  // out of the headless log, but for a run-time error's message.
  HostRect modemPane = {1, 1, 80, 10};
  std::string screenFile;     // write the final screen here when the program ends ("" none)
};

// A fresh PC: UARTs at power-on, 8259A masked as the BIOS leaves it (0xB8), vectors holding
// distinct stand-in BIOS handlers, interrupt flag set, blank light-grey-on-black screen with the
// cursor top left, empty keyboard, nothing wired to any port, machine time 0, empty exit slot.
void HostReset(const HostOptions& options = HostOptions());

// Reads ZARNPC_COM1..4, ZARNPC_SIM, ZARNPC_TIMEOUT_MS, ZARNPC_SCREEN and whether stdin/stdout
// are terminals, and wires the ports. Used by the host programs' main().
HostOptions HostOptionsFromEnvironment();
void HostWirePortsFromEnvironment();

// Wires `peer` to COM`port` (1..4); the machine does not own it. nullptr: nothing attached.
void HostAttachPeer(int port, SerialPeer* peer);

void HostSetCommandTail(const std::string& tail);

// A fault of the PC's own set-up (a port that cannot be wired, a bad setting, a terminal too
// small): written to standard error at once, and again when the next run ends, below the
// restored terminal or at the end of the headless log. "zarnpc: " is put before `text`; a fault
// already said is not said again.
void HostFault(const std::string& text);
const std::vector<std::string>& HostFaults();  // given and not yet shown again after a run
void HostClearFaults();

// Keys: each becomes pending once machine time reaches `atNs`.
void HostQueueKey(uint8_t key, uint64_t atNs = 0);
void HostQueueKeys(const std::string& keys, uint64_t atNs = 0);
// Keys typed only when the program reads one: KeyPending never shows them, as with a user who
// types exactly when asked. They come after every other key.
void HostTypeOnRead(const std::string& keys);
// Called with every key the program reads (nullptr: none).
void HostOnKeyRead(void (*hook)(uint8_t key));
// Called with every character the program writes with ConsoleWriteChar, before it is written
// (nullptr: none). HostReset clears it.
void HostOnConsoleWrite(void (*hook)(uint8_t c));
// What the keyboard still holds of the keys read, as a PC's BIOS keeps them in its 16-slot ring
// until ForgetReadKeys clears them: the slots' bytes in slot order, cleared ones left out.
std::string HostReadKeysKept();
// Headless with no keys left: a key read fails (run-time error), KeyPending is false.

// Runs `entry` as a program: the exit chain at its end, Halt, RunError and a user break all
// come back here. Gives the exit code. The machine is left as the program left it. Any seam call
// of the program may leave by a jump (longjmp) when the program ends.
int HostRun(uint8_t (*entry)());

// ---- The clock and the user break ------------------------------------------------------------

// Machine time in nanoseconds since the machine was reset.
uint64_t HostNow();
// Lets `ns` of machine time pass (a delay), taking interrupts and serving peers meanwhile.
void HostAdvance(uint64_t ns);
// Machine time of one seam operation: 65535 polls of the receive time-out (two operations each)
// last the options' timeoutMs.
uint64_t HostStepNs();
// A user break (a signal, Ctrl-C): the next seam operation that finds the main line running with
// interrupts enabled ends the program with exit code 255. Safe in a signal handler.
void HostRequestBreak();

// ---- Inspection -----------------------------------------------------------------------------

struct HostCell {
  uint8_t ch;    // code page 437
  uint8_t attr;  // background in the high nibble
};
HostCell HostScreenCell(int x, int y);      // 1-based, whole screen
std::string HostScreenRow(int y);           // the 80 characters of a row, code page 437 bytes
int HostCursorX();                          // whole screen, 1-based
int HostCursorY();
std::string HostScreenFileText();           // the 51-line screen file, UTF-8
std::string HostConsoleLog();               // what the headless echo wrote (UTF-8), also when not copied to stdout
struct HostLogLine {
  std::string text;  // UTF-8
  bool red;          // its first character was drawn on a red background
};
std::vector<HostLogLine> HostConsoleLines();  // the same log, line by line

struct HostUartRegs {
  uint8_t rbr, thr, ier, iir, lcr, mcr, lsr, msr, scr;
  uint16_t divisor;   // 0 stands for 65536
};
HostUartRegs HostUart(int port);            // without read side effects
uint8_t HostPicImr();
uint8_t HostPicIrr();
uint8_t HostPicIsr();
InterruptVector HostVector(uint8_t n);
bool HostInterruptFlag();

// Every I/O access, for tests that check what a routine wrote where.
struct HostIoAccess {
  bool write;
  uint16_t port;
  uint8_t value;
};
void HostTraceIo(bool on);                  // starts a fresh trace when turned on
const std::vector<HostIoAccess>& HostIoTrace();

// ---- Test hooks on the UART -------------------------------------------------------------------
// Forces LSR's THR-empty bit to stay 0 on COM`port` (a transmitter that never becomes ready).
void HostStickTransmitter(int port, bool stuck);
// Forces LSR's data-ready bit to stay 1 on COM`port`, every read of RBR giving `byte` (a receiver
// that never runs dry); false lets the next read empty it.
void HostStickReceiver(int port, bool stuck, uint8_t byte = 0x55);

// ---- Test hook on DOS services ----------------------------------------------------------------
// When set, RunProgram hands the DOS path and the command tail to `runner` instead of starting a
// host program, and gives back what it returns; nothing is printed. nullptr: programs are started.
// The hook stays set across HostReset.
void HostSetProgramRunner(ProgramRun (*runner)(const char* path, const std::string& tail));
