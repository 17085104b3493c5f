// The console model: write rules, windows, attributes, the screen file and the headless log.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "machine/host/host.h"
#include "machine/machine.h"

namespace {

void Write(const std::string& text) {
  for (unsigned char c : text) ConsoleWriteChar(c);
}

std::string Repeat(const std::string& s, int n) {
  std::string out;
  while (n-- > 0) out += s;
  return out;
}

// Writes `text` at (x, y) of the whole screen, leaving the whole screen as the window.
void Put(int x, int y, const std::string& text) {
  ConsoleWindow(1, 1, 80, 25);
  ConsoleGotoXY(static_cast<uint8_t>(x), static_cast<uint8_t>(y));
  Write(text);
}

class ConsoleScreen : public ::testing::Test {
 protected:
  void SetUp() override { HostReset(); }
};

TEST_F(ConsoleScreen, FreshScreenIsBlankLightGreyWithTheCursorTopLeft) {
  for (int y = 1; y <= 25; ++y) {
    EXPECT_EQ(HostScreenRow(y), std::string(80, ' '));
    EXPECT_EQ(HostScreenCell(80, y).attr, 0x07);
  }
  EXPECT_EQ(HostCursorX(), 1);
  EXPECT_EQ(HostCursorY(), 1);
  // The text attribute is the one found under the cursor.
  Write("A");
  EXPECT_EQ(HostScreenCell(1, 1).attr, 0x07);
}

TEST_F(ConsoleScreen, WriteRulesInsideAWindow) {
  struct Cell {
    int x, y;
    char ch;
  };
  struct Case {
    const char* name;
    int gotoX, gotoY;   // in the window (11,3)-(20,5)
    std::string text;
    int whereX, whereY;
    std::vector<Cell> cells;  // whole-screen positions
  } cases[] = {
      {"wrap after the last column", 9, 1, "abcd", 3, 2, {{19, 3, 'a'}, {20, 3, 'b'}, {11, 4, 'c'}, {12, 4, 'd'}}},
      {"backspace stops at the left edge", 1, 2, "\b\bA", 2, 2, {{11, 4, 'A'}}},
      {"backspace then overwrite", 1, 1, "AB\bC", 3, 1, {{11, 3, 'A'}, {12, 3, 'C'}}},
      {"bell draws nothing", 1, 1, "A\aB", 3, 1, {{11, 3, 'A'}, {12, 3, 'B'}}},
      {"carriage return", 1, 1, "ABC\rD", 2, 1, {{11, 3, 'D'}, {12, 3, 'B'}}},
      {"line feed keeps the column", 1, 1, "AB\nC", 4, 2, {{13, 4, 'C'}}},
      {"scroll at the bottom row", 1, 1, "1\r\n2\r\n3\r\n4", 2, 3,
       {{11, 3, '2'}, {11, 4, '3'}, {11, 5, '4'}, {10, 3, '.'}, {21, 5, '.'}, {11, 2, '.'}, {11, 6, '.'}}},
      {"wrap on the last cell scrolls", 10, 3, "Z", 1, 3, {{20, 4, 'Z'}, {20, 5, ' '}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HostReset();
    // Marks around the window, which nothing written inside it may touch.
    for (int y = 2; y <= 6; ++y) Put(10, y, ".");
    for (int y = 2; y <= 6; ++y) Put(21, y, ".");
    Put(11, 2, "..........");
    Put(11, 6, "..........");
    ConsoleWindow(11, 3, 20, 5);
    ConsoleGotoXY(static_cast<uint8_t>(c.gotoX), static_cast<uint8_t>(c.gotoY));
    Write(c.text);
    EXPECT_EQ(ConsoleWhereX(), c.whereX);
    EXPECT_EQ(ConsoleWhereY(), c.whereY);
    for (const Cell& cell : c.cells)
      EXPECT_EQ(HostScreenCell(cell.x, cell.y).ch, static_cast<uint8_t>(cell.ch)) << cell.x << "," << cell.y;
  }
}

TEST_F(ConsoleScreen, ScrollFillsTheNewRowInTheCurrentAttribute) {
  Put(1, 11, std::string(80, '='));
  ConsoleWindow(1, 12, 80, 24);
  ConsoleBackground(1);
  ConsoleClear();
  ConsoleGotoXY(1, 13);
  ConsoleBackground(4);
  Write("msg\r\n");
  EXPECT_EQ(HostScreenRow(23).substr(0, 4), "msg ");
  EXPECT_EQ(HostScreenCell(1, 23).attr, 0x47);
  EXPECT_EQ(HostScreenCell(4, 23).attr, 0x17);  // beyond the text the row keeps its blue
  for (int x : {1, 80}) EXPECT_EQ(HostScreenCell(x, 24).attr, 0x47);
  EXPECT_EQ(HostScreenRow(11), std::string(80, '='));
  EXPECT_EQ(HostScreenCell(1, 11).attr, 0x07);
  EXPECT_EQ(HostScreenCell(1, 25).attr, 0x07);
}

TEST_F(ConsoleScreen, BackgroundKeepsForegroundAndBlink) {
  struct Case {
    uint8_t colour, attr;
  } cases[] = {{1, 0x17}, {4, 0x47}, {0, 0x07}, {7, 0x77}, {9, 0x17}, {12, 0x47}};
  for (const Case& c : cases) {
    ConsoleBackground(c.colour);
    ConsoleGotoXY(1, 1);
    Write("x");
    EXPECT_EQ(HostScreenCell(1, 1).attr, c.attr) << int(c.colour);
  }
}

TEST_F(ConsoleScreen, WindowClearAndGotoStayInsideTheWindow) {
  ConsoleWindow(11, 3, 20, 5);
  EXPECT_EQ(HostCursorX(), 11);
  EXPECT_EQ(HostCursorY(), 3);
  ConsoleGotoXY(5, 2);
  struct Target {
    int x, y;
  } outside[] = {{0, 1}, {1, 0}, {11, 1}, {1, 4}, {255, 255}};
  for (const Target& t : outside) {
    ConsoleGotoXY(static_cast<uint8_t>(t.x), static_cast<uint8_t>(t.y));
    EXPECT_EQ(ConsoleWhereX(), 5);
    EXPECT_EQ(ConsoleWhereY(), 2);
  }
  ConsoleGotoXY(10, 3);
  EXPECT_EQ(HostCursorX(), 20);
  EXPECT_EQ(HostCursorY(), 5);

  Put(1, 1, std::string(80, '#'));
  Put(1, 4, std::string(80, '#'));
  ConsoleWindow(11, 3, 20, 5);
  ConsoleBackground(1);
  ConsoleClear();
  EXPECT_EQ(HostScreenRow(4), std::string(10, '#') + std::string(10, ' ') + std::string(60, '#'));
  EXPECT_EQ(HostScreenCell(11, 4).attr, 0x17);
  EXPECT_EQ(HostScreenCell(10, 4).attr, 0x07);
  EXPECT_EQ(ConsoleWhereX(), 1);
  EXPECT_EQ(ConsoleWhereY(), 1);
  // A window that does not fit the screen is refused.
  ConsoleWindow(70, 1, 81, 10);
  ConsoleWindow(5, 5, 4, 6);
  EXPECT_EQ(HostCursorX(), 11);
}

TEST_F(ConsoleScreen, ScreenFileHoldsTextAttributesAndCursor) {
  Put(1, 1, "\xCD");  // a double horizontal line
  ConsoleBackground(1);
  Write("x\x01\xB0\xE1");
  Put(80, 25, "");
  ConsoleGotoXY(5, 7);

  std::vector<std::string> lines;
  std::istringstream in(HostScreenFileText());
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  ASSERT_EQ(lines.size(), 51u);
  EXPECT_EQ(lines[0], "═x☺░ß" + std::string(75, ' '));
  EXPECT_EQ(lines[24], std::string(80, ' '));
  EXPECT_EQ(lines[25], "07" + Repeat("17", 4) + Repeat("07", 75));
  EXPECT_EQ(lines[49].size(), 160u);
  EXPECT_EQ(lines[50], "cursor 5 7");
}

TEST_F(ConsoleScreen, HeadlessLogCopiesTextOutsideTheModemPane) {
  Write("ab\r\ncd\a\b");
  Write(std::string(80, 'w'));  // wraps: no line break in the log
  ConsoleWindow(1, 1, 80, 10);  // the modem pane: its echo is not logged
  Write("ATZ\r\nOK\r\n");
  ConsoleWindow(1, 12, 80, 24);
  Write("\xADhola\r\n");  // elsewhere on the screen: a line of its own in the log
  ConsoleWindow(1, 1, 80, 10);
  Write("CONNECT\r\n");
  ConsoleWindow(1, 12, 80, 24);
  ConsoleGotoXY(1, 2);  // where the text left off: goes on in the same line
  Write("que");
  ConsoleWindow(1, 1, 80, 10);
  ConsoleWindow(1, 12, 80, 24);
  ConsoleGotoXY(4, 2);
  Write(" tal");
  EXPECT_EQ(HostConsoleLog(), "ab\ncd" + std::string(80, 'w') + "\n¡hola\nque tal");
}

std::string written;  // what the write hook saw, with the cursor column it saw each character at
void SeeWrite(uint8_t c) { written += std::to_string(HostCursorX()) + static_cast<char>(c); }

TEST_F(ConsoleScreen, WriteHookSeesEachCharacterBeforeItIsWrittenUntilTheNextReset) {
  written.clear();
  HostOnConsoleWrite(SeeWrite);
  Write("ab\r");
  EXPECT_EQ(written, "1a2b3\r");
  HostReset();
  Write("c");
  EXPECT_EQ(written, "1a2b3\r");
}

}  // namespace
