// A test program of the seam, built for both machines: the first word of its command tail picks
// what it exercises; it reports on the console and through its exit code.
#include "machine/machine.h"

uint8_t ProbePace();  // machine-specific: pace_dos.cpp, pace_host.cpp
void ProbeHandlerStack();

namespace {
void Print(const char* s) {
  while (*s) ConsoleWriteChar((uint8_t)*s++);
}
void PrintDec(uint32_t v) {
  char d[10];
  int n = 0;
  do d[n++] = (char)('0' + v % 10), v /= 10;
  while (v);
  while (n) ConsoleWriteChar((uint8_t)d[--n]);
}
void PrintHex(uint8_t v) {
  ConsoleWriteChar((uint8_t)"0123456789ABCDEF"[v >> 4]);
  ConsoleWriteChar((uint8_t)"0123456789ABCDEF"[v & 15]);
}
void Line(const char* s) {
  Print(s);
  Print("\r\n");
}

uint8_t tail[127];
uint8_t tailLength;
// The n-th blank-separated word of the tail, NUL-ended, in `out`.
bool Word(int n, char* out, int capacity) {
  int i = 0;
  for (int w = 0;; ++w) {
    while (i < tailLength && tail[i] == ' ') ++i;
    if (i >= tailLength) return false;
    if (w == n) break;
    while (i < tailLength && tail[i] != ' ') ++i;
  }
  int k = 0;
  while (i < tailLength && tail[i] != ' ' && k + 1 < capacity) out[k++] = (char)tail[i++];
  out[k] = 0;
  return true;
}
bool Is(const char* a, const char* b) {
  while (*a && *a == *b) ++a, ++b;
  return *a == *b;
}

// Console: windows, colours, wrap, scroll, backspace, carriage return, bell, cursor queries.
uint8_t Screen() {
  ConsoleBackground(0);
  ConsoleClear();
  Line("whole screen");
  ConsoleWindow(5, 3, 30, 8);
  ConsoleBackground(1);
  ConsoleClear();
  Print("a line longer than the twenty-six columns wraps");
  Print("\r\n");
  for (int i = 1; i <= 6; ++i) {
    Print("row ");
    PrintDec((uint32_t)i);
    Print("\r\n");
  }
  Print("abc\b\bX\rY\a");
  ConsoleGotoXY(20, 2);
  Print("G");
  ConsoleGotoXY(27, 1);  // outside the window: ignored
  ConsoleGotoXY(1, 7);   // likewise
  Print(" at ");
  PrintDec(ConsoleWhereX());
  Print(",");
  PrintDec(ConsoleWhereY());
  ConsoleBackground(4);
  ConsoleGotoXY(1, 6);
  Print("red line end\r\n");
  ConsoleBackground(1);
  Print("blue");
  ConsoleWindow(50, 12, 49, 13);  // an empty rectangle: refused, the window stays
  Print("+");
  ConsoleWindow(40, 12, 80, 25);
  ConsoleBackground(2);
  for (int i = 0; i < 15; ++i) Print("0123456789");
  ConsoleWindow(1, 1, 80, 25);
  ConsoleGotoXY(1, 25);
  return 0;
}

uint8_t Keys() {
  Print("pending ");
  PrintDec(KeyPending());
  Print(" keys");
  for (;;) {
    uint8_t k = ReadKey();
    Print(" ");
    PrintHex(k);
    if (k == 'q') break;
  }
  Print(" then");
  while (!KeyPending()) {
  }
  Print(" ");
  PrintHex(ReadKey());
  Print("\r\n");
  return 0;
}

uint8_t Files() {
  FileHandle f = FileCreate("T.TXT");
  bool written = FileWrite(f, (const uint8_t*)"hello\r\n", 7) && FileWrite(f, (const uint8_t*)"", 0);
  Print(written && FileClose(f) ? "written" : "not written");
  uint8_t buffer[20];
  f = FileOpenRead("T.TXT");
  int16_t n = FileRead(f, buffer, sizeof buffer);
  Print(" read ");
  PrintDec((uint32_t)n);
  Print(" then ");
  PrintDec((uint32_t)FileRead(f, buffer + n, sizeof buffer));
  Print(FileClose(f) ? " closed" : " not closed");
  Print(FileOpenRead("MISSING.TXT") == kNoFile ? " missing" : " found?");
  Print(FileCreate("NODIR\\X.TXT") == kNoFile ? " refused" : " created?");
  Print(" [");
  for (int16_t i = 0; i < n; ++i)
    if (buffer[i] >= ' ') ConsoleWriteChar(buffer[i]);
  Line("]");
  return 0;
}

uint8_t Directory() {
  char directory[80];
  QueryCurrentDirectory(directory, sizeof directory);
  Print("dir [");
  Print(directory);
  Print("] tail [");
  for (uint8_t i = 0; i < tailLength; ++i) ConsoleWriteChar(tail[i]);
  Line("]");
  return 0;
}

void Run(const char* path, const char* args) {
  uint8_t length = 0;
  while (args[length]) ++length;
  Line(path);
  // What the program prints comes at the console's cursor, which then follows it.
  ProgramRun run = RunProgram(path, (const uint8_t*)args, length);
  Print("error ");
  PrintDec(run.dosError);
  Line(run.resident ? " resident" : " ended");
}

uint8_t Programs() {
  SwapRuntimeVectors();
  Run("C:\\NOSUCH.COM", "");
  Run("C:\\TERMIN.COM", " 0x66");
  Run("C:\\SLIPPER.EXE", "com2 vec=0x66 baud=19200 ether");
  ProbeHandlerStack();
  Run("C:\\TERMIN.COM", " 0x66");
  Run("C:\\VECPROBE.COM", " C:\\DURING.TXT");  // the vectors a started program finds
  ProbeHandlerStack();
  SwapRuntimeVectors();
  return 0;
}

ExitProcedure before;
void First() { Line("first exit procedure"); }
void Second() {
  Line("second exit procedure");
  ExitProc = before;
}
void Chain() {
  ExitProc = First;
  before = ExitProc;
  ExitProc = Second;
}

volatile int zero;
}  // namespace

void ProbePrintDec(uint32_t v) { PrintDec(v); }

uint8_t ProgramMain() {
  tailLength = GetCommandTail(tail);
  char what[16] = "";
  Word(0, what, sizeof what);
  if (Is(what, "screen")) return Screen();
  if (Is(what, "keys")) return Keys();
  if (Is(what, "files")) return Files();
  if (Is(what, "dir")) return Directory();
  if (Is(what, "run")) return Programs();
  Chain();
  if (Is(what, "halt")) Halt(7);
  if (Is(what, "error")) RunError(101);
  if (Is(what, "divide")) return (uint8_t)(100 / zero);
  if (Is(what, "poll")) {  // polls until a break ends the program
    for (;;) {
      DisableInterrupts();
      EnableInterrupts();
    }
  }
  if (Is(what, "read")) return ReadKey();  // waits for a key
  if (Is(what, "pace")) return ProbePace();
  Line("unknown");
  return 3;
}
