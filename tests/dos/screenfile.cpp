#include "tests/dos/screenfile.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "machine/host/console/cp437.h"

bool ScreenFileFromDump(const std::string& dump, std::string& text) {
  if (dump.size() < 4002) return false;
  text.clear();
  for (int y = 0; y < 25; ++y) {
    for (int x = 0; x < 80; ++x) text += Cp437Glyph(static_cast<uint8_t>(dump[(y * 80 + x) * 2]));
    text += '\n';
  }
  for (int y = 0; y < 25; ++y) {
    for (int x = 0; x < 80; ++x) {
      char hex[3];
      std::snprintf(hex, sizeof hex, "%02X", static_cast<uint8_t>(dump[(y * 80 + x) * 2 + 1]));
      text += hex;
    }
    text += '\n';
  }
  text += "cursor " + std::to_string(static_cast<uint8_t>(dump[4000]) + 1) + " " +
          std::to_string(static_cast<uint8_t>(dump[4001]) + 1) + "\n";
  return true;
}

std::vector<std::string> Glyphs(const std::string& row) {
  std::vector<std::string> glyphs;
  for (size_t i = 0; i < row.size();) {
    size_t n = 1;
    unsigned char c = static_cast<unsigned char>(row[i]);
    if (c >= 0xF0) n = 4;
    else if (c >= 0xE0) n = 3;
    else if (c >= 0xC0) n = 2;
    glyphs.push_back(row.substr(i, n));
    i += n;
  }
  return glyphs;
}

bool ParseScreenFile(const std::string& text, ScreenCells& cells) {
  std::istringstream in(text);
  std::string line;
  std::vector<std::string> lines;
  while (std::getline(in, line)) lines.push_back(line);
  if (lines.size() < 51) return false;
  cells.rows.assign(lines.begin(), lines.begin() + 25);
  cells.attrs.assign(lines.begin() + 25, lines.begin() + 50);
  return std::sscanf(lines[50].c_str(), "cursor %d %d", &cells.cursorX, &cells.cursorY) == 2;
}

namespace {
const char* const kPalette[16] = {"#000000", "#0000AA", "#00AA00", "#00AAAA", "#AA0000", "#AA00AA",
                                  "#AA5500", "#AAAAAA", "#555555", "#5555FF", "#55FF55", "#55FFFF",
                                  "#FF5555", "#FF55FF", "#FFFF55", "#FFFFFF"};
const int kCellW = 9, kCellH = 16;
}  // namespace

bool RenderScreenPng(const std::string& text, const std::string& png) {
  ScreenCells cells;
  if (!ParseScreenFile(text, cells)) return false;
  std::string mvg = png + ".mvg";
  std::ofstream out(mvg);
  out << "viewbox 0 0 " << 80 * kCellW << " " << 25 * kCellH << "\n";
  out << "font '/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf'\nfont-size 14\n";
  for (int y = 0; y < 25; ++y) {
    std::vector<std::string> glyphs = Glyphs(cells.rows[y]);
    for (int x = 0; x < 80 && x < static_cast<int>(glyphs.size()); ++x) {
      int attr = std::stoi(cells.attrs[y].substr(x * 2, 2), nullptr, 16);
      out << "fill '" << kPalette[attr >> 4 & 15] << "' rectangle " << x * kCellW << "," << y * kCellH << " "
          << (x + 1) * kCellW - 1 << "," << (y + 1) * kCellH - 1 << "\n";
      const std::string& g = glyphs[x];
      if (g == " " || g == "\xC2\xA0") continue;
      std::string quoted = g == "'" ? "\\'" : g == "\\" ? "\\\\" : g;
      out << "fill '" << kPalette[attr & 15] << "' text " << x * kCellW << "," << y * kCellH + 12 << " '" << quoted
          << "'\n";
    }
  }
  if (cells.cursorX >= 1 && cells.cursorY >= 1)
    out << "fill '#AAAAAA' rectangle " << (cells.cursorX - 1) * kCellW << "," << cells.cursorY * kCellH - 3 << " "
        << cells.cursorX * kCellW - 1 << "," << cells.cursorY * kCellH - 2 << "\n";
  out.close();
  std::string command = "convert -background black mvg:'" + mvg + "' '" + png + "' 2>/dev/null";
  bool ok = std::system(command.c_str()) == 0;
  std::remove(mvg.c_str());
  return ok;
}
