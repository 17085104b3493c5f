// The 51-line screen file: made from a DOS screen dump, read back into cells, drawn as a PNG.
#pragma once
#include <stdint.h>

#include <string>
#include <vector>

// SCRDUMP.COM's 4002 bytes to the screen file's text; false when the dump is short.
bool ScreenFileFromDump(const std::string& dump, std::string& text);

struct ScreenCells {
  std::vector<std::string> rows;  // 25 rows of 80 glyphs each (UTF-8 per glyph)
  std::vector<std::string> attrs; // 25 rows of 160 hex digits
  int cursorX = 0, cursorY = 0;   // 1-based
};
// Parses a screen file; false when it does not have the 51 lines.
bool ParseScreenFile(const std::string& text, ScreenCells& cells);
// Splits a UTF-8 row into its glyphs.
std::vector<std::string> Glyphs(const std::string& row);

// Draws the screen (CGA palette, DejaVu Sans Mono) through ImageMagick's convert.
bool RenderScreenPng(const std::string& text, const std::string& png);
