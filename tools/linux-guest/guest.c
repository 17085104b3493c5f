/* The guest's own tools, built static (the guest has no C library of its own):
 *   guest dial DEVICE USER PASSWORD   dials the simulator's modem on a serial line, logs in and
 *       asks for SLIP; prints the address line and leaves the line as it is (no hang-up on
 *       close), for slattach to take over.
 *   guest get ADDRESS PORT FILE       receives what a TCP server sends until it closes;
 *   guest put ADDRESS PORT FILE       sends FILE, then waits for the server to close.
 *   Both print the bytes moved and the milliseconds to the end: put from the connection, get from
 *   the first read that emptied the socket, with the bytes read after it ("timed"), so that a rate
 *   counts no byte that came in before its clock started. */
#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <termios.h>
#include <time.h>
#include <sys/socket.h>
#include <unistd.h>

static int line = -1;
static char seen[4096];
static size_t seenLen;

static long long NowMs(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return (long long)t.tv_sec * 1000 + t.tv_nsec / 1000000;
}

static void Send(const char* s) {
  size_t n = strlen(s);
  while (n > 0) {
    ssize_t w = write(line, s, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return;
    s += w;
    n -= (size_t)w;
  }
}

/* Reads until `want` has come (what came is in seen), or `ms` pass. */
static int Until(const char* want, int ms) {
  long long end = NowMs() + ms;
  seenLen = 0;
  seen[0] = 0;
  for (;;) {
    if (strstr(seen, want)) return 1;
    long long left = end - NowMs();
    if (left <= 0) return 0;
    struct pollfd p = {line, POLLIN, 0};
    if (poll(&p, 1, (int)left) <= 0) continue;
    char c;
    if (read(line, &c, 1) != 1 || c == 0) continue;
    if (seenLen + 1 >= sizeof seen) {   /* keep the tail */
      memmove(seen, seen + sizeof seen / 2, seenLen - sizeof seen / 2);
      seenLen -= sizeof seen / 2;
    }
    seen[seenLen++] = c;
    seen[seenLen] = 0;
  }
}

static int Fail(const char* what) {
  fprintf(stderr, "dial: %s; the line said: %s\n", what, seen);
  return 1;
}

static int Connect(const char* address, const char* port) {
  struct sockaddr_in a;
  memset(&a, 0, sizeof a);
  a.sin_family = AF_INET;
  a.sin_port = htons((unsigned short)atoi(port));
  if (inet_pton(AF_INET, address, &a.sin_addr) != 1) return -1;
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0 || connect(fd, (struct sockaddr*)&a, sizeof a) != 0) {
    perror("connect");
    return -1;
  }
  return fd;
}

static int Get(const char* address, const char* port, const char* path) {
  int fd = Connect(address, port);
  FILE* f = fopen(path, "wb");
  if (fd < 0 || !f) return 1;
  char buf[4096];
  long long bytes = 0, timed = 0, first = -1;
  ssize_t n;
  while ((n = read(fd, buf, sizeof buf)) > 0 || (n < 0 && errno == EINTR)) {
    if (n <= 0) continue;
    bytes += n;
    if (first >= 0) timed += n;
    else if ((size_t)n < sizeof buf) first = NowMs();   /* what had come before is all read */
    fwrite(buf, 1, (size_t)n, f);
  }
  fclose(f);
  printf("bytes %lld ms %lld timed %lld\n", bytes, first >= 0 ? NowMs() - first : 0, timed);
  return n < 0;
}

static int Put(const char* address, const char* port, const char* path) {
  FILE* f = fopen(path, "rb");
  int fd = f ? Connect(address, port) : -1;
  if (fd < 0) return 1;
  char buf[4096];
  long long bytes = 0, first = NowMs();
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, f)) > 0) {
    for (size_t done = 0; done < n;) {
      ssize_t w = write(fd, buf + done, n - done);
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) return 1;
      done += (size_t)w;
    }
    bytes += (long long)n;
  }
  shutdown(fd, SHUT_WR);
  while (read(fd, buf, sizeof buf) > 0) {}   /* the server closes once it has everything */
  printf("bytes %lld ms %lld\n", bytes, NowMs() - first);
  return 0;
}

static int Dial(int argc, char** argv) {
  if (argc != 4) {
    fprintf(stderr, "usage: guest dial DEVICE USER PASSWORD\n");
    return 2;
  }
  line = open(argv[1], O_RDWR | O_NOCTTY);
  if (line < 0) {
    perror(argv[1]);
    return 1;
  }
  struct termios t;
  tcgetattr(line, &t);
  cfmakeraw(&t);
  cfsetispeed(&t, B38400);
  cfsetospeed(&t, B38400);
  t.c_cflag |= CLOCAL | CREAD;
  t.c_cflag &= ~(HUPCL | CRTSCTS);
  tcsetattr(line, TCSANOW, &t);
  int ok = 0;
  for (int i = 0; i < 60 && !ok; ++i) {   /* the modem may not be there yet */
    Send("at\r");
    ok = Until("OK", 1000);
  }
  if (!ok) return Fail("no modem");
  Send("atd1\r");
  if (!Until("CONNECT", 60000)) return Fail("no CONNECT");
  Send("\r");
  if (!Until("Usuario: ", 10000)) return Fail("no login prompt");
  Send(argv[2]);
  Send("\r");
  if (!Until("paso: ", 10000)) return Fail("no password prompt");
  Send(argv[3]);
  Send("\r");
  if (!Until(")? ... ", 10000)) return Fail("login refused");
  Send("slip\r");
  if (!Until("Your address is ", 10000) || !Until("\r\n", 10000)) return Fail("no address");
  printf("dial: address %s", seen);
  fflush(stdout);
  return 0;
}

int main(int argc, char** argv) {
  if (argc >= 2 && strcmp(argv[1], "dial") == 0) return Dial(argc - 1, argv + 1);
  if (argc == 5 && strcmp(argv[1], "get") == 0) return Get(argv[2], argv[3], argv[4]);
  if (argc == 5 && strcmp(argv[1], "put") == 0) return Put(argv[2], argv[3], argv[4]);
  fprintf(stderr, "usage: guest dial DEVICE USER PASSWORD | get|put ADDRESS PORT FILE\n");
  return 2;
}
