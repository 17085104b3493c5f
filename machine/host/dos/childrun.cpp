// Starting a host program and following it to its end: the child-process side of the DOS
// service that runs a program.
#include "machine/host/dos/childrun.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "machine/host/board/hostcore.h"
#include "machine/host/dos/runtime.h"

namespace {
constexpr uint64_t kBreakGraceNs = 5000000000;  // a started program's time to end after a break is passed on

// Starts `path` with `args`; the child's standard output and error go into `output`.
// Gives the errno of a refused start, or 0 with `pid` set.
int Start(const std::string& path, const std::vector<std::string>& args, int output, pid_t* pid) {
  int report[2];  // the child writes its exec failure here; closes on a successful exec
  if (pipe2(report, O_CLOEXEC) != 0) return ENOMEM;
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(path.c_str()));
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  pid_t child = fork();
  if (child < 0) {
    close(report[0]);
    close(report[1]);
    return ENOMEM;
  }
  if (child == 0) {
    const int signals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE};
    for (int s : signals) signal(s, SIG_DFL);
    dup2(output, 1);
    dup2(output, 2);
    execv(path.c_str(), argv.data());
    int error = errno;
    ssize_t ignored = write(report[1], &error, sizeof error);
    (void)ignored;
    _exit(127);
  }
  close(report[1]);
  int error = 0;
  ssize_t n;
  do {
    n = read(report[0], &error, sizeof error);
  } while (n < 0 && errno == EINTR);
  close(report[0]);
  if (n == sizeof error) {
    while (waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
    }
    return error;
  }
  *pid = child;
  return 0;
}

// Shows the child's output until it has ended; gives its wait status. A break that comes by a
// signal meanwhile is passed on to the child; one that outlives kBreakGraceNs is killed.
int Follow(pid_t child, int output, const std::function<void(const char*, size_t)>& show) {
  char buffer[512];
  int status = 0;
  bool ended = false;
  bool passedOn = false, killed = false;
  uint64_t passedAt = 0;
  for (;;) {
    if (!ended && !passedOn && HostBreakSignal() != 0) {
      kill(child, HostBreakSignal());
      passedOn = true;
      passedAt = HostWallNs();
    }
    if (!ended && passedOn && !killed && HostWallNs() - passedAt > kBreakGraceNs) {
      kill(child, SIGKILL);
      killed = true;
    }
    pollfd p{output, POLLIN, 0};
    int ready = poll(&p, 1, ended ? 0 : 20);
    if (ready > 0) {
      ssize_t n = read(output, buffer, sizeof buffer);
      if (n > 0) {
        show(buffer, static_cast<size_t>(n));
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n == 0 && ended) break;
      if (n == 0) {  // every writer closed: only the end is left to wait for
        ended = waitpid(child, &status, WNOHANG) == child;
        if (!ended) {
          // The end is looked for now and then, so that a break can still be passed on.
          pollfd none{-1, 0, 0};
          poll(&none, 1, 20);
          continue;
        }
        break;
      }
    }
    if (ended) break;  // ended and nothing more to read now (a descendant may keep the pipe)
    pid_t done = waitpid(child, &status, WNOHANG);
    if (done == child) ended = true;
  }
  return status;
}
}  // namespace

ChildEnd RunChild(const std::string& path, const std::vector<std::string>& args,
                  const std::function<void(const char*, size_t)>& show) {
  ChildEnd end{0, 0};
  int output[2];
  if (pipe2(output, O_CLOEXEC) != 0) {
    end.startError = ENOMEM;
    return end;
  }
  pid_t child = -1;
  end.startError = Start(path, args, output[1], &child);
  close(output[1]);
  if (end.startError == 0) end.status = Follow(child, output[0], show);
  close(output[0]);
  return end;
}
