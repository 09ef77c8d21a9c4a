/*
 * Opens and keeps one non-blocking TCP connection. Open resolves the host, tries the addresses in
 * order until one connects, and leaves the list in place so that Reconnect can work without
 * another lookup. Send and Receive return 0 when the socket has nothing to give or take just now;
 * a real failure goes through Drop, which closes the socket and marks the link vanished. From then
 * on the caller calls Reconnect repeatedly, and each call moves the attempt on without waiting.
 */
#include "platform/line/line_socket.h"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace lirvax {

namespace {

// Starts a non-blocking connect; the socket, or -1 with errno set.
int StartConnect(const TcpAddress& a, bool& done) {
  done = false;
  int fd = socket(a.address.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, IPPROTO_TCP);
  if (fd < 0) return -1;
  if (connect(fd, reinterpret_cast<const sockaddr*>(&a.address), a.length) == 0) {
    done = true;
    return fd;
  }
  if (errno == EINPROGRESS) return fd;
  // close may overwrite errno, and the caller reports the connect error from it.
  int error = errno;
  (void)::close(fd);
  errno = error;
  return -1;
}

// 1 connected, 0 still connecting, -1 failed (errno set).
int ConnectResult(int fd, int waitMs) {
  pollfd p{fd, POLLOUT, 0};
  int ready = poll(&p, 1, waitMs);
  if (ready == 0) return 0;
  // An interrupted poll counts as still connecting, so the caller asks again.
  if (ready < 0) return errno == EINTR ? 0 : -1;
  int error = 0;
  socklen_t length = sizeof error;
  // Writable only means that the attempt has ended; SO_ERROR tells whether it succeeded.
  if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0) return -1;
  if (error != 0) {
    errno = error;
    return -1;
  }
  return 1;
}

void SetOptions(int fd) {
  int one = 1;
  // Each character goes out at once: the line paces itself, and Nagle would
  // hold single bytes back for a round trip.
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &one, sizeof one);
}

}  // namespace

std::string TcpLink::Name() const {
  // An IPv6 address has colons itself, so it is bracketed: ::1 with port 4000 gives [::1]:4000.
  if (host.find(':') != std::string::npos) return "[" + host + "]:" + std::to_string(port);
  return host + ":" + std::to_string(port);
}

bool TcpLink::Open(int timeoutMs, std::string& reason) {
  Close();
  addresses.clear();
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  std::string service = std::to_string(port);
  int rc = getaddrinfo(host.c_str(), service.c_str(), &hints, &found);
  if (rc != 0) {
    reason = Name() + ": " + (rc == EAI_SYSTEM ? std::strerror(errno) : gai_strerror(rc));
    return false;
  }
  for (addrinfo* ai = found; ai; ai = ai->ai_next) {
    if (ai->ai_addrlen > sizeof(sockaddr_storage)) continue;
    TcpAddress a;
    std::memcpy(&a.address, ai->ai_addr, ai->ai_addrlen);
    a.length = ai->ai_addrlen;
    addresses.push_back(a);
  }
  freeaddrinfo(found);

  // One deadline covers all addresses together; the name lookup above is not counted in it.
  uint64_t deadline = LineMonotonicNs() + static_cast<uint64_t>(timeoutMs) * 1000000ull;
  int lastError = EHOSTUNREACH;
  for (const TcpAddress& a : addresses) {
    bool done = false;
    int s = StartConnect(a, done);
    if (s < 0) {
      lastError = errno;
      continue;
    }
    int result = done ? 1 : 0;
    while (result == 0) {
      uint64_t now = LineMonotonicNs();
      if (now >= deadline) break;
      // The division rounds down, so 1 is added: with 0.4 ms left poll waits 1 ms instead of
      // spinning on 0.
      result = ConnectResult(s, static_cast<int>((deadline - now) / 1000000ull) + 1);
    }
    if (result == 1) {
      SetOptions(s);
      fd = s;
      vanish.Clear();
      return true;
    }
    lastError = result == 0 ? ETIMEDOUT : errno;
    (void)::close(s);
    // Out of time for the remaining addresses too; a refused one, by contrast, lets the loop go
    // on.
    if (result == 0) break;
  }
  reason = Name() + ": " + std::strerror(lastError);
  return false;
}

void TcpLink::Close() {
  if (fd >= 0) (void)::close(fd);
  if (pendingFd >= 0) (void)::close(pendingFd);
  fd = -1;
  pendingFd = -1;
  vanish.Clear();
}

void TcpLink::Drop() {
  if (fd >= 0) (void)::close(fd);
  fd = -1;
  vanish.Vanish();
}

bool TcpLink::Reconnect() {
  if (!vanish.vanished) return true;
  if (addresses.empty()) return false;
  if (pendingFd >= 0) {
    int result = ConnectResult(pendingFd, 0);
    if (result == 0) return false;
    if (result == 1) {
      SetOptions(pendingFd);
      fd = pendingFd;
      pendingFd = -1;
      vanish.Clear();
      return true;
    }
    (void)::close(pendingFd);
    pendingFd = -1;
    // The next attempt takes the following address, wrapping round: of three, index 2 is followed
    // by 0.
    pendingIndex = (pendingIndex + 1) % addresses.size();
  }
  if (!vanish.AttemptDue()) return false;
  bool done = false;
  pendingFd = StartConnect(addresses[pendingIndex % addresses.size()], done);
  if (pendingFd >= 0 && done) {
    SetOptions(pendingFd);
    fd = pendingFd;
    pendingFd = -1;
    vanish.Clear();
    return true;
  }
  return false;
}

int TcpLink::Send(const uint8_t* data, int count) {
  if (!Connected()) return -1;
  if (count <= 0) return 0;
  // Without MSG_NOSIGNAL, writing to a closed connection would raise SIGPIPE, which ends the
  // process by default.
  ssize_t n = send(fd, data, static_cast<size_t>(count), MSG_NOSIGNAL | MSG_DONTWAIT);
  if (n >= 0) return static_cast<int>(n);
  if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) return 0;
  Drop();
  return -1;
}

int TcpLink::Receive(uint8_t* data, int max) {
  if (!Connected()) return -1;
  // Returning here keeps a zero-length request from looking like the peer's close, which recv also
  // reports as 0.
  if (max <= 0) return 0;
  ssize_t n = recv(fd, data, static_cast<size_t>(max), MSG_DONTWAIT);
  if (n > 0) return static_cast<int>(n);
  if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return 0;
  Drop();  // closed by the peer, or reset
  return -1;
}

}  // namespace lirvax
