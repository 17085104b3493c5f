// The host PC model's text screen: cells, window, cursor, attribute (the headless echo of what
// is written: echo.h).
// Inside the model only; the programs reach it through the seam's console operations.
#pragma once
#include <stdint.h>

#include <string>

#include "machine/host/host.h"

constexpr int kScreenColumns = 80;
constexpr int kScreenRows = 25;

struct ScreenState {
  HostCell cells[kScreenRows][kScreenColumns];
  int left, top, right, bottom;  // the current window, 1-based on the whole screen
  int x, y;                      // the cursor, 1-based on the whole screen
  uint8_t attr;                  // the current text attribute
  uint32_t changes;              // counts changes, so a view can tell when to redraw
};

const ScreenState& Screen();

// Blank light grey on black, the whole screen as the window, cursor top left, log emptied; the
// options' echoStdout and modemPane are kept for the echo.
void ScreenReset(const HostOptions& options);
// The current window is the options' modem pane.
bool ScreenInModemPane();

// Writes one byte in the current window by the console's rules (no machine step).
void ScreenWrite(uint8_t c);
// Writes one byte as the BIOS teletype does: on the whole screen, keeping each cell's attribute,
// scrolling the whole screen at the bottom. The window is not used.
void ScreenTeletype(uint8_t c);
// After a started program: the cursor the teletype left is taken into the current window. Left
// below it (the program's last line end went past the window's bottom), the window scrolls up
// so that the program's last line stays visible and the cursor stands on a fresh bottom row.
void ScreenCursorIntoWindow();
// Scrolls the window up until `rows` rows below the cursor's are inside it (as many as it has).
void ScreenRoomBelow(int rows);

void ScreenSetWindow(int left, int top, int right, int bottom);  // whole-screen coordinates
void ScreenClearWindow();
void ScreenSetCursor(int x, int y);                              // whole-screen coordinates
