#include "modem/baudios.h"

static const int32_t kRates[] = {1200, 2400, 4800, 9600, 19200, 38400};
static const BaudCode kFirstCode = 4;

int32_t tasabaudios(BaudCode code) {
  if (code < kFirstCode || code >= kFirstCode + 6) return 0;
  return kRates[code - kFirstCode];
}

BaudCode codigobaudios(int32_t rate) {
  for (uint8_t i = 0; i < 6; ++i)
    if (kRates[i] == rate) return static_cast<BaudCode>(kFirstCode + i);
  return 0;
}
