// The host programs' entry: the machine set up from the environment, then the program run.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "machine/host/host.h"
#include "machine/host/console/keyboard.h"

namespace {
// A standard descriptor that was closed at start gets /dev/null, so that the first file or
// socket opened (the simulator's log, a TCP peer) never stands in for it.
void OpenClosedStandardDescriptors() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    int opened = open("/dev/null", O_RDWR);
    if (opened >= 0 && opened != fd) {
      dup2(opened, fd);
      close(opened);
    }
  }
}
}  // namespace

int main(int argc, char** argv) {
  OpenClosedStandardDescriptors();
  HostOptions options = HostOptionsFromEnvironment();
  HostReset(options);
  HostWirePortsFromEnvironment();
  KeyboardUseInput(0, isatty(0) != 0);  // a terminal sends its cursor keys as sequences
  // DOS hands "prog x y" over as " x y".
  std::string tail;
  for (int i = 1; i < argc; ++i) tail += std::string(" ") + argv[i];
  HostSetCommandTail(tail);
  std::exit(HostRun(ProgramMain));
}
