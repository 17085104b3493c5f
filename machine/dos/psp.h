// The command tail DOS puts in a program's PSP (at 80h its length, then its bytes and a CR): the
// run time's GetCommandTail and the packet drivers and their tools, which link no run time, read
// it here.
#pragma once
#include <stdint.h>

// Copies the tail (at most 127 bytes, without the CR) to `tail`; gives its length.
inline uint8_t PspCommandTail(uint8_t tail[127]) {
  uint8_t length = *(volatile uint8_t*)0x80;
  if (length > 127) length = 127;
  uint32_t di = (uint16_t)(uintptr_t)tail, si = 0x81, cx = length;
  asm volatile("rep movsb" : "+D"(di), "+S"(si), "+c"(cx) : : "memory");  // ES = DS in a .COM
  return length;
}
