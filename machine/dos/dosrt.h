// Internals of the DOS run time shared by its files (not part of the seam).
// The program is a .COM: CS = DS = ES = SS = the PSP's segment, offsets below 64 KB.
#pragma once
#include <stdint.h>

#include "machine/dos/far.h"

// ---- Memory -----------------------------------------------------------------------------------
// The link script's marks: the main stack, the handlers' stack above it, the end of the program.
extern "C" char __stack_bottom[], __stack_top[], __interrupt_stack_bottom[], __interrupt_stack_top[], __memory_end[];
// Where the memory lent to DOS while another program runs begins: the code run only before that.
extern "C" char __lent_start[];
// What the stacks hold where they were never used: filled in at start (by the entry code, which
// has the value written out) and into the handlers' stack again whenever DOS gives it back, so
// that a test can see how deep each went.
const uint16_t kStackFill = 0xA55A;
// Sets the size of the program's block (INT 21h 4Ah); false when DOS refuses.
bool ResizeProgramBlock(const char* end);
// A vector points at one of the handler entries (a handler of ours may be entered).
bool HandlerHooked();
// Where handlers run: their own stack, or (while it could not be had back from DOS) low on the
// main stack, a kilobyte above its bottom.
void UseHandlerStack(bool own);

// ---- Run time ---------------------------------------------------------------------------------
// Set by INT 1Bh (Ctrl-Break) and INT 23h; acted on by BreakCheck in the main line.
extern "C" volatile uint8_t dosBreakFlag;
// Nesting depth of the interrupt entry stubs: non-zero while a handler runs.
extern "C" volatile uint16_t dosIsrDepth;
// Ends the program through the exit chain with exit code 255 if a break is pending and we are in
// the main line (not inside a handler, not already ending).
void BreakCheckSlow();
inline void BreakCheck() {
  if (dosBreakFlag) BreakCheckSlow();
}

// ---- Timer: channel 0 of the 8254 at 1193182 Hz, wrapping every 55 ms (cpu.cpp). A "unit" is
// 1/2386364 s, one step of its reading in mode 3; a reading's steps are worth 1 << dosPitShift
// units (1 in mode 3, 2 in mode 2).
extern uint8_t dosPitShift;
uint16_t ReadPit();
uint8_t PitStatus();                        // the read-back status of channel 0
int8_t PitShiftFromStatus(uint8_t status);  // dosPitShift for that status, -1 for none of 2 and 3
uint8_t PitCalibratedShift();               // dosPitShift measured against the BIOS tick
void TimerStart();  // dosPitShift from the status, or measured when the status names neither mode
void PacePoll();    // one receive poll: at least 1/65535 of 300 ms since the previous one

void ConsoleStart();
// Scrolls the window up until `rows` rows below the cursor's are inside it (as many as it has).
void ConsoleRoomBelow(uint8_t rows);
// After a started program: the console's cursor is where the program's output left the BIOS
// cursor, taken into the window (which scrolls up when the output ended below it).
void ConsoleTakeBiosCursor();

// INT 21h 4B00h (exec.cpp): gives 0, or the DOS error number negated. Its arguments are on the
// stack whatever the compiler passes in registers elsewhere.
extern "C" __attribute__((cdecl, regparm(0))) int32_t DosExec(const char* path, void* block);
