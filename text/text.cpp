#include "text/text.h"

void Wipe(char* chars, uint16_t count) {
  // volatile so that the compiler cannot drop the stores as dead
  volatile char* p = chars;
  for (uint16_t i = 0; i < count; ++i) p[i] = 0;
}

TextRef Z(const char* text) {
  uint8_t n = 0;
  while (text[n] != 0 && n < 255) ++n;
  return TextRef{text, n};
}

void AppendTo(char* chars, uint8_t& length, uint8_t capacity, TextRef more) {
  for (uint8_t i = 0; i < more.length && length < capacity; ++i) chars[length++] = more.chars[i];
}

TextRef Decimal(int32_t value) {
  static char digits[12];
  uint32_t magnitude = value < 0 ? 0u - static_cast<uint32_t>(value) : static_cast<uint32_t>(value);
  uint8_t at = sizeof digits;
  do {
    digits[--at] = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  if (value < 0) digits[--at] = '-';
  return TextRef{digits + at, static_cast<uint8_t>(sizeof digits - at)};
}

bool StartsWith(TextRef text, TextRef prefix) {
  if (text.length < prefix.length) return false;
  for (uint8_t i = 0; i < prefix.length; ++i)
    if (text.chars[i] != prefix.chars[i]) return false;
  return true;
}

TextRef Rest(TextRef text, uint8_t position) {
  if (position > text.length) return TextRef{text.chars + text.length, 0};
  return TextRef{text.chars + position - 1, static_cast<uint8_t>(text.length - position + 1)};
}

static int DigitValue(char c, bool hex) {
  if (c >= '0' && c <= '9') return c - '0';
  if (!hex) return -1;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

int32_t TextToInteger(TextRef text, int16_t& errorPosition) {
  uint16_t i = 0;  // 0-based index of the next character
  const uint16_t n = text.length;
  while (i < n && text.chars[i] == ' ') ++i;
  bool negative = false;
  if (i < n && (text.chars[i] == '+' || text.chars[i] == '-')) negative = text.chars[i++] == '-';
  bool hex = false;
  if (i < n && text.chars[i] == '$') {
    hex = true;
    ++i;
  }
  if (i >= n) {  // nothing where the digits should begin
    errorPosition = static_cast<int16_t>(n + 1);
    return 0;
  }
  uint32_t magnitude = 0;
  for (; i < n; ++i) {
    int d = DigitValue(text.chars[i], hex);
    bool fits = hex ? magnitude <= 0x0FFFFFFFu : magnitude <= (0x7FFFFFFFu - d) / 10;
    if (d < 0 || !fits) {
      errorPosition = static_cast<int16_t>(i + 1);
      return 0;
    }
    magnitude = hex ? (magnitude << 4) | static_cast<uint32_t>(d) : magnitude * 10 + static_cast<uint32_t>(d);
  }
  errorPosition = 0;
  return static_cast<int32_t>(negative ? 0u - magnitude : magnitude);
}
