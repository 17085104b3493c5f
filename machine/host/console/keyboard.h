// The host PC model's keyboard: keys queued by tests, then bytes from an input file descriptor.
#pragma once
#include <stdint.h>

// Empties the queue and forgets the input. `wallClock`: a key wait lets machine time run with the
// wall clock; otherwise machine time stands still while the input is waited for.
void KeyboardReset(bool wallClock);
// Keys also come from `fd` (-1: none). `terminal`: it is a live terminal, whose cursor and
// function keys arrive as escape sequences.
void KeyboardUseInput(int fd, bool terminal);
// The descriptor given to KeyboardUseInput, or -1.
int KeyboardInput();
