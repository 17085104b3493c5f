// The whole-program fuzz targets: zarndial or cuelga from its entry to its exit code, with
// settings chosen by the fuzzer from good ones, the line driven by a FuzzPeer, an arbitrary
// keyboard, and the programs they start answered by a stand-in in-process.
#pragma once
#include <stddef.h>
#include <stdint.h>

void RunWholeProgram(uint8_t (*entry)(), bool dialer, const uint8_t* data, size_t size);
