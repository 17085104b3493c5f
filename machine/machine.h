// The machine seam: everything the programs take from the PC and from DOS.
//
// The programs' own code (serial/, modem/, dialer/, cuelga/) reaches the machine only through the
// functions declared here. Exactly one implementation is linked into a program: the host PC model
// (machine/host/) or real MS-DOS (machine/dos/). Plain functions, chosen at link time.
#pragma once
#include <stddef.h>
#include <stdint.h>

// ---- Processor and I/O ----------------------------------------------------------------------

uint8_t PortIn(uint16_t port);
void PortOut(uint16_t port, uint8_t value);

// The processor's interrupt flag. Both are compiler barriers.
void DisableInterrupts();
void EnableInterrupts();
// For code that may itself be called with interrupts off: disable them and give the previous
// flag state; RestoreInterrupts puts that state back (enables only if they were enabled).
uint16_t SaveAndDisableInterrupts();
void RestoreInterrupts(uint16_t saved);

// An interrupt vector's content: a far pointer (segment:offset) on DOS, a handle on the host.
// Programs only copy it and compare it.
struct InterruptVector {
  uint32_t raw;
};
inline bool operator==(InterruptVector a, InterruptVector b) { return a.raw == b.raw; }
inline bool operator!=(InterruptVector a, InterruptVector b) { return a.raw != b.raw; }

typedef void (*InterruptHandler)();

InterruptVector GetInterruptVector(uint8_t vector);
void SetInterruptVector(uint8_t vector, InterruptVector handler);
// The vector value that enters `handler` as a hardware interrupt handler: entered with
// interrupts disabled, the interrupted state preserved, left with an interrupt return.
InterruptVector HandlerVector(InterruptHandler handler);

// ---- Run time ---------------------------------------------------------------------------------

// The program's entry; its result is the exit code.
uint8_t ProgramMain();

// The exit-procedure slot. At every termination (end of ProgramMain, Halt, RunError, user
// break) the run time takes the procedure out of the slot, empties it and calls it, and repeats
// while the slot holds one. A procedure that wants the chain to go on puts back the one before it.
typedef void (*ExitProcedure)();
extern ExitProcedure ExitProc;

[[noreturn]] void Halt(uint8_t exitCode);
// Reports "Runtime error N" and ends with exit code N (numbers in machine/runerrors.h).
[[noreturn]] void RunError(uint8_t number);

// ---- Console ----------------------------------------------------------------------------------
// 80 x 25 text screen, code page 437. Positions are 1-based; x and y are relative to the window.

void ConsoleWindow(uint8_t x1, uint8_t y1, uint8_t x2, uint8_t y2);  // cursor to its top left
void ConsoleClear();                       // blanks in the current attribute, cursor top left
void ConsoleGotoXY(uint8_t x, uint8_t y);  // ignored outside the window
uint8_t ConsoleWhereX();
uint8_t ConsoleWhereY();
void ConsoleBackground(uint8_t colour);    // 0..15; foreground and blink are kept
// 7 bell, 8 backspace, 10 line feed, 13 carriage return; any other byte is drawn and advances,
// wrapping at the window's right edge and scrolling the window at its bottom.
void ConsoleWriteChar(uint8_t c);

bool KeyPending();   // a key (or the second byte of an extended key) waits; consumes nothing
uint8_t ReadKey();   // waits for a key, no echo; an extended key reads as 0, then its scan code
// Wipes what the keyboard still holds of keys already read (on a PC, their codes in the BIOS's
// ring); keys not yet read stay. For a secret that was typed.
void ForgetReadKeys();
void Delay(uint16_t milliseconds);

// ---- Files (bytes; the line rules are the programs' own) -------------------------------------

typedef int16_t FileHandle;
const FileHandle kNoFile = -1;

FileHandle FileOpenRead(const char* name);  // kNoFile when it can't be opened
FileHandle FileCreate(const char* name);    // replaces a file of that name; kNoFile on failure
int16_t FileRead(FileHandle file, uint8_t* buffer, uint16_t count);  // bytes read, 0 at end, -1 error
bool FileWrite(FileHandle file, const uint8_t* buffer, uint16_t count);
bool FileClose(FileHandle file);

// ---- DOS services -----------------------------------------------------------------------------

// The command tail as DOS hands it over (at most 127 bytes, without the final carriage return).
uint8_t GetCommandTail(uint8_t tail[127]);

// The current directory of the current drive, as "C:\DIR\SUB" or "C:\" for the root, NUL-ended.
void QueryCurrentDirectory(char* directory, uint16_t capacity);

struct ProgramRun {
  uint16_t dosError;  // 0 when DOS started the program
  bool resident;      // it ended by staying resident (termination type 3)
  uint8_t exitCode;   // the exit code it ended with (INT 21h 4Dh's AL)
};
// Runs the program at `path` (NUL-ended) with the command tail handed over unchanged
// (DOS adds the length byte and the final carriage return), and waits for it. The program writes
// through the BIOS teletype, which knows nothing of the console's window: each cell keeps its
// colour, and past the screen's last row the whole screen scrolls. So the window first scrolls
// up until the cursor's row and kProgramRows - 1 below it are free, where the program's first
// lines land in the window's colour (a packet driver's banner is two).
constexpr uint8_t kProgramRows = 4;
ProgramRun RunProgram(const char* path, const uint8_t* tail, uint8_t tailLength);

// Marks a function that a program calls only before its first RunProgram (reading settings,
// dialling, logging in). On DOS such code lies at the end of the program's memory, past the
// interrupt handlers' stack, and is lent to DOS with that stack while the other program runs: a
// packet driver that stays resident then sits that much lower, over it. Never called after.
// Where it is inlined it lands in its caller; the _CALLED form keeps it out of line, for the
// large ones that the main line calls (the others are worth more inlined).
#define BEFORE_PROGRAM_RUN __attribute__((section(".once")))
#define BEFORE_PROGRAM_RUN_CALLED __attribute__((noinline, section(".once")))

// Exchanges the vectors the run time took over at start with the ones it saved then.
void SwapRuntimeVectors();
