// A line's state file in the state folder. Read with a bound, and never through a symbolic
// link, a device or a pipe, nor from a file another user wrote or may write; written whole as a
// new file in the same folder, then renamed over the old one, so that a link of that name is
// replaced, never followed, and a reader never sees half a state.
#pragma once
#include <stddef.h>

#include <string>

constexpr size_t kMaxStateBytes = 8192;   // a state is a few hundred bytes

// Holds the folder `dir` open for the rest of the run: its state files are read and written in
// that folder even when it is later moved, or replaced by a link to another. False with the
// reason when it cannot be opened.
bool HoldStateFolder(const std::string& dir, std::string* fault);
// The file's text in `*text` ("" when there is none). False with the reason in `*fault` when
// there is something of that name that cannot be read as a state.
bool ReadStateFile(const std::string& path, std::string* text, std::string* fault);
// False with the reason in `*fault` when the file could not be written.
bool WriteStateFile(const std::string& path, const std::string& text, std::string* fault);
