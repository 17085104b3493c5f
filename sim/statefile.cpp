#include "sim/statefile.h"

#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

bool ReadStateFile(const std::string& path, std::string* text, std::string* fault) {
  text->clear();
  // O_NONBLOCK: a pipe of that name must not hold the program at its start.
  int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) return true;
    *fault = errno == ELOOP ? "a symbolic link, not followed" : strerror(errno);
    return false;
  }
  struct stat st{};
  bool ok = fstat(fd, &st) == 0;
  if (!ok) {
    *fault = strerror(errno);
  } else if (!S_ISREG(st.st_mode)) {
    *fault = S_ISDIR(st.st_mode) ? "a folder, not a file" : "not a regular file";
    ok = false;
  } else {
    char buf[kMaxStateBytes + 1];
    size_t got = 0;
    for (ssize_t n; got < sizeof buf && (n = read(fd, buf + got, sizeof buf - got)) != 0;) {
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        *fault = strerror(errno);
        ok = false;
        break;
      }
      got += static_cast<size_t>(n);
    }
    if (ok && got > kMaxStateBytes) {
      *fault = "longer than " + std::to_string(kMaxStateBytes) + " bytes";
      ok = false;
    }
    if (ok) text->assign(buf, got);
  }
  close(fd);
  return ok;
}

bool WriteStateFile(const std::string& path, const std::string& text, std::string* fault) {
  std::vector<char> temp(path.begin(), path.end());
  for (char c : std::string(".XXXXXX")) temp.push_back(c);
  temp.push_back('\0');
  int fd = mkostemp(temp.data(), O_CLOEXEC);   // a new file of its own, mode 0600
  if (fd < 0) {
    *fault = strerror(errno);
    return false;
  }
  bool ok = true;
  for (size_t done = 0; ok && done < text.size();) {
    ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      *fault = n < 0 ? strerror(errno) : "nothing written";
      ok = false;
    } else {
      done += static_cast<size_t>(n);
    }
  }
  if (close(fd) != 0 && ok) {
    *fault = strerror(errno);
    ok = false;
  }
  if (ok && rename(temp.data(), path.c_str()) != 0) {
    *fault = strerror(errno);
    ok = false;
  }
  if (!ok) unlink(temp.data());
  return ok;
}
