// BIOS clock ticks (1821 in 100 s): a count of them that runs on past midnight, and a
// transfer's time and throughput from them with no product past 32 bits.
#pragma once
#include <stdint.h>

// The BIOS's count since midnight (0040:006C) made to run on past midnight, where the BIOS starts
// it again from 0, and past a clock set back: what it lost is added, so it never goes backwards.
struct TickClock {
  uint32_t last, skew;
  uint32_t Next(uint32_t bios) {
    const uint32_t now = bios + skew;
    if (now < last) return skew += last - now, last;
    return last = now;
  }
};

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
