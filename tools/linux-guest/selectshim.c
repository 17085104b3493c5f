/* Preloaded into Debian's paced slirp on 64-bit machines: its main loop puts a 32-bit -1 ("no
 * time-out") into the 64-bit tv_usec of select()'s time-out, which the C library refuses, and
 * the program exits at once. The shim turns that value back into what it stood for on the
 * 32-bit machines it was written for: no time-out. Other values above a second of
 * microseconds that are negative 32-bit numbers wait not at all; the rest carry into seconds.
 * With SELECTSHIM_LOG set, each time-out changed is told on standard error. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/select.h>

int select(int n, fd_set* r, fd_set* w, fd_set* e, struct timeval* tv) {
  static int (*real)(int, fd_set*, fd_set*, fd_set*, struct timeval*);
  if (!real) real = (int (*)(int, fd_set*, fd_set*, fd_set*, struct timeval*))dlsym(RTLD_NEXT, "select");
  if (tv && (tv->tv_usec < 0 || tv->tv_usec >= 1000000)) {
    const long usec = (long)tv->tv_usec;
    if (usec == 0xFFFFFFFFL) {
      tv = NULL;
    } else if (usec > 0x7FFFFFFFL || usec < 0) {
      tv->tv_usec = 0;
    } else {
      tv->tv_sec += usec / 1000000;
      tv->tv_usec = usec % 1000000;
    }
    if (getenv("SELECTSHIM_LOG")) fprintf(stderr, "selectshim: tv_usec %ld\n", usec);
  }
  return real(n, r, w, e, tv);
}
