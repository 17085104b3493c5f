// Stand-in for termin.com: removes the resident packet driver (its marker file) if there is one.
#include <cstdio>
#include <fstream>
#include <string>

#include "tests/standins/standin.h"

int main(int argc, char** argv) {
  std::string tail = standin::Tail(argc, argv);
  standin::Log(STANDIN_NAME, tail);
  standin::HoldIfAsked(STANDIN_NAME);
  std::ifstream marker(standin::kResidentMarker);
  std::string driver;
  if (!marker || !std::getline(marker, driver)) {
    std::printf("No packet driver found at %s\n", tail.c_str());
    return 0;
  }
  marker.close();
  // STANDIN_TERMIN_FAIL=1: the driver refuses, as our TERMIN.COM reports it.
  const char* fail = std::getenv("STANDIN_TERMIN_FAIL");
  if (fail != nullptr && std::strcmp(fail, "1") == 0) {
    std::printf("Packet driver %s at %s cannot terminate (error 7), still resident\n", driver.c_str(), tail.c_str());
    return 2;
  }
  std::remove(standin::kResidentMarker);
  std::printf("Packet driver %s at %s removed\n", driver.c_str(), tail.c_str());
  return 0;
}
