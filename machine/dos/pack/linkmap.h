// Host side of the DOS build: the value of a symbol that the link script sets ("0x... NAME = ..."
// in ld's map of a .COM), for the packer and the DOS tests.
#pragma once
#include <sstream>
#include <string>

// -1 when the map has no such line.
inline long LinkMapSymbol(const std::string& map, const std::string& name) {
  std::istringstream in(map);
  for (std::string line; std::getline(in, line);) {
    std::istringstream words(line);
    std::string value, symbol, equals;
    if (words >> value >> symbol >> equals && symbol == name && equals == "=" && value.rfind("0x", 0) == 0)
      return std::stol(value, nullptr, 16);
  }
  return -1;
}
