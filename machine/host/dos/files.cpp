// Files of the programs: real files, by DOS's rules for names (any case finds the file).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "machine/host/dos/dospath.h"
#include "machine/host/board/hostcore.h"
#include "machine/host/console/output.h"
#include "machine/machine.h"

namespace {
// The host path for a DOS file name: an existing file of any case, else the name as written.
std::string HostFileName(const char* name) {
  std::string path = HostPathFromDos(name);
  std::string found = path;
  if (FindPathIgnoringCase(found) == PathLookup::kFound) return found;
  return path;
}

FileHandle ToHandle(int fd) {
  if (fd < 0) return kNoFile;
  if (fd > 0x7FFF) {
    close(fd);
    return kNoFile;
  }
  return static_cast<FileHandle>(fd);
}
}  // namespace

FileHandle FileOpenRead(const char* name) {
  FileHandle file = ToHandle(open(HostFileName(name).c_str(), O_RDONLY | O_CLOEXEC));
  // DOS opens no directory as a file; Linux would, and fail only at the first read.
  struct stat st;
  if (file != kNoFile && fstat(file, &st) == 0 && S_ISDIR(st.st_mode)) {
    close(file);
    file = kNoFile;
  }
  HostStep();
  return file;
}

FileHandle FileCreate(const char* name) {
  FileHandle file = ToHandle(open(HostFileName(name).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
  HostStep();
  return file;
}

int16_t FileRead(FileHandle file, uint8_t* buffer, uint16_t count) {
  if (count > 0x7FFF) count = 0x7FFF;  // the result must fit
  ssize_t n;
  do {  // a break ends a read that waits (a pipe that sends nothing): HostStep takes it
    n = file < 0 ? -1 : read(file, buffer, count);
  } while (n < 0 && errno == EINTR && !HostBreaking());
  HostStep();
  return n < 0 ? int16_t(-1) : static_cast<int16_t>(n);
}

bool FileWrite(FileHandle file, const uint8_t* buffer, uint16_t count) {
  // A write that waits (a full pipe) gives way to a break as the console's output does.
  bool written = file >= 0 && WriteOut(file, reinterpret_cast<const char*>(buffer), count);
  HostStep();
  return written;
}

bool FileClose(FileHandle file) {
  bool closed = file >= 0 && close(file) == 0;
  HostStep();
  return closed;
}
