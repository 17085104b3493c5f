// Starting and removing the resident packet driver through the programs in the current directory.
#pragma once
#include <stdint.h>

#include "machine/machine.h"
#include "text/text.h"

extern Text<80> doserrtext;  // the message for the last refused program start

extern const char kVectorPaquete[];  // "0x66", the packet driver's software interrupt
extern const char kTerminador[];     // "termin.com"

// Sets doserrtext for DOS error `codigo`; 0 leaves it as it was.
void errordos(uint16_t codigo);

// Path of `programa` in the current directory. False when the path does not fit in 80
// characters: a cut path could name another file.
bool rutaprograma(TextRef programa, Text<80>& ruta);

// Runs the program at `ruta` with `cola` as its command tail (handed over as it is). A path that
// did not fit runs nothing and counts as DOS error 3.
ProgramRun ejecuta(bool rutacabe, TextRef ruta, TextRef cola);

// The echo line of a program start: three blanks, the path, `union_`, then `cola`.
void lineaprograma(TextRef ruta, char union_, TextRef cola);

// " 0x66": the terminator's command tail.
TextRef colaterminador();

// Runs the terminator on the packet driver's vector: its path, the echo line, the run-time vectors
// handed back to DOS, the run, an empty line. The vectors stay handed back: the caller takes them
// over again (SwapRuntimeVectors) once its programs have run. Gives the terminator's outcome.
ProgramRun ejecutaterminador();

// Removes the packet driver with the terminator; true when DOS started the terminator and it did
// not say that the driver is still there (exit code 2 or more).
bool terminaslip();
