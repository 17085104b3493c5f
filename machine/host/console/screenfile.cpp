// The screen file: 25 rows of text, 25 rows of attributes in hexadecimal, the cursor.
#include <cstdio>
#include <string>

#include "machine/host/console/cp437.h"
#include "machine/host/host.h"

std::string HostScreenFileText() {
  std::string text;
  for (int y = 1; y <= 25; ++y) {
    for (int x = 1; x <= 80; ++x) text += Cp437Glyph(HostScreenCell(x, y).ch);
    text += '\n';
  }
  for (int y = 1; y <= 25; ++y) {
    for (int x = 1; x <= 80; ++x) {
      char hex[3];
      std::snprintf(hex, sizeof hex, "%02X", HostScreenCell(x, y).attr);
      text += hex;
    }
    text += '\n';
  }
  text += "cursor " + std::to_string(HostCursorX()) + " " + std::to_string(HostCursorY()) + "\n";
  return text;
}
