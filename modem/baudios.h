// Conversions between the one-byte speed code and bits per second.
#pragma once
#include <stdint.h>

#include "serial/comport.h"

int32_t tasabaudios(BaudCode code);    // 0 for a code outside 4 to 9
BaudCode codigobaudios(int32_t rate);  // 0 for a rate that has no code
