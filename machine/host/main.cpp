// The host programs' entry: the machine set up from the environment, then the program run.
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "machine/host/host.h"
#include "machine/host/keyboard.h"

int main(int argc, char** argv) {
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
