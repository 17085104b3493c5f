#include "machine/host/dos/dospath.h"

#include <dirent.h>
#include <strings.h>
#include <sys/stat.h>

#include <vector>

namespace {
bool Exists(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

bool IsDirectory(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The entry of `directory` whose name matches `name` without regard to case, or "".
std::string MatchInDirectory(const std::string& directory, const std::string& name) {
  std::string found;
  if (DIR* dir = opendir(directory.c_str())) {
    while (dirent* entry = readdir(dir)) {
      if (strcasecmp(entry->d_name, name.c_str()) == 0) {
        found = entry->d_name;
        break;
      }
    }
    closedir(dir);
  }
  return found;
}
}  // namespace

std::string HostPathFromDos(const std::string& dosPath) {
  std::string path = dosPath;
  if (path.size() >= 2 && path[1] == ':') path.erase(0, 2);
  for (char& c : path)
    if (c == '\\') c = '/';
  return path;
}

std::string DosPathFromHost(const std::string& path) {
  std::string dos = "C:";
  for (char c : path) dos += c == '/' ? '\\' : c;
  if (dos == "C:") dos += '\\';
  return dos;
}

PathLookup FindPathIgnoringCase(std::string& path) {
  std::vector<std::string> parts;
  for (size_t start = 0; start <= path.size();) {
    size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    if (end > start) parts.push_back(path.substr(start, end - start));
    start = end + 1;
  }
  if (parts.empty()) return PathLookup::kFound;
  std::string built = path[0] == '/' ? "/" : "";
  auto join = [&built](const std::string& name) {
    return built.empty() || built.back() == '/' ? built + name : built + "/" + name;
  };
  for (size_t i = 0; i < parts.size(); ++i) {
    bool last = i + 1 == parts.size();
    std::string candidate = join(parts[i]);
    if (!Exists(candidate)) {
      std::string match = MatchInDirectory(built.empty() ? "." : built, parts[i]);
      if (match.empty()) return last ? PathLookup::kNoFile : PathLookup::kNoDirectory;
      candidate = join(match);
    }
    if (!last && !IsDirectory(candidate)) return PathLookup::kNoDirectory;
    built = candidate;
  }
  path = built;
  return PathLookup::kFound;
}
