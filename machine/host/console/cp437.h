// Code page 437 as Unicode text: what the screen shows for each byte.
#pragma once
#include <stdint.h>

#include <string>

// The UTF-8 text of the glyph for `c`; byte 0 is shown as a blank.
const char* Cp437Glyph(uint8_t c);

// Appends the glyphs of `bytes` to `out`.
void AppendCp437(std::string& out, const std::string& bytes);
