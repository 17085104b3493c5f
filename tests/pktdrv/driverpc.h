// What the packet driver takes from DOS besides the seam, on the host: the callers' memory (a
// megabyte, far pointers seg << 16 | off), the driver's own segment (its objects, by the offsets
// it gave), receivers as far pointers to test functions, the BIOS tick count from machine time,
// and the freeing of the driver's block.
#pragma once
#include <stdint.h>

#include <functional>

constexpr uint16_t kDriverSegment = 0x0F00;

// The byte a far pointer names (in the callers' memory or the driver's own segment).
uint8_t* HostFar(uint32_t far);
inline uint32_t Far(uint16_t seg, uint16_t off) { return (uint32_t)seg << 16 | off; }

// A receiver: called with AX (0: a buffer asked for, 1: it is filled), BX the handle, CX the
// length and DS:SI the buffer (on the second call); gives the buffer's ES:DI (0: refused).
using HostReceiver = std::function<uint32_t(uint16_t ax, uint16_t bx, uint16_t cx, uint32_t dssi)>;
// The far pointer a driver calls to reach `receiver`.
uint32_t HostReceiverPointer(HostReceiver receiver);

// Memory cleared, receivers forgotten, the counts of frees and of stray calls back to 0.
void HostDriverPcReset();
// How many times the driver far-called a receiver nobody registered (on a PC: a jump into
// whatever lies there, 0:0 the interrupt table).
int HostStrayUpcalls();
// How many times the driver freed its block.
int HostDriverFrees();
