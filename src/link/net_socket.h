// The platform side of a network port: one TCP connection (sockets on POSIX,
// Winsock on Windows), non-blocking, with TCP_NODELAY and keepalive set.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace kor {

class NetSocket {
 public:
  virtual ~NetSocket() = default;
  // All of it in one go (one request is one segment); false when the
  // connection is gone.
  virtual bool Send(const uint8_t* data, size_t count) = 0;
  // What has arrived, without waiting: the count (0 when nothing has), -1 when
  // the peer closed the connection or it failed.
  virtual long Recv(uint8_t* buf, size_t count) = 0;
  // Until something can be read (or the connection ended): false when waitUs passed.
  virtual bool WaitReadable(uint64_t waitUs) = 0;
  virtual void Close() = 0;
};

enum class ConnectFailure { None, NoSuchHost, Refused, Unreachable, TimedOut, Other };

// Connects within limitMs; null with the cause otherwise.
std::unique_ptr<NetSocket> net_connect(const std::string& host, uint16_t port, unsigned limitMs,
                                       ConnectFailure& why);

}  // namespace kor
