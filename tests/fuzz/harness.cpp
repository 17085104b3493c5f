#include "tests/fuzz/harness.h"

#include <dirent.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <iterator>

#include "machine/runerrors.h"
#include "serial/cominternal.h"
#include "serial/comport.h"
#include "machine/chips.h"

namespace {
std::string folder;

void RemoveFolder() {
  if (folder.empty()) return;
  if (chdir("/") != 0) return;
  DIR* d = opendir(folder.c_str());
  if (d != nullptr) {
    while (dirent* e = readdir(d)) {
      std::string name = e->d_name;
      if (name != "." && name != "..") unlink((folder + "/" + name).c_str());
    }
    closedir(d);
  }
  rmdir(folder.c_str());
}
}  // namespace

void FuzzEnterFolder() {
  if (!folder.empty()) return;
  struct stat st;
  std::string base = stat("/dev/shm", &st) == 0 && S_ISDIR(st.st_mode) ? "/dev/shm" : "/tmp";
  std::string pattern = base + "/zarnfuzz.XXXXXX";
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  if (mkdtemp(name.data()) == nullptr || chdir(name.data()) != 0) {
    perror("fuzz folder");
    abort();
  }
  folder = name.data();
  atexit(RemoveFolder);
}

void FuzzWriteFile(const char* name, const std::string& bytes) {
  FILE* f = fopen(name, "wb");
  if (f == nullptr) FuzzFail(std::string("cannot write ") + name);
  fwrite(bytes.data(), 1, bytes.size(), f);
  fclose(f);
}

std::vector<std::pair<std::string, std::string>> FuzzFolderFiles() {
  std::vector<std::pair<std::string, std::string>> files;
  DIR* d = opendir(".");
  if (d == nullptr) return files;
  while (dirent* e = readdir(d)) {
    std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    std::ifstream in(name, std::ios::binary);
    files.emplace_back(name, std::string(std::istreambuf_iterator<char>(in), {}));
  }
  closedir(d);
  return files;
}

void FuzzEmptyFolder() {
  DIR* d = opendir(".");
  if (d == nullptr) return;
  while (dirent* e = readdir(d)) {
    std::string name = e->d_name;
    if (name != "." && name != "..") unlink(name.c_str());
  }
  closedir(d);
}

void FuzzFail(const std::string& what) {
  fprintf(stderr, "\n*** fuzz finding: %s\n", what.c_str());
  fflush(stderr);
  abort();
}

bool DocumentedExitCode(int code) {
  switch (code) {
    case 0: case 1: case 2: case 3: case 4:
    case kErrorFileRead: case kErrorFileWrite: case kErrorFileCreate: case kErrorFileClose:
    case kErrorConsoleInput: case kErrorConsoleOutput: case kErrorDivide:
    case kExitUserBreak:
      return true;
    default:
      return false;
  }
}

MachineBefore SnapshotMachine() { return MachineBefore{HostVector(0x0B), HostVector(0x0C), HostPicImr()}; }

void CheckMachineAfter(const MachineBefore& before) {
  FUZZ_CHECK(HostVector(0x0B) == before.irq3, "vector 0x0B not as found");
  FUZZ_CHECK(HostVector(0x0C) == before.irq4, "vector 0x0C not as found");
  FUZZ_CHECK(HostPicImr() == before.imr, "8259A mask not as found: " + std::to_string(HostPicImr()));
  for (int port = 1; port <= 4; ++port) {
    const HostUartRegs u = HostUart(port);
    FUZZ_CHECK(u.ier == 0, "COM" + std::to_string(port) + " IER left at " + std::to_string(u.ier));
    FUZZ_CHECK((u.mcr & UART_MCR_OUT2) == 0, "COM" + std::to_string(port) + " OUT2 left on");
  }
  CheckRings();
}

void CheckRings() {
  for (int i = 0; i < kComPorts; ++i) {
    FUZZ_CHECK(ComRxIn[i] < kRxRingSize && ComRxOut[i] < kRxRingSize, "receive ring index out of range");
    FUZZ_CHECK(ComTxIn[i] < kTxRingSize && ComTxOut[i] < kTxRingSize, "send ring index out of range");
  }
}

HostOptions FuzzMachine() {
  HostOptions options;
  options.timeoutMs = 300;
  return options;
}

uint64_t TimeoutNs() { return HostStepNs() * 2 * kComPolls; }

// The host run time puts its own handlers on the crash signals while a program runs, and they end
// the process quietly; AddressSanitizer keeps its own instead, so that a finding inside a run (an
// abort from a check, a wild access) is reported and the fuzzer keeps the input.
extern "C" const char* __asan_default_options() {
  return "allow_user_segv_handler=0:handle_abort=1:handle_sigill=1";
}
