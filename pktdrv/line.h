// The compressed line's two steps, in the compressed driver only: a received packet made whole
// where it lies, its header rebuilt in the receive buffer's room before it (where it starts now
// given; nullptr when it is to be dropped; `lostBefore`: a frame was lost on the line just before it),
// and a packet sent with its header compressed.
#pragma once
#include <stdint.h>

uint8_t* LineReceived(uint8_t* packet, uint16_t* length, bool lostBefore);
bool LineSend(uint16_t seg, uint16_t off, uint16_t length);
// The far call to a receiver (entries.cpp): AX = function, BX = handle, CX = length.
extern "C" uint32_t Upcall(uint16_t function, uint16_t handle, uint16_t length);
