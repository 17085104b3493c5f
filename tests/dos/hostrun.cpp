#include "tests/dos/hostrun.h"

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>

#include "tests/dos/dosrun.h"

HostRunResult RunOnHost(const HostRunOrder& order) {
  HostRunResult result;
  signal(SIGPIPE, SIG_IGN);  // a program that ended early must not end the test
  std::string screen = order.dir + "/host-screen.txt";
  int in[2], out[2];
  if (pipe(in) != 0 || pipe(out) != 0) return result;
  pid_t child = fork();
  if (child == 0) {
    dup2(in[0], 0);
    dup2(out[1], 1);
    close(in[1]);
    close(out[0]);
    if (chdir(order.dir.c_str()) != 0) _exit(126);
    setenv("ZARNPC_COM1", "sim", 1);
    setenv("ZARNPC_SCREEN", screen.c_str(), 1);
    if (!order.scenario.empty()) setenv("ZARNPC_SIM", order.scenario.c_str(), 1);
    for (const std::string& e : order.environment) putenv(const_cast<char*>(e.c_str()));
    execl(order.program.c_str(), order.program.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  close(in[0]);
  close(out[1]);
  size_t step = 0;
  bool open = true;
  auto occurrences = [&](const std::string& text) {
    size_t count = 0;
    for (size_t at = result.output.find(text); at != std::string::npos; at = result.output.find(text, at + 1)) ++count;
    return count;
  };
  // Types every step whose text has shown up as often as the steps so far waited for it.
  auto typeDue = [&] {
    while (open && step < order.typing.size()) {
      const auto& [after, keys] = order.typing[step];
      size_t wanted = 1;
      for (size_t i = 0; i < step; ++i) wanted += order.typing[i].first == after;
      if (occurrences(after) < wanted) return;
      if (write(in[1], keys.data(), keys.size()) < 0) {
      }
      ++step;
    }
    if (open && step == order.typing.size()) {
      close(in[1]);
      open = false;
    }
  };
  typeDue();
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(order.seconds);
  char buffer[4096];
  for (;;) {
    pollfd p{out[0], POLLIN, 0};
    if (poll(&p, 1, 100) > 0) {
      ssize_t n = read(out[0], buffer, sizeof buffer);
      if (n <= 0) break;
      result.output.append(buffer, static_cast<size_t>(n));
      typeDue();
    }
    if (std::chrono::steady_clock::now() > deadline) {
      kill(child, SIGKILL);
      break;
    }
  }
  if (open) close(in[1]);
  close(out[0]);
  int status = 0;
  waitpid(child, &status, 0);
  result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  result.screenText = ReadFile(screen);
  return result;
}
