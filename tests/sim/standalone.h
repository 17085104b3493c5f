// The standalone program run as a child process, and a TCP connection to it standing for the
// PC's serial line. Waits are for answers, with generous limits, never checks of durations.
#pragma once
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

class Server {
 public:
  // A fast scenario (dial 100 ms, a 200 ms guard time) with `scenario` added; `extra` options.
  // `encoding` "" leaves out --encoding and --listen (for --device).
  Server(const std::string& encoding, bool once, const std::vector<std::string>& extra = {},
         const std::string& scenario = "") {
    static int count = 0;
    dir_ = std::filesystem::temp_directory_path() /
           ("zarnsim-tcp-" + std::to_string(getpid()) + encoding + std::to_string(count++));
    std::filesystem::create_directories(dir_);
    scenario_ = (dir_ / "fast.txt").string();
    log_ = (dir_ / "sim.log").string();
    std::filesystem::remove(log_);
    std::ofstream(scenario_) << "dial_ms=100\ns12=10\n" << scenario;
    int out[2], err[2];
    if (pipe(out) != 0 || pipe(err) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      dup2(out[1], 1);
      dup2(err[1], 2);
      close(out[0]);
      close(err[0]);
      std::vector<const char*> argv = {ZARNSIM_EXE, "--scenario", scenario_.c_str(), "--log", log_.c_str()};
      if (!encoding.empty()) {
        for (const char* a : {"--encoding", encoding.c_str(), "--listen", "127.0.0.1:0"}) argv.push_back(a);
      }
      if (once) argv.push_back("--once");
      for (const auto& e : extra) argv.push_back(e.c_str());
      argv.push_back(nullptr);
      execv(argv[0], const_cast<char* const*>(argv.data()));
      _exit(127);
    }
    close(out[1]);
    close(err[1]);
    std::string line;
    char c;
    while (read(out[0], &c, 1) == 1 && c != '\n') line += c;
    close(out[0]);
    firstLine_ = line;
    if (line.empty()) {
      while (read(err[0], &c, 1) == 1) stderr_ += c;
      close(err[0]);
    } else {
      errFd_ = err[0];
    }
    if (line.rfind("listening on ", 0) == 0) port_ = std::stoi(line.substr(13));
  }
  ~Server() {
    if (pid_ > 0 && !waited_) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
    if (errFd_ >= 0) close(errFd_);
    std::filesystem::remove_all(dir_);
  }
  int port() const { return port_; }
  pid_t pid() const { return pid_; }
  // The first line the program printed ("listening on PORT", "device PATH"...).
  const std::string& firstLine() const { return firstLine_; }
  // What the program wrote on stderr when it did not start listening.
  const std::string& errors() const { return stderr_; }
  std::string dir() const { return dir_.string(); }
  // Waits up to 5 s for the program to end by itself; its exit status, or -1.
  int WaitExit() {
    for (int i = 0; i < 500; ++i) {
      int status = 0;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        waited_ = true;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return -1;
  }
  int Terminate() {
    kill(pid_, SIGTERM);
    return WaitExit();
  }
  // What the program wrote on stderr after it started listening; once it has ended.
  std::string LateErrors() {
    std::string text;
    char buf[512];
    for (ssize_t n; errFd_ >= 0 && (n = read(errFd_, buf, sizeof buf)) > 0;) text.append(buf, static_cast<size_t>(n));
    return text;
  }
  std::string Log() const {
    std::ifstream f(log_);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
  }

 private:
  std::filesystem::path dir_;
  std::string scenario_, log_, stderr_, firstLine_;
  pid_t pid_ = -1;
  int port_ = 0;
  int errFd_ = -1;
  bool waited_ = false;
};

class Conn {
 public:
  // `receiveBuffer` (bytes, 0: the system's) holds what the PC's end has not read.
  explicit Conn(int port, int receiveBuffer = 0) {
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    if (receiveBuffer) setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ok_ = connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  }
  // The line on a descriptor already open (a pseudo-terminal's master), which it then owns.
  struct Fd { int fd; };
  explicit Conn(Fd fd) : fd_(fd.fd), ok_(fd.fd >= 0) {}
  ~Conn() { Close(); }
  bool ok() const { return ok_; }
  void Close() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
  }
  void Send(const std::string& s) { ASSERT_EQ(write(fd_, s.data(), s.size()), static_cast<ssize_t>(s.size())); }
  // Everything received until `needle` has arrived (or 5 s passed).
  std::string Until(const std::string& needle) {
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (got_.find(needle) == std::string::npos && std::chrono::steady_clock::now() < end) {
      pollfd p{fd_, POLLIN, 0};
      if (poll(&p, 1, 50) > 0) {
        char buf[512];
        ssize_t n = read(fd_, buf, sizeof buf);
        if (n <= 0) break;
        got_.append(buf, static_cast<size_t>(n));
      }
    }
    size_t at = got_.find(needle);
    std::string out = at == std::string::npos ? got_ : got_.substr(0, at + needle.size());
    got_.erase(0, out.size());
    return out;
  }
  void Quiet(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }
  // The escape to command mode: a silence well past the fast scenario's 200 ms guard time, "+++",
  // and what came back up to the modem's OK. The simulator times a byte by when it reads it, and
  // under load it may read the PC's last byte before the silence late, which shortens the
  // silence it sees: hence the wide margin.
  std::string Escape() {
    Quiet(1000);
    Send("+++");
    return Until("OK\r\n");
  }
  // What has arrived, waiting up to `ms` for something when nothing has.
  std::string Take(int ms) {
    pollfd p{fd_, POLLIN, 0};
    if (got_.empty() && poll(&p, 1, ms) > 0) {
      char buf[4096];
      ssize_t n = read(fd_, buf, sizeof buf);
      if (n > 0) got_.append(buf, static_cast<size_t>(n));
    }
    std::string out;
    out.swap(got_);
    return out;
  }

 private:
  int fd_ = -1;
  bool ok_ = false;
  std::string got_;
};


// A socket of `type` (SOCK_DGRAM, SOCK_STREAM) bound to 127.0.0.1 on a free port, which goes to
// `*port`: the far end that a test's PC reaches through the IP side.
inline int LoopbackSocket(int type, uint16_t* port) {
  int fd = socket(AF_INET, type, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
    *port = 0;
    return fd;
  }
  *port = ntohs(a.sin_port);
  return fd;
}
