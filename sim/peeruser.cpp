#include "sim/peeruser.h"

#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <stdio.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>
#include <string>

namespace {

// The kernel's answer for the one socket bound to `local` and connected to `remote`: its user,
// -1 none such, -2 when the question cannot be asked.
long AskKernel(const sockaddr_in& local, const sockaddr_in& remote) {
  int s = socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
  if (s < 0) return -2;
  struct {
    nlmsghdr header;
    inet_diag_req_v2 request;
  } ask{};
  ask.header.nlmsg_len = sizeof ask;
  ask.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
  ask.header.nlmsg_flags = NLM_F_REQUEST;
  ask.request.sdiag_family = AF_INET;
  ask.request.sdiag_protocol = IPPROTO_TCP;
  ask.request.idiag_states = ~0u;
  ask.request.id.idiag_sport = local.sin_port;
  ask.request.id.idiag_dport = remote.sin_port;
  ask.request.id.idiag_src[0] = local.sin_addr.s_addr;
  ask.request.id.idiag_dst[0] = remote.sin_addr.s_addr;
  ask.request.id.idiag_cookie[0] = ask.request.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;
  long user = -2;
  alignas(nlmsghdr) char answer[4096];
  if (send(s, &ask, sizeof ask, 0) == static_cast<ssize_t>(sizeof ask)) {
    ssize_t n = recv(s, answer, sizeof answer, 0);
    const auto* h = reinterpret_cast<const nlmsghdr*>(answer);
    if (n >= static_cast<ssize_t>(sizeof *h) && NLMSG_OK(h, static_cast<unsigned>(n))) {
      if (h->nlmsg_type == SOCK_DIAG_BY_FAMILY && h->nlmsg_len >= NLMSG_LENGTH(sizeof(inet_diag_msg))) {
        user = static_cast<const inet_diag_msg*>(NLMSG_DATA(h))->idiag_uid;
      } else if (h->nlmsg_type == NLMSG_ERROR && h->nlmsg_len >= NLMSG_LENGTH(sizeof(nlmsgerr))) {
        const int error = -static_cast<const nlmsgerr*>(NLMSG_DATA(h))->error;
        user = error == ENOENT ? -1 : -2;
      }
    }
  }
  close(s);
  return user;
}

// The same from the kernel's table of TCP sockets as text (a kernel without socket diagnostics).
long ReadTable(const sockaddr_in& local, const sockaddr_in& remote) {
  std::ifstream table("/proc/net/tcp");
  std::string row;
  std::getline(table, row);   // the heading
  while (std::getline(table, row)) {
    unsigned a = 0, aPort = 0, b = 0, bPort = 0, state = 0;
    long uid = -1;
    char skip[64];
    if (sscanf(row.c_str(), " %*d: %X:%X %X:%X %X %63s %63s %63s %ld", &a, &aPort, &b, &bPort, &state, skip, skip,
               skip, &uid) == 9 &&
        a == local.sin_addr.s_addr && aPort == ntohs(local.sin_port) && b == remote.sin_addr.s_addr &&
        bPort == ntohs(remote.sin_port)) {
      return uid;
    }
  }
  return -1;
}

}  // namespace

long PeerUser(int fd) {
  sockaddr_in peer{}, self{};
  socklen_t len = sizeof peer;
  if (getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &len) != 0 || peer.sin_family != AF_INET) return -1;
  len = sizeof self;
  if (getsockname(fd, reinterpret_cast<sockaddr*>(&self), &len) != 0) return -1;
  // The peer's own socket: bound to its address, connected to ours.
  long user = AskKernel(peer, self);
  return user == -2 ? ReadTable(peer, self) : user;
}
