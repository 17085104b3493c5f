// Length-prefixed texts: what the driver sends and what the programs build, cut, show and compare.
// A text has a fixed capacity; storing a longer text keeps its first characters only.
#pragma once
#include <stddef.h>
#include <stdint.h>

// A read-only view of some characters: a text, a literal, or part of either.
struct TextRef {
  const char* chars;
  uint8_t length;
};

// A literal as a text (code page 437 bytes, as the source is compiled); its length is known
// when it is compiled.
template <size_t N>
constexpr TextRef T(const char (&literal)[N]) {
  return TextRef{literal, static_cast<uint8_t>(N - 1 < 255 ? N - 1 : 255)};
}
// A NUL-ended text of at most 255 characters.
TextRef Z(const char* text);

template <uint8_t Capacity>
struct Text {
  uint8_t length;
  char chars[Capacity];

  operator TextRef() const { return TextRef{chars, length}; }
  static constexpr uint8_t capacity() { return Capacity; }
  // 1-based, as the texts are counted everywhere in the programs.
  char at(uint8_t position) const { return chars[position - 1]; }
};

// Out of line, so that every text shares one copy of each loop.
void AppendTo(char* chars, uint8_t& length, uint8_t capacity, TextRef more);

template <uint8_t N>
void Assign(Text<N>& to, TextRef from) {
  to.length = 0;
  AppendTo(to.chars, to.length, N, from);
}

template <uint8_t N>
void Append(Text<N>& to, TextRef more) {
  AppendTo(to.chars, to.length, N, more);
}

template <uint8_t N>
void AppendChar(Text<N>& to, char c) {
  if (to.length < N) to.chars[to.length++] = c;
}

// Wipes a text's characters, so that a secret does not linger in memory.
void Wipe(char* chars, uint16_t count);
template <uint8_t N>
void Wipe(Text<N>& t) {
  Wipe(t.chars, N);
  t.length = 0;
}

// `value` in decimal, with a minus sign when negative, no leading blanks or zeros.
TextRef Decimal(int32_t value);  // valid until the next call

template <uint8_t N>
void AppendDecimal(Text<N>& to, int32_t value) {
  Append(to, Decimal(value));
}

bool StartsWith(TextRef text, TextRef prefix);
// The characters from 1-based `position` to the end (empty past the end).
TextRef Rest(TextRef text, uint8_t position);

// Text to a signed 32-bit integer: leading spaces skipped, an optional sign, then decimal digits or
// "$" and hexadecimal digits, running to the end of the text. On success gives the value and sets
// `errorPosition` to 0. On failure gives 0 and the 1-based position of the first character not
// accepted (just past the end when the text ends too soon).
int32_t TextToInteger(TextRef text, int16_t& errorPosition);
