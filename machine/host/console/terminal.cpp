// The live terminal. The screen is drawn in place (no alternate screen), so the final screen
// stays visible when the program ends; only cells that changed since the last draw are sent.
#include "machine/host/console/terminal.h"

#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>

#include "machine/host/console/cp437.h"
#include "machine/host/host.h"
#include "machine/host/console/output.h"
#include "machine/host/console/screen.h"

namespace {
constexpr auto kRefreshInterval = std::chrono::milliseconds(30);

bool live = false;
bool rawInput = false;
bool inputIsRaw = false;
termios savedInput;
HostCell shown[kScreenRows][kScreenColumns];
uint32_t shownChanges = 0;
std::chrono::steady_clock::time_point lastDraw;

void WriteAll(const std::string& text) { WriteOut(1, text.data(), text.size()); }

// The PC's colour numbers in ANSI order.
const int kAnsiColour[8] = {0, 4, 2, 6, 1, 5, 3, 7};

std::string Sgr(uint8_t attr) {
  int fg = attr & 0x0F, bg = (attr >> 4) & 0x07;
  std::string s = "\x1b[0;";
  s += std::to_string((fg & 8 ? 90 : 30) + kAnsiColour[fg & 7]);
  s += ";" + std::to_string(40 + kAnsiColour[bg]);
  if (attr & 0x80) s += ";5";
  return s + "m";
}

std::string Goto(int x, int y) { return "\x1b[" + std::to_string(y) + ";" + std::to_string(x) + "H"; }

void Draw() {
  const ScreenState& screen = Screen();
  std::string out = "\x1b[?25l";
  int lastAttr = -1;
  for (int y = 0; y < kScreenRows; ++y) {
    int nextX = -1;  // where the terminal's cursor stands after the previous cell sent
    for (int x = 0; x < kScreenColumns; ++x) {
      const HostCell& cell = screen.cells[y][x];
      HostCell& old = shown[y][x];
      if (cell.ch == old.ch && cell.attr == old.attr) continue;
      old = cell;
      if (nextX != x) out += Goto(x + 1, y + 1);
      if (cell.attr != lastAttr) out += Sgr(cell.attr), lastAttr = cell.attr;
      out += Cp437Glyph(cell.ch);
      nextX = x + 1;
    }
  }
  out += "\x1b[0m" + Goto(screen.x, screen.y) + "\x1b[?25h";
  WriteAll(out);
  shownChanges = screen.changes;
  lastDraw = std::chrono::steady_clock::now();
}

void SetRawInput(bool on) {
  if (!rawInput) return;
  if (on && !inputIsRaw) {
    if (tcgetattr(0, &savedInput) != 0) return;
    termios raw = savedInput;
    raw.c_iflag &= ~static_cast<tcflag_t>(ICRNL | INLCR | IGNCR | IXON | ISTRIP | BRKINT | PARMRK);
    raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ECHONL | IEXTEN);  // ISIG stays
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    if (tcsetattr(0, TCSAFLUSH, &raw) == 0) inputIsRaw = true;
  } else if (!on && inputIsRaw) {
    tcsetattr(0, TCSAFLUSH, &savedInput);
    inputIsRaw = false;
  }
}

// Whether the terminal on standard output can show the whole screen; one whose size is unknown
// is taken to.
bool ScreenFits() {
  winsize size{};
  if (ioctl(1, TIOCGWINSZ, &size) != 0 || size.ws_col == 0 || size.ws_row == 0) return true;
  if (size.ws_col >= kScreenColumns && size.ws_row >= kScreenRows) return true;
  HostFault("the screen needs " + std::to_string(kScreenColumns) + " columns and " + std::to_string(kScreenRows) +
            " rows, this terminal has " + std::to_string(size.ws_col) + " x " + std::to_string(size.ws_row) +
            ": running with the headless log instead");
  return false;
}
}  // namespace

bool TerminalStart(bool liveScreen, bool rawKeys) {
  live = liveScreen && ScreenFits();
  rawInput = rawKeys;
  SetRawInput(true);
  if (!live) return false;
  for (auto& row : shown)
    for (auto& cell : row) cell = HostCell{0xFF, 0xFF};  // nothing shown yet: draw every cell
  WriteAll("\x1b[0m\x1b[H\x1b[2J");
  Draw();
  return true;
}

void TerminalRefresh(bool force) {
  if (!live || Screen().changes == shownChanges) return;
  if (!force && std::chrono::steady_clock::now() - lastDraw < kRefreshInterval) return;
  Draw();
}

void TerminalBell() {
  if (live) WriteAll("\a");
}

void TerminalSuspend() {
  TerminalRefresh(true);
  SetRawInput(false);
}

void TerminalResume() { SetRawInput(true); }

void TerminalStop() {
  if (live) {
    Draw();
    // The shell's prompt goes below the screen, never over it.
    WriteAll(Goto(1, kScreenRows) + "\r\n");
    live = false;
  }
  SetRawInput(false);
  rawInput = false;
}

void TerminalEmergencyRestore() {
  if (inputIsRaw) tcsetattr(0, TCSANOW, &savedInput);
  if (live) {
    static const char kReset[] = "\x1b[0m\x1b[?25h\x1b[25;1H\r\n";
    ssize_t ignored = write(1, kReset, sizeof kReset - 1);
    (void)ignored;
  }
}

void TerminalKeys(const uint8_t* bytes, size_t count, std::string& keys) {
  constexpr int kNumberTooLong = 1000;  // no key's number has four digits
  auto extended = [&keys](uint8_t scan) {
    keys += '\0';
    keys += static_cast<char>(scan);
  };
  for (size_t i = 0; i < count; ++i) {
    uint8_t c = bytes[i];
    if (c == 0x7F) {
      keys += '\b';
      continue;
    }
    if (c != 0x1B || i + 1 >= count || (bytes[i + 1] != '[' && bytes[i + 1] != 'O')) {
      keys += static_cast<char>(c);  // a lone ESC is the Escape key
      continue;
    }
    // ESC [ or ESC O, a number and modifiers (digits, ';'), then the final byte.
    size_t j = i + 2;
    bool linuxF = bytes[i + 1] == '[' && j < count && bytes[j] == '[';  // the Linux console's F1-F5
    if (linuxF) ++j;
    int number = 0;  // kNumberTooLong once it has more digits than any key's
    bool firstNumber = true;
    for (; j < count && ((bytes[j] >= '0' && bytes[j] <= '9') || bytes[j] == ';'); ++j) {
      if (bytes[j] == ';') firstNumber = false;
      else if (firstNumber && number < kNumberTooLong) number = number * 10 + (bytes[j] - '0');
    }
    if (j >= count) break;  // cut short: dropped
    uint8_t final = bytes[j];
    i = j;
    if (linuxF) {
      if (final >= 'A' && final <= 'E') extended(static_cast<uint8_t>(0x3B + (final - 'A')));
      continue;
    }
    switch (final) {
      case 'A': extended(0x48); break;
      case 'B': extended(0x50); break;
      case 'C': extended(0x4D); break;
      case 'D': extended(0x4B); break;
      case 'H': extended(0x47); break;
      case 'F': extended(0x4F); break;
      case 'P': case 'Q': case 'R': case 'S': extended(static_cast<uint8_t>(0x3B + (final - 'P'))); break;
      case '~': {
        static const struct { int number; uint8_t scan; } kTilde[] = {
            {1, 0x47}, {2, 0x52}, {3, 0x53}, {4, 0x4F}, {5, 0x49}, {6, 0x51}, {7, 0x47}, {8, 0x4F},
            {11, 0x3B}, {12, 0x3C}, {13, 0x3D}, {14, 0x3E}, {15, 0x3F}, {17, 0x40}, {18, 0x41},
            {19, 0x42}, {20, 0x43}, {21, 0x44}, {23, 0x85}, {24, 0x86}};
        for (const auto& t : kTilde)
          if (t.number == number) extended(t.scan);
        break;
      }
      default: break;  // unknown: dropped
    }
  }
}
