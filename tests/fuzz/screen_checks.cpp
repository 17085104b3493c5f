#include "tests/fuzz/screen_checks.h"

#include "machine/host/console/cp437.h"
#include "machine/host/host.h"
#include "machine/host/console/screen.h"
#include "tests/fuzz/fuzzpeer.h"
#include "tests/fuzz/harness.h"

namespace {
const uint8_t kBlack = 0x07, kBlue = 0x17, kRed = 0x47, kSeparatorChar = 205;

std::string Where(int x, int y, const char* what) {
  return std::string(what) + " at column " + std::to_string(x) + ", row " + std::to_string(y);
}

// The cells, read straight from the model: the checks look at every one after every byte of a
// dialogue. Row y, column x (1-based) is Cells()[y - 1][x - 1].
const HostCell (&Cells())[kScreenRows][kScreenColumns] { return Screen().cells; }

bool RowIs(int y, uint8_t ch, uint8_t attr) {
  const auto& cells = Cells();
  for (int x = 1; x <= 80; ++x) {
    const HostCell c = cells[y - 1][x - 1];
    if (c.ch != ch || c.attr != attr) return false;
  }
  return true;
}
}  // namespace

bool SeparatorDrawn() { return RowIs(11, kSeparatorChar, kBlack); }

std::string LayoutFault(bool closed) {
  const auto& cells = Cells();
  const int shift = closed ? 1 : 0;
  const int separator = 11 - shift;
  for (int x = 1; x <= 80; ++x) {
    const HostCell c = cells[separator - 1][x - 1];
    if (c.ch != kSeparatorChar || c.attr != kBlack) return Where(x, separator, "separator broken");
  }
  for (int y = 25 - shift; y <= 25; ++y)
    for (int x = 1; x <= 80; ++x) {
      const HostCell c = cells[y - 1][x - 1];
      if (c.ch != ' ' || c.attr != kBlack) return Where(x, y, "output below the message pane");
    }
  for (int y = 1; y < separator; ++y)
    for (int x = 1; x <= 80; ++x)
      if (cells[y - 1][x - 1].attr != kBlack) return Where(x, y, "modem pane cell not black");
  for (int y = separator + 1; y < 25 - shift; ++y)
    for (int x = 1; x <= 80; ++x) {
      const uint8_t a = cells[y - 1][x - 1].attr;
      if (a != kBlue && a != kRed) return Where(x, y, "message pane cell neither blue nor red");
    }
  return "";
}

std::string SecretSeen() {
  const auto& cells = Cells();
  for (int y = 1; y <= 25; ++y)
    for (int x = 1; x <= 80; ++x)
      if (IsSecretByte(cells[y - 1][x - 1].ch)) return Where(x, y, "password byte on the screen");
  const std::string log = HostConsoleLog();
  for (int b = kSecretFirst; b <= kSecretLast; ++b)
    if (log.find(Cp437Glyph(static_cast<uint8_t>(b))) != std::string::npos) return "password byte in the console log";
  for (const auto& file : FuzzFolderFiles())
    for (unsigned char c : file.second)
      if (IsSecretByte(c)) return "password byte in the file " + file.first;
  return "";
}
