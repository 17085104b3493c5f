// The hang-up program's settings reader.
#pragma once
#include <stdint.h>

#include "modem/globales.h"

// Reads "cuelga.cnf"; a key the file does not hold leaves the caller's value.
void leeconfig(BaudCode& codbaudios, int16_t& puerta, int16_t& tiempo);
