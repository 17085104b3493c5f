// The simulator's log: one line per event, with the time in milliseconds. Tests read it to see
// what went over the line. Never given a password: callers log only its length.
#pragma once
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

class SimLog {
 public:
  SimLog() = default;
  ~SimLog();
  SimLog(const SimLog&) = delete;
  SimLog& operator=(const SimLog&) = delete;

  // Appends to `path` ("" none). `tag` starts every line (e.g. "COM1").
  bool Open(const std::string& path, const std::string& tag);
  // Writes to `owner`'s file (one descriptor for many logs) within `owner`'s bound as well as
  // its own; `owner` must outlive this log.
  void Share(SimLog& owner, const std::string& tag);
  // At most `burst` bytes of entries at once, then `perSecond` more each second (by the
  // entries' own times); the entries beyond are left out and counted, and the count is said
  // with the next entry that fits. 0: no bound.
  void Bound(size_t burst, size_t perSecond);
  // This log's last word: what it left out is said if it fits, else passed on to the owner's
  // count (said by the next entry of any log that fits).
  void SayLeftOut(uint64_t now);
  uint64_t leftOutEntries() const { return leftOutTotal_; }
  // Longer texts are cut with a note of how much was left out.
  static constexpr size_t kMaxLineText = 1024;
  // What Text() keeps at most; later lines go only to the file.
  static constexpr size_t kMaxKeptText = 1 << 20;

  void Line(uint64_t now, const std::string& text);
  // Between the two, lines are held back and then written in the order of their times: for a
  // chunk of the PC's data, logged at its end but stamped with its first byte's time. At most
  // kMaxHeldLines wait: a flood of them (control lines toggled inside a password that never
  // ends) goes out in time order as it fills them, ahead of the chunk.
  void Hold() { holding_ = true; }
  void Release();
  static constexpr size_t kMaxHeldLines = 256;
  // Called once, with a line that names the file and the reason, when a write to the file fails
  // (a full disk, /dev/full); later lines are still tried.
  std::function<void(const std::string&)> onWriteFault;
  // A line logged that the person running the program should also see (the standalone program
  // writes it on standard error): given with the log's tag in front.
  void Notice(uint64_t now, const std::string& text);
  std::function<void(const std::string&)> onNotice;
  // Everything logged so far by this object, also without a file (for tests), up to kMaxKeptText.
  const std::string& Text() const { return text_; }
  // Whether Text() keeps anything (a program with a log file and many lines keeps nothing).
  void KeepText(bool on) { keep_ = on; }

 private:
  void Write(const std::string& line);
  void WriteHeld();

  struct Budget {
    size_t burst = 0, perSecond = 0;   // burst 0: no bound
    double credit = 0;
    uint64_t at = 0;
    bool Take(uint64_t now, size_t bytes);
  };
  bool Fits(uint64_t now, size_t bytes);
  std::string Stamped(uint64_t now, const std::string& text) const;
  // The notes of what was left out that go before the next entry; "" none.
  std::string Notes(uint64_t now);

  FILE* file_ = nullptr;
  bool ownsFile_ = false;
  SimLog* owner_ = nullptr;
  Budget budget_;
  uint64_t leftOut_ = 0, leftOutBytes_ = 0, leftOutTotal_ = 0;
  uint64_t othersLeftOut_ = 0;   // entries of logs shared from this one, gone before they could say it
  bool holding_ = false;
  std::vector<std::pair<uint64_t, std::string>> held_;
  std::string path_;
  bool writeFaultSaid_ = false;
  std::string tag_;
  std::string text_;
  bool keep_ = true;
};

// What went over the line, as the log shows it: the PC's data in chunks (a carriage return, a
// SLIP frame's end or 64 bytes end one), a password only by its length (it stays one chunk until
// its carriage return), and what the server says, logged once the PC's chunk before it is out.
class Transcript {
 public:
  explicit Transcript(SimLog& log) : log_(log) {}
  // A byte the PC sent at `now`; `secret`: a password is being typed.
  void FromPc(uint8_t byte, bool secret, uint64_t now);
  // What the server said at `now`.
  void FromServer(const std::string& text, uint64_t now);
  // Ends the chunk being gathered (logged at the time of its first byte) and logs what the
  // server said meanwhile.
  void Flush(uint64_t now);
  bool InPassword() const { return secret_; }
  bool HoldsData() const { return !data_.empty(); }

 private:
  void FlushServer();

  SimLog& log_;
  std::string data_;        // the PC's chunk being gathered
  size_t secretBytes_ = 0;  // the password's bytes so far (never kept)
  bool secret_ = false;
  uint64_t first_ = 0;
  std::string server_;      // server output not yet logged (echoes come a byte at a time)
  uint64_t serverAt_ = 0;
};

// Bytes as a C-like quoted string: printable ASCII as is, \r \n \\ \" and \xHH for the rest.
std::string Quote(const std::string& bytes);
