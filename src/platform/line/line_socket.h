// The TCP connection under the tcp: and rfc2217: backends: resolving the
// host once, connecting with a bounded wait when the line is opened, and
// reconnecting without blocking (one attempt about a second) when the
// connection is lost.
#pragma once

#include <sys/socket.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/line/line_common.h"

namespace lirvax {

// How long opening a TCP line waits for the connection.
inline constexpr int kTcpConnectTimeoutMs = 5000;

struct TcpAddress {
  sockaddr_storage address{};
  socklen_t length = 0;
};

struct TcpLink {
  std::string host;
  uint16_t port = 0;
  std::vector<TcpAddress> addresses;
  int fd = -1;
  // A reconnection in progress: the connecting socket and the address tried.
  int pendingFd = -1;
  size_t pendingIndex = 0;
  VanishState vanish;

  // Resolves the host and connects, waiting at most timeoutMs. False with
  // "HOST:PORT: <reason>" when it cannot.
  bool Open(int timeoutMs, std::string& reason);
  void Close();
  // The connection is lost: closes it and starts the vanish state.
  void Drop();
  // While vanished: advances the reconnection (starting an attempt about
  // once a second); true when the line is connected again.
  bool Reconnect();
  // Non-blocking; the count moved, 0 when it would block, -1 when the
  // connection is lost (then dropped).
  int Send(const uint8_t* data, int count);
  int Receive(uint8_t* data, int max);
  bool Connected() const { return fd >= 0 && !vanish.vanished; }
  std::string Name() const;
};

}  // namespace lirvax
