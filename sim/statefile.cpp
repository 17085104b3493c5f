#include "sim/statefile.h"

#include <errno.h>
#include <fcntl.h>
#include <stdint.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <map>

namespace {

// The folder of `path` and the file's name in it.
void Split(const std::string& path, std::string* dir, std::string* name) {
  const size_t slash = path.rfind('/');
  *dir = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  *name = slash == std::string::npos ? path : path.substr(slash + 1);
}

std::map<std::string, int>& Held() {
  static std::map<std::string, int> held;
  return held;
}

std::string FolderKey(std::string dir) {
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  return dir;
}

// The folder of a state file and the file's name in it: the folder held for it, or else opened
// for this one use.
class Folder {
 public:
  explicit Folder(const std::string& path) {
    std::string dir;
    Split(path, &dir, &name_);
    auto it = Held().find(FolderKey(dir));
    if (it != Held().end()) {
      fd_ = it->second;
      return;
    }
    fd_ = open(dir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (fd_ < 0) error_ = errno;
    owned_ = true;
  }
  ~Folder() {
    if (owned_ && fd_ >= 0) close(fd_);
  }
  // False, with the reason in `fault`, when the folder could not be opened.
  bool Opened(std::string* fault) const {
    if (fd_ >= 0) return true;
    *fault = strerror(error_);
    return false;
  }
  int fd() const { return fd_; }
  const std::string& name() const { return name_; }

 private:
  int fd_ = -1;
  int error_ = 0;
  bool owned_ = false;
  std::string name_;
};

// The reason a file in the held folder could not be made: a folder removed since says so.
std::string FolderFault(int dirFd, int error) {
  struct stat st{};
  if (fstat(dirFd, &st) == 0 && st.st_nlink == 0) return "its folder was removed";
  return strerror(error);
}

}  // namespace

bool HoldStateFolder(const std::string& dir, std::string* fault) {
  if (Held().count(FolderKey(dir))) return true;
  int fd = open(dir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    *fault = strerror(errno);
    return false;
  }
  Held()[FolderKey(dir)] = fd;
  return true;
}

bool ReadStateFile(const std::string& path, std::string* text, std::string* fault) {
  text->clear();
  Folder folder(path);
  if (!folder.Opened(fault)) return false;
  const int dirFd = folder.fd();
  const std::string& name = folder.name();
  // O_NONBLOCK: a pipe of that name must not hold the program at its start.
  int fd = openat(dirFd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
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
  } else if (st.st_uid != geteuid()) {
    // A state says which user a call waits for: only one this program's user wrote is taken.
    *fault = "owned by user " + std::to_string(st.st_uid) + ", not by this program's user";
    ok = false;
  } else if (st.st_mode & (S_IWGRP | S_IWOTH)) {
    *fault = "writable by other users";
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
  Folder folder(path);
  if (!folder.Opened(fault)) return false;
  const int dirFd = folder.fd();
  const std::string& name = folder.name();
  // A new file of its own, mode 0600, under a name nobody else made (O_EXCL).
  static uint32_t seed = static_cast<uint32_t>(getpid()) * 2654435761u ^ static_cast<uint32_t>(time(nullptr));
  std::string temp;
  int fd = -1;
  for (int tries = 0; fd < 0 && tries < 100; ++tries) {
    seed = seed * 1103515245u + 12345u;
    static const char kChars[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    temp = name + ".";
    for (uint32_t x = seed, k = 0; k < 6; ++k, x /= 62) temp += kChars[x % 62];
    fd = openat(dirFd, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0) {
    *fault = FolderFault(dirFd, errno);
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
  if (ok && renameat(dirFd, temp.c_str(), dirFd, name.c_str()) != 0) {
    *fault = strerror(errno);
    ok = false;
  }
  if (!ok) unlinkat(dirFd, temp.c_str(), 0);
  return ok;
}
