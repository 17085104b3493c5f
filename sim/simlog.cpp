#include "sim/simlog.h"

#include <errno.h>
#include <string.h>

#include <algorithm>

SimLog::~SimLog() {
  Release();
  if (file_ && ownsFile_) fclose(file_);
}

bool SimLog::Open(const std::string& path, const std::string& tag) {
  tag_ = tag;
  path_ = path;
  writeFaultSaid_ = false;
  if (file_ && ownsFile_) fclose(file_);
  file_ = nullptr;
  ownsFile_ = true;
  if (path.empty()) return true;
  file_ = fopen(path.c_str(), "a");
  return file_ != nullptr;
}

void SimLog::Share(SimLog& owner, const std::string& tag) {
  if (file_ && ownsFile_) fclose(file_);
  file_ = owner.file_;
  ownsFile_ = false;
  owner_ = &owner;
  path_ = owner.path_;
  tag_ = tag;
  writeFaultSaid_ = false;
}

void SimLog::Bound(size_t burst, size_t perSecond) {
  budget_ = Budget();
  budget_.burst = burst;
  budget_.perSecond = perSecond;
  budget_.credit = static_cast<double>(burst);
}

bool SimLog::Budget::Take(uint64_t now, size_t bytes) {
  if (!burst) return true;
  if (now > at) {
    credit = std::min(static_cast<double>(burst),
                      credit + static_cast<double>(now - at) * 1e-9 * static_cast<double>(perSecond));
    at = now;
  }
  if (credit < static_cast<double>(bytes)) return false;
  credit -= static_cast<double>(bytes);
  return true;
}

bool SimLog::Fits(uint64_t now, size_t bytes) {
  // Both bounds must have room; neither is charged unless both have.
  Budget mine = budget_;
  if (!mine.Take(now, bytes)) return false;
  if (owner_ && !owner_->budget_.Take(now, bytes)) return false;
  budget_ = mine;
  return true;
}

std::string SimLog::Stamped(uint64_t now, const std::string& text) const {
  char stamp[40];
  snprintf(stamp, sizeof stamp, "%10.3f ", static_cast<double>(now) / 1e6);
  std::string line = stamp;
  if (!tag_.empty()) line += tag_ + " ";
  if (text.size() > kMaxLineText) {
    line.append(text, 0, kMaxLineText);
    line += " ... (" + std::to_string(text.size() - kMaxLineText) + " more bytes)";
  } else {
    line += text;
  }
  return line + '\n';
}

std::string SimLog::Notes(uint64_t now) {
  std::string notes;
  if (leftOut_) {
    notes += Stamped(now, "log: " + std::to_string(leftOut_) + " entries (" + std::to_string(leftOutBytes_) +
                              " bytes) left out, past the log's bound");
  }
  SimLog* top = owner_ ? owner_ : this;
  if (top->othersLeftOut_) {
    notes += top->Stamped(now, "log: " + std::to_string(top->othersLeftOut_) +
                                   " entries of connections gone since left out, past the log's bound");
  }
  return notes;
}

void SimLog::SayLeftOut(uint64_t now) {
  if (!leftOut_) return;
  std::string notes = Notes(now);
  if (!Fits(now, notes.size())) {
    if (owner_) owner_->othersLeftOut_ += leftOut_;
  } else {
    if (owner_) owner_->othersLeftOut_ = 0;
    othersLeftOut_ = 0;
    if (holding_) held_.emplace_back(now, std::move(notes));
    else Write(notes);
  }
  leftOut_ = leftOutBytes_ = 0;
}

void SimLog::Line(uint64_t now, const std::string& text) {
  std::string line = Stamped(now, text);
  std::string notes = Notes(now);
  if (!Fits(now, notes.size() + line.size())) {
    ++leftOut_;
    ++leftOutTotal_;
    leftOutBytes_ += line.size();
    return;
  }
  if (!notes.empty()) {
    leftOut_ = leftOutBytes_ = 0;
    (owner_ ? owner_ : this)->othersLeftOut_ = 0;
    line = notes + line;
  }
  if (!holding_) {
    Write(line);
    return;
  }
  held_.emplace_back(now, std::move(line));
  if (held_.size() >= kMaxHeldLines) WriteHeld();
}

void SimLog::Notice(uint64_t now, const std::string& text) {
  Line(now, text);
  if (onNotice) onNotice(tag_.empty() ? text : tag_ + ": " + text);
}

void SimLog::Release() {
  holding_ = false;
  WriteHeld();
}

void SimLog::WriteHeld() {
  std::stable_sort(held_.begin(), held_.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  for (const auto& h : held_) Write(h.second);
  held_.clear();
}

void SimLog::Write(const std::string& line) {
  if (keep_ && text_.size() + line.size() <= kMaxKeptText) text_ += line;
  if (file_) {
    const bool written = fputs(line.c_str(), file_) >= 0 && fflush(file_) == 0;
    if (!written) {
      const int error = errno;
      clearerr(file_);
      if (!writeFaultSaid_ && onWriteFault) {
        writeFaultSaid_ = true;
        onWriteFault("cannot write log file " + path_ + ": " + strerror(error));
      }
    }
  }
}

std::string Quote(const std::string& bytes) {
  std::string out = "\"";
  for (unsigned char c : bytes) {
    if (c == '\r') out += "\\r";
    else if (c == '\n') out += "\\n";
    else if (c == '\\') out += "\\\\";
    else if (c == '"') out += "\\\"";
    else if (c >= 32 && c < 127) out += static_cast<char>(c);
    else {
      char hex[8];
      snprintf(hex, sizeof hex, "\\x%02X", c);
      out += hex;
    }
  }
  return out + "\"";
}

void Transcript::FromPc(uint8_t byte, bool secret, uint64_t now) {
  if (secret != secret_) Flush(now);
  if (data_.empty() && !secretBytes_) {
    first_ = now;
    log_.Hold();  // what else happens before the chunk is out goes after it in the log
  }
  secret_ = secret;
  if (secret) {
    if (byte == '\r') Flush(now);
    else ++secretBytes_;
    return;
  }
  data_ += static_cast<char>(byte);
  if (byte == '\r' || byte == 0xC0 || data_.size() >= 64) Flush(now);
}

void Transcript::FromServer(const std::string& text, uint64_t now) {
  if (text.empty()) return;
  if (server_.empty()) serverAt_ = now;
  server_ += text;
  if (data_.empty() && !secretBytes_) FlushServer();
}

void Transcript::Flush(uint64_t now) {
  uint64_t at = (data_.empty() && !secretBytes_) ? now : first_;
  if (secret_ && secretBytes_ == 0 && data_.empty()) {
    log_.Line(at, "data from PC <password, 0 bytes>");
  } else if (secretBytes_) {
    log_.Line(at, "data from PC <password, " + std::to_string(secretBytes_) + " bytes>");
  }
  if (!data_.empty()) log_.Line(at, "data from PC " + Quote(data_));
  data_.clear();
  secretBytes_ = 0;
  secret_ = false;
  FlushServer();
  log_.Release();
}

void Transcript::FlushServer() {
  if (server_.empty()) return;
  log_.Line(serverAt_, "server sends " + Quote(server_));
  server_.clear();
}
