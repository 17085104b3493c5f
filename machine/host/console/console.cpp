// The screen model and the seam's console operations.
#include <string>

#include "machine/host/console/cp437.h"
#include "machine/host/console/echo.h"
#include "machine/host/board/hostcore.h"
#include "machine/host/console/screen.h"
#include "machine/host/console/terminal.h"

namespace {
ScreenState screen;
HostRect modemPane;
void (*writeHook)(uint8_t) = nullptr;

void ScrollUp(int left, int top, int right, int bottom, uint8_t fillAttr) {
  for (int row = top; row < bottom; ++row)
    for (int col = left; col <= right; ++col) screen.cells[row - 1][col - 1] = screen.cells[row][col - 1];
  for (int col = left; col <= right; ++col) screen.cells[bottom - 1][col - 1] = HostCell{' ', fillAttr};
  ++screen.changes;
}

void LineFeed() {
  if (screen.y < screen.bottom) {
    ++screen.y;
  } else {
    ScrollUp(screen.left, screen.top, screen.right, screen.bottom, screen.attr);
  }
}

// Where the text outside the modem pane goes on when nothing else moves the cursor; whether its
// last character filled the row (the wrap is no line break); whether the cursor was placed since.
int flowX = 1, flowY = 1;
bool flowWrapped = false, placed = false;

void Echo(uint8_t c) {
  if (ScreenInModemPane() || c == 7 || c == 8 || c == 13) return;
  // The cursor was put elsewhere since the last character (a window set, a cursor placed), or
  // placed anew after a full row: the text starts again at another place of the screen, so the
  // log starts a line of its own for it.
  if (EchoLineOpen() && (screen.x != flowX || screen.y != flowY || (placed && flowWrapped))) EchoText("\n");
  EchoText(c == 10 ? "\n" : Cp437Glyph(c));
}
}  // namespace

const ScreenState& Screen() { return screen; }

bool ScreenInModemPane() {
  return screen.left == modemPane.left && screen.top == modemPane.top && screen.right == modemPane.right &&
         screen.bottom == modemPane.bottom;
}

void ScreenReset(const HostOptions& options) {
  for (auto& row : screen.cells)
    for (auto& cell : row) cell = HostCell{' ', 0x07};
  screen.left = screen.top = 1;
  screen.right = kScreenColumns;
  screen.bottom = kScreenRows;
  screen.x = screen.y = 1;
  // The text attribute is the one found under the cursor at start, without blink.
  screen.attr = screen.cells[0][0].attr & 0x7F;
  ++screen.changes;
  modemPane = options.modemPane;
  flowX = flowY = 1;
  flowWrapped = placed = false;
  writeHook = nullptr;
  EchoReset(options.echoStdout);
}

void ScreenWrite(uint8_t c) {
  Echo(c);
  bool wrap = false;
  switch (c) {
    case 7:
      TerminalBell();
      return;
    case 8:
      if (screen.x > screen.left) --screen.x;
      break;
    case 10:
      LineFeed();
      break;
    case 13:
      screen.x = screen.left;
      break;
    default:
      screen.cells[screen.y - 1][screen.x - 1] = HostCell{c, screen.attr};
      if (++screen.x > screen.right) {
        screen.x = screen.left;
        LineFeed();
        wrap = true;
      }
  }
  if (!ScreenInModemPane()) {
    flowX = screen.x;
    flowY = screen.y;
    flowWrapped = wrap;
    placed = false;
  }
  ++screen.changes;
}

void ScreenTeletype(uint8_t c) {
  switch (c) {
    case 7:
      TerminalBell();
      return;
    case 8:
      if (screen.x > 1) --screen.x;
      break;
    case 13:
      screen.x = 1;
      break;
    default:
      if (c != 10) {
        screen.cells[screen.y - 1][screen.x - 1].ch = c;
        if (++screen.x <= kScreenColumns) break;
        screen.x = 1;
      }
      if (screen.y < kScreenRows) {
        ++screen.y;
      } else {
        // The BIOS fills the new row with the attribute found under the cursor.
        ScrollUp(1, 1, kScreenColumns, kScreenRows, screen.cells[screen.y - 1][screen.x - 1].attr);
      }
  }
  ++screen.changes;
}

void ScreenRoomBelow(int rows) {
  if (rows > screen.bottom - screen.top) rows = screen.bottom - screen.top;
  for (; screen.bottom - screen.y < rows; --screen.y)
    ScrollUp(screen.left, screen.top, screen.right, screen.bottom, screen.attr);
  ++screen.changes;
}

void ScreenCursorIntoWindow() {
  if (screen.y > screen.bottom) {
    for (int n = screen.y - screen.bottom; n > 0; --n)
      ScrollUp(screen.left, screen.top, screen.right, screen.bottom, screen.attr);
    screen.y = screen.bottom;
  }
  if (screen.y < screen.top) screen.y = screen.top;
  if (screen.x < screen.left) screen.x = screen.left;
  if (screen.x > screen.right) screen.x = screen.right;
  ++screen.changes;
}

void ScreenSetWindow(int left, int top, int right, int bottom) {
  placed = true;
  screen.left = left;
  screen.top = top;
  screen.right = right;
  screen.bottom = bottom;
  screen.x = left;
  screen.y = top;
  ++screen.changes;
}

void ScreenClearWindow() {
  placed = true;
  for (int row = screen.top; row <= screen.bottom; ++row)
    for (int col = screen.left; col <= screen.right; ++col) screen.cells[row - 1][col - 1] = HostCell{' ', screen.attr};
  screen.x = screen.left;
  screen.y = screen.top;
  ++screen.changes;
}

void ScreenSetCursor(int x, int y) {
  placed = true;
  screen.x = x;
  screen.y = y;
  ++screen.changes;
}

// ---- The seam --------------------------------------------------------------------------------

void ConsoleWindow(uint8_t x1, uint8_t y1, uint8_t x2, uint8_t y2) {
  if (x1 >= 1 && x1 <= x2 && x2 <= kScreenColumns && y1 >= 1 && y1 <= y2 && y2 <= kScreenRows)
    ScreenSetWindow(x1, y1, x2, y2);
  HostStep();
}

void ConsoleClear() {
  ScreenClearWindow();
  TerminalRefresh(false);
  HostStep();
}

void ConsoleGotoXY(uint8_t x, uint8_t y) {
  int col = screen.left + x - 1, row = screen.top + y - 1;
  if (x >= 1 && y >= 1 && col <= screen.right && row <= screen.bottom) ScreenSetCursor(col, row);
  HostStep();
}

uint8_t ConsoleWhereX() {
  uint8_t x = static_cast<uint8_t>(screen.x - screen.left + 1);
  HostStep();
  return x;
}

uint8_t ConsoleWhereY() {
  uint8_t y = static_cast<uint8_t>(screen.y - screen.top + 1);
  HostStep();
  return y;
}

void ConsoleBackground(uint8_t colour) {
  screen.attr = static_cast<uint8_t>((screen.attr & 0x8F) | ((colour & 0x07) << 4));
  HostStep();
}

void HostOnConsoleWrite(void (*hook)(uint8_t c)) { writeHook = hook; }

void ConsoleWriteChar(uint8_t c) {
  if (writeHook) writeHook(c);
  ScreenWrite(c);
  TerminalRefresh(false);
  HostStep();
}

// ---- Inspection ------------------------------------------------------------------------------

HostCell HostScreenCell(int x, int y) {
  if (x < 1 || x > kScreenColumns || y < 1 || y > kScreenRows) return HostCell{0, 0};
  return screen.cells[y - 1][x - 1];
}

std::string HostScreenRow(int y) {
  std::string row;
  for (int x = 1; x <= kScreenColumns; ++x) row += static_cast<char>(HostScreenCell(x, y).ch);
  return row;
}

int HostCursorX() { return screen.x; }
int HostCursorY() { return screen.y; }

