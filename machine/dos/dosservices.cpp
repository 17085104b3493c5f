// DOS services of the seam: files as bytes through handles, the command tail, the current
// directory and program start (INT 21h 4B00h).
#include "machine/dos/dosrt.h"
#include "machine/dos/psp.h"
#include "machine/machine.h"

namespace {
// INT 21h with AX, BX, CX and DS:DX; gives AX, or -1 with the error in *error when CF is set.
int32_t Dos(uint16_t ax, uint16_t bx, uint16_t cx, const void* dx, uint16_t* error = nullptr) {
  uint8_t failed;
  asm volatile("int $0x21\n\tsetc %1" : "+a"(ax), "=qm"(failed) : "b"(bx), "c"(cx), "d"(dx) : "cc", "memory");
  if (!failed) return ax;
  if (error) *error = ax;
  return -1;
}
}  // namespace

FileHandle FileOpenRead(const char* name) {
  int32_t r = Dos(0x3D00, 0, 0, name);
  return r < 0 ? kNoFile : (FileHandle)r;
}

FileHandle FileCreate(const char* name) {
  int32_t r = Dos(0x3C00, 0, 0, name);
  return r < 0 ? kNoFile : (FileHandle)r;
}

int16_t FileRead(FileHandle file, uint8_t* buffer, uint16_t count) {
  if (file < 0) return -1;
  int32_t r = Dos(0x3F00, (uint16_t)file, count, buffer);
  return r < 0 ? -1 : (int16_t)r;
}

bool FileWrite(FileHandle file, const uint8_t* buffer, uint16_t count) {
  if (file < 0) return false;
  if (count == 0) return true;  // a write of 0 bytes would truncate the file
  return Dos(0x4000, (uint16_t)file, count, buffer) == count;
}

bool FileClose(FileHandle file) {
  if (file < 0) return false;
  return Dos(0x3E00, (uint16_t)file, 0, nullptr) >= 0;
}

uint8_t GetCommandTail(uint8_t tail[127]) { return PspCommandTail(tail); }

void QueryCurrentDirectory(char* directory, uint16_t capacity) {
  if (capacity == 0) return;
  char path[68] = "C:\\";
  uint16_t ax = 0x1900;
  asm volatile("int $0x21" : "+a"(ax) : : "cc");
  path[0] = (char)('A' + (uint8_t)ax);
  // 47h fills 64 bytes at DS:SI with the path after the backslash; on failure the root stays.
  uint8_t failed;
  ax = 0x4700;
  asm volatile("int $0x21\n\tsetc %1" : "+a"(ax), "=qm"(failed) : "d"((uint16_t)0), "S"(path + 3) : "cc", "memory");
  if (failed) path[3] = 0;
  uint16_t i = 0;
  for (; i + 1 < capacity && path[i]; ++i) directory[i] = path[i];
  directory[i] = 0;
}

// ---- Program start -------------------------------------------------------------------------------

// INT 21h 4B00h (exec.cpp): 0, or the DOS error number negated.

namespace {
struct __attribute__((packed)) ExecBlock {
  uint16_t environment;  // 0: a copy of ours
  uint16_t tailOffset, tailSegment;
  uint16_t fcb1Offset, fcb1Segment;
  uint16_t fcb2Offset, fcb2Segment;
};
uint8_t execTail[128];
}  // namespace

ProgramRun RunProgram(const char* path, const uint8_t* tail, uint8_t tailLength) {
  if (tailLength > 126) tailLength = 126;
  execTail[0] = tailLength;
  for (uint8_t i = 0; i < tailLength; ++i) execTail[1 + i] = tail[i];
  execTail[1 + tailLength] = '\r';
  uint16_t cs = CodeSegment();
  // The FCBs are our own PSP's, as DOS parsed them from our (unused) tail.
  ExecBlock block = {0, (uint16_t)(uintptr_t)execTail, cs, 0x5C, cs, 0x6C, cs};
  ProgramRun run = {0, false};
  // With no handler of ours hooked their stack, the end of our block, is given to DOS for the
  // program's time with the code run only before it: a packet driver that stays resident then
  // sits that much lower.
  const bool lent = !HandlerHooked() && ResizeProgramBlock(__lent_start);
  ConsoleRoomBelow(kProgramRows - 1);
  int32_t r = DosExec(path, &block);
  if (lent) {
    const bool back = ResizeProgramBlock(__memory_end);  // not when something stays right above us
    if (back)
      for (uint16_t* p = (uint16_t*)__interrupt_stack_bottom; p < (uint16_t*)__interrupt_stack_top; ++p)
        *p = kStackFill;
    UseHandlerStack(back);
  }
  ConsoleTakeBiosCursor();
  if (r < 0) {
    run.dosError = (uint16_t)-r;
    return run;
  }
  uint16_t ax = 0x4D00;
  asm volatile("int $0x21" : "+a"(ax) : : "cc");
  run.resident = (ax >> 8) == 3;
  run.exitCode = (uint8_t)ax;
  return run;
}
