// The simulator's log: one line per event, with the time in milliseconds. Tests read it to see
// what went over the line. Never given a password: callers log only its length.
#pragma once
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

#include <string>

class SimLog {
 public:
  SimLog() = default;
  ~SimLog();
  SimLog(const SimLog&) = delete;
  SimLog& operator=(const SimLog&) = delete;

  // Appends to `path` ("" none). `tag` starts every line (e.g. "COM1").
  bool Open(const std::string& path, const std::string& tag);
  // Longer texts are cut with a note of how much was left out.
  static constexpr size_t kMaxLineText = 1024;
  // What Text() keeps at most; later lines go only to the file.
  static constexpr size_t kMaxKeptText = 1 << 20;

  void Line(uint64_t now, const std::string& text);
  // Everything logged so far by this object, also without a file (for tests), up to kMaxKeptText.
  const std::string& Text() const { return text_; }

 private:
  FILE* file_ = nullptr;
  std::string tag_;
  std::string text_;
};

// Bytes as a C-like quoted string: printable ASCII as is, \r \n \\ \" and \xHH for the rest.
std::string Quote(const std::string& bytes);
