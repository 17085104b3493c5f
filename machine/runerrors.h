// Run-time error numbers, one list for both machines. A run-time error ends the program with
// "Runtime error N" and exit code N.
#pragma once
#include <stdint.h>

const uint8_t kErrorFileRead = 100;      // a read from an open file failed
const uint8_t kErrorFileWrite = 101;     // a write to a created file failed
const uint8_t kErrorFileCreate = 102;    // a file could not be created
const uint8_t kErrorFileClose = 103;     // a file could not be closed
const uint8_t kErrorConsoleInput = 104;  // no key can be read (the keyboard is gone)
const uint8_t kErrorConsoleOutput = 105; // the screen can't be written
const uint8_t kErrorDivide = 200;        // divide error
const uint8_t kExitUserBreak = 255;      // not a run-time error: the exit code of a user break
