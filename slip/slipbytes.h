// RFC 1055's special bytes: END 0xC0 ends a frame, ESC 0xDB ESC_END 0xDC stands for 0xC0 and
// ESC ESC_ESC 0xDD for 0xDB. Shared by the framer here and the packet drivers' receive ring.
#pragma once
#include <stdint.h>

const uint8_t kSlipEnd = 0xC0;
const uint8_t kSlipEsc = 0xDB;
const uint8_t kSlipEscEnd = 0xDC;
const uint8_t kSlipEscEsc = 0xDD;
