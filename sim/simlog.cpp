#include "sim/simlog.h"

SimLog::~SimLog() {
  if (file_) fclose(file_);
}

bool SimLog::Open(const std::string& path, const std::string& tag) {
  tag_ = tag;
  if (file_) fclose(file_);
  file_ = nullptr;
  if (path.empty()) return true;
  file_ = fopen(path.c_str(), "a");
  return file_ != nullptr;
}

void SimLog::Line(uint64_t now, const std::string& text) {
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
  line += '\n';
  if (text_.size() + line.size() <= kMaxKeptText) text_ += line;
  if (file_) {
    fputs(line.c_str(), file_);
    fflush(file_);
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
