// Stand-in for the SLIP and CSLIP packet drivers (STANDIN_NAME): records its start and "stays
// resident" by leaving a marker file naming itself. STANDIN_FAIL=1 makes it fail instead.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "tests/standins/standin.h"

int main(int argc, char** argv) {
  std::string tail = standin::Tail(argc, argv);
  standin::Log(STANDIN_NAME, tail);
  standin::HoldIfAsked(STANDIN_NAME);
  const char* fail = std::getenv("STANDIN_FAIL");
  if (fail != nullptr && std::strcmp(fail, "1") == 0) {
    std::printf("%s: cannot initialise the port, not installed\n", STANDIN_NAME);
    return 1;
  }
  if (FILE* marker = std::fopen(standin::kResidentMarker, "w")) {
    std::fprintf(marker, "%s\n", STANDIN_NAME);
    std::fclose(marker);
  }
  std::printf("%s packet driver installed: %s\n", STANDIN_NAME, tail.c_str());
  return standin::kResidentStatus;
}
