// Starting a host program and following it to its end (the DOS service that runs a program).
#pragma once
#include <stddef.h>

#include <functional>
#include <string>
#include <vector>

struct ChildEnd {
  int startError;  // errno of a refused start (ENOMEM: no pipe or process); 0: it ran
  int status;      // its wait status, when it ran
};

// Runs `path` with `args` and waits for its end. What it writes to standard output and error
// goes to `show` as it comes. A break requested by a signal meanwhile is passed on to it; one that
// outlives a grace of a few seconds is killed.
ChildEnd RunChild(const std::string& path, const std::vector<std::string>& args,
                  const std::function<void(const char*, size_t)>& show);
