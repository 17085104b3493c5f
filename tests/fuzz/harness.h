// What every fuzz target shares: reading the fuzzer's bytes, a working folder in RAM, reporting a
// finding, and the checks on the machine that hold after any run of the programs.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

#include "machine/host/host.h"

// The fuzzer's bytes, taken from the front; zeros once they are used up.
class FuzzBytes {
 public:
  FuzzBytes(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  bool Empty() const { return at_ >= size_; }
  uint8_t Byte() { return at_ < size_ ? data_[at_++] : 0; }
  std::string Take(size_t n) {
    std::string s;
    while (n-- > 0 && !Empty()) s += static_cast<char>(Byte());
    return s;
  }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t at_ = 0;
};

// Makes a fresh folder (in /dev/shm when there is one) the current directory, once per process;
// it is removed at exit. The fuzzer's corpus and artifact paths must therefore be absolute.
void FuzzEnterFolder();
// Writes `bytes` as the file `name` of the current directory.
void FuzzWriteFile(const char* name, const std::string& bytes);
// Every file of the current directory with its contents.
std::vector<std::pair<std::string, std::string>> FuzzFolderFiles();
// Removes every file of the current directory.
void FuzzEmptyFolder();

// A finding: prints what broke and aborts, so that libFuzzer keeps the input.
[[noreturn]] void FuzzFail(const std::string& what);
#define FUZZ_CHECK(condition, what) \
  do {                              \
    if (!(condition)) FuzzFail(what); \
  } while (0)

// The exit codes the programs document: 0 to 4, the run-time errors, a user break.
bool DocumentedExitCode(int code);

// The serial vectors (0x0B, 0x0C) and the 8259A mask as found before a run.
struct MachineBefore {
  InterruptVector irq3, irq4;
  uint8_t imr;
};
MachineBefore SnapshotMachine();
// After a run: vectors and mask as found, and every UART with IER 0 and OUT2 off, as the driver's
// removal leaves them (a port never installed is left so as well).
void CheckMachineAfter(const MachineBefore& before);
// The receive and send ring indices of every port are inside their rings.
void CheckRings();

// The machine the dialogue targets run on: the usual receive time-out of 300 ms. A time-out is
// 65535 polls whatever its length, so a shorter one saves no real time, and it breaks the
// programs' budgets: at 1 ms the 65535 polls for an empty transmitter last 0.5 ms, less than one
// character at 1200 bit/s (8.3 ms), so every command would fail. A much longer one makes each poll
// so slow that the interrupt routine no longer keeps up with 38400 bit/s (overruns).
HostOptions FuzzMachine();

// Machine time of one receive time-out of the driver (65535 polls).
uint64_t TimeoutNs();
