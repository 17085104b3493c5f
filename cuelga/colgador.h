// The hang-up program's settings reader.
#pragma once
#include <stdint.h>

#include "modem/globales.h"

// Reads "cuelga.cnf" into codbaudios, puerta and tiempo, each first set to its default; a fault in
// the file ends the program.
void leeconfig();
