// The console on the real text screen (video memory at B800:0000, 80 x 25), keys through INT 16h,
// delays from the timer. The BIOS cursor follows ours, so DOS output after the program lands there.
#include "machine/dos/dosrt.h"
#include "machine/machine.h"

namespace {
const uint16_t kVideo = 0xB800;
const uint8_t kColumns = 80, kRows = 25;

// Window and cursor, 0-based on the whole screen.
uint8_t left, top, right = kColumns - 1, bottom = kRows - 1;
uint8_t cx, cy;
uint8_t attr = 0x07;
// The scan code of an extended key whose 0 has been handed out.
uint8_t pendingScan;
bool scanPending;

uint32_t Cell(uint8_t x, uint8_t y) { return ((uint32_t)y * kColumns + x) * 2; }

void SyncCursor() {
  asm volatile("int $0x10" : : "a"((uint16_t)0x0200), "b"((uint16_t)0), "d"((uint16_t)(cy << 8 | cx))
               : "cc", "memory");
}

// The window's part of row y, in blanks of the current attribute (a string store into video memory).
void FillRow(uint8_t y) {
  uint32_t to = Cell(left, y), count = (uint32_t)(right - left + 1);
  asm volatile("pushw %%es\n\tmovw %w3, %%es\n\trep stosw\n\tpopw %%es"
               : "+D"(to), "+c"(count)
               : "a"((uint16_t)(attr << 8 | ' ')), "r"(kVideo)
               : "memory");
}

// Moves the window's rows up by one: a string move within video memory per row.
void ScrollWindow() {
  for (uint8_t y = top; y < bottom; ++y) {
    uint32_t to = Cell(left, y), from = Cell(left, y + 1), count = (uint32_t)(right - left + 1);
    asm volatile("pushw %%ds\n\tpushw %%es\n\tmovw %w3, %%ds\n\tmovw %w3, %%es\n\trep movsw\n\tpopw %%es\n\tpopw %%ds"
                 : "+D"(to), "+S"(from), "+c"(count)
                 : "r"(kVideo)
                 : "memory");
  }
  FillRow(bottom);
}

void LineFeed() {
  if (cy < bottom)
    ++cy;
  else
    ScrollWindow();
}
}  // namespace

BEFORE_PROGRAM_RUN void ConsoleStart() {
  cx = FarPeekB(0x40, 0x50);
  cy = FarPeekB(0x40, 0x51);
  if (cx >= kColumns) cx = kColumns - 1;
  if (cy >= kRows) cy = kRows - 1;
  attr = FarPeekB(kVideo, Cell(cx, cy) + 1) & 0x7F;
}

void ConsoleRoomBelow(uint8_t rows) {
  for (; (uint8_t)(bottom - cy) < rows && cy > top; --cy) ScrollWindow();
  SyncCursor();
}

void ConsoleTakeBiosCursor() {
  uint8_t x = FarPeekB(0x40, 0x50), y = FarPeekB(0x40, 0x51);
  for (; y > bottom; --y) ScrollWindow();
  cy = y < top ? top : y;
  cx = x < left ? left : x > right ? right : x;
  SyncCursor();
}

void ConsoleWindow(uint8_t x1, uint8_t y1, uint8_t x2, uint8_t y2) {
  if (x1 >= 1 && x1 <= x2 && x2 <= kColumns && y1 >= 1 && y1 <= y2 && y2 <= kRows) {
    left = x1 - 1, top = y1 - 1, right = x2 - 1, bottom = y2 - 1;
    cx = left, cy = top;
    SyncCursor();
  }
}

void ConsoleClear() {
  BreakCheck();
  for (uint8_t y = top; y <= bottom; ++y) FillRow(y);
  cx = left, cy = top;
  SyncCursor();
}

void ConsoleGotoXY(uint8_t x, uint8_t y) {
  if (x < 1 || y < 1 || left + x - 1 > right || top + y - 1 > bottom) return;
  cx = (uint8_t)(left + x - 1), cy = (uint8_t)(top + y - 1);
  SyncCursor();
}

uint8_t ConsoleWhereX() { return (uint8_t)(cx - left + 1); }
uint8_t ConsoleWhereY() { return (uint8_t)(cy - top + 1); }

void ConsoleBackground(uint8_t colour) { attr = (uint8_t)((attr & 0x8F) | ((colour & 0x07) << 4)); }

void ConsoleWriteChar(uint8_t c) {
  BreakCheck();
  switch (c) {
    case 7:  // the BIOS teletype beeps and leaves the cursor alone
      asm volatile("int $0x10" : : "a"((uint16_t)0x0E07), "b"((uint16_t)0) : "cc", "memory");
      return;
    case 8:
      if (cx > left) --cx;
      break;
    case 10:
      LineFeed();
      break;
    case 13:
      cx = left;
      break;
    default:
      FarPokeW(kVideo, Cell(cx, cy), (uint16_t)(attr << 8 | c));
      if (++cx > right) {
        cx = left;
        LineFeed();
      }
  }
  SyncCursor();
}

// ---- Keys -------------------------------------------------------------------------------------

bool KeyPending() {
  BreakCheck();
  if (scanPending) return true;
  uint8_t none;
  uint16_t ax = 0x0100;
  asm volatile("int $0x16\n\tsetz %1" : "+a"(ax), "=qm"(none) : : "cc", "memory");
  return !none;
}

uint8_t ReadKey() {
  BreakCheck();
  if (scanPending) {
    scanPending = false;
    return pendingScan;
  }
  uint16_t ax = 0x0000;
  asm volatile("int $0x16" : "+a"(ax) : : "cc", "memory");
  BreakCheck();
  uint8_t ascii = (uint8_t)ax;
  if (ascii == 0) {
    pendingScan = (uint8_t)(ax >> 8);
    scanPending = true;
  }
  return ascii;
}

// The BIOS keeps each key's word in its ring at 0040:001E-003D after the key was read; only the
// head (001A) and tail (001C) pointers move. The slots from the tail round to the head hold no
// key to be read: they are cleared, the pointers left alone.
void ForgetReadKeys() {
  const uint16_t kRingStart = 0x1E, kRingEnd = 0x3E;
  if (!scanPending) pendingScan = 0;
  uint16_t saved = SaveAndDisableInterrupts();
  const uint16_t head = FarPeekW(0x40, 0x1A);
  uint16_t slot = FarPeekW(0x40, 0x1C);
  const bool ours = head >= kRingStart && head < kRingEnd && slot >= kRingStart && slot < kRingEnd &&
                    !((head | slot) & 1);
  if (ours) {
    do {
      FarPokeW(0x40, slot, 0);
      slot = (uint16_t)(slot + 2 == kRingEnd ? kRingStart : slot + 2);
    } while (slot != head);
  }
  RestoreInterrupts(saved);
}

// ---- Delay --------------------------------------------------------------------------------------

void Delay(uint16_t milliseconds) {
  // 2386.364 timer units a millisecond.
  uint32_t target = (uint32_t)milliseconds * 2386 + ((uint32_t)milliseconds * 93 >> 8);
  uint32_t elapsed = 0;
  uint16_t last = ReadPit();
  while (elapsed < target) {
    BreakCheck();
    uint16_t now = ReadPit();
    elapsed += (uint32_t)(uint16_t)(last - now) << dosPitShift;
    last = now;
  }
}
