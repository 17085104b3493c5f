// dosscreen SCREEN.BIN SCREEN.TXT [SCREEN.PNG]: turns SCRDUMP.COM's dump of the DOS text screen
// (80 x 25 character/attribute pairs, then the cursor's column and row from 0) into the screen file
// that the host machine writes, and optionally renders it to a PNG with ImageMagick.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>

#include "tests/dos/screenfile.h"

int main(int argc, char** argv) {
  if (argc < 3) {
    std::cerr << "usage: dosscreen SCREEN.BIN SCREEN.TXT [SCREEN.PNG]\n";
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  std::string dump((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::string text;
  if (!ScreenFileFromDump(dump, text)) {
    std::cerr << "dosscreen: " << argv[1] << " is not a screen dump\n";
    return 1;
  }
  std::ofstream(argv[2], std::ios::binary) << text;
  if (argc > 3 && !RenderScreenPng(text, argv[3])) {
    std::cerr << "dosscreen: could not render " << argv[3] << "\n";
    return 1;
  }
  return 0;
}
