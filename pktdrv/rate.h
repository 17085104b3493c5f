// A transfer's time and throughput from BIOS clock ticks (1821 in 100 s), with no product past
// 32 bits for any count of bytes or ticks the DOS programs see.
#pragma once
#include <stdint.h>

// The time in hundredths of a second.
inline uint32_t TicksToHundredths(uint32_t ticks) { return ticks / 1821 * 10000 + ticks % 1821 * 10000 / 1821; }

// Bytes a second, whole (0 when no time went by).
inline uint32_t BytesPerSecond(uint32_t bytes, uint32_t ticks) {
  if (!ticks) return 0;
  if (bytes < 0xFFFFFFFF / 1821) return bytes * 1821 / ticks / 100;
  // Past 2.3 million bytes the whole ticks' bytes first (far under 2.3 million each), then the rest.
  const uint32_t whole = bytes / ticks, rest = bytes % ticks;
  return (whole * 1821 + (ticks < 0xFFFFFFFF / 1821 ? rest * 1821 / ticks : rest / (ticks / 1821))) / 100;
}
