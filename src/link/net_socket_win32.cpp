// Winsock behind a network port.
#include <winsock2.h>
#include <ws2tcpip.h>
#include <mstcpip.h>
#include <windows.h>

#include <chrono>

#include "link/net_socket.h"

namespace kor {

namespace {

#ifdef SIO_TCP_SET_ACK_FREQUENCY
// Where the headers do not define the acknowledgement-frequency request, the control code is
// composed here with _WSAIOW, so the WSAIoctl call in net_connect builds either way.
constexpr DWORD kSetAckFrequency = SIO_TCP_SET_ACK_FREQUENCY;
#else
constexpr DWORD kSetAckFrequency = _WSAIOW(IOC_VENDOR, 23);
#endif

// WSAStartup runs once, on the first call, inside a function-local static initializer; its result
// is cached, so a failure is reported on every later call and never retried.
bool winsock_ready() {
  static const bool ok = [] {
    WSADATA d;
    return WSAStartup(MAKEWORD(2, 2), &d) == 0;
  }();
  return ok;
}

// Splits microseconds into whole seconds and the remainder: 2500000 us gives tv_sec 2 and tv_usec
// 500000.
timeval timeval_of(uint64_t us) {
  timeval tv;
  tv.tv_sec = long(us / 1000000);
  tv.tv_usec = long(us % 1000000);
  return tv;
}

class WinSocket : public NetSocket {
 public:
  explicit WinSocket(SOCKET s) : s_(s) {}
  ~WinSocket() override { Close(); }

  // Loops until every byte is accepted. The socket is non-blocking, so a full send buffer gives
  // WSAEWOULDBLOCK; the loop then waits up to 1 s for it to become writable and tries again. Any
  // other error, a send of 0, or a wait that ends without writability returns false.
  bool Send(const uint8_t* data, size_t count) override {
    size_t done = 0;
    while (done < count) {
      const int n = ::send(s_, reinterpret_cast<const char*>(data + done), int(count - done), 0);
      if (n > 0) {
        done += size_t(n);
        continue;
      }
      if (n == SOCKET_ERROR && WSAGetLastError() == WSAEWOULDBLOCK) {
        fd_set w;
        FD_ZERO(&w);
        FD_SET(s_, &w);
        timeval tv = timeval_of(1000000);
        if (select(0, nullptr, &w, nullptr, &tv) > 0) continue;
      }
      return false;
    }
    return true;
  }

  // 0 means nothing is waiting yet on the non-blocking socket; -1 covers both the peer closing
  // (recv returns 0) and every other error, so a caller cannot tell them apart.
  long Recv(uint8_t* buf, size_t count) override {
    const int n = ::recv(s_, reinterpret_cast<char*>(buf), int(count), 0);
    if (n > 0) return n;
    if (n == 0) return -1;
    return WSAGetLastError() == WSAEWOULDBLOCK ? 0 : -1;
  }

  // A socket whose peer has closed also counts as readable, so a true result can be followed by a
  // Recv of -1.
  bool WaitReadable(uint64_t waitUs) override {
    fd_set r;
    FD_ZERO(&r);
    FD_SET(s_, &r);
    timeval tv = timeval_of(waitUs);
    return select(0, &r, nullptr, nullptr, &tv) > 0;
  }

  // Sets s_ to INVALID_SOCKET, so a second call, including the one from the destructor, does
  // nothing.
  void Close() override {
    if (s_ != INVALID_SOCKET) closesocket(s_);
    s_ = INVALID_SOCKET;
  }

 private:
  SOCKET s_;
};

// Anything not listed, including errors that describe no network condition, becomes Other.
ConnectFailure failure_of(int err) {
  switch (err) {
    case WSAECONNREFUSED: return ConnectFailure::Refused;
    case WSAENETUNREACH:
    case WSAEHOSTUNREACH:
    case WSAENETDOWN:
    case WSAEHOSTDOWN:
    case WSAEADDRNOTAVAIL: return ConnectFailure::Unreachable;
    case WSAETIMEDOUT: return ConnectFailure::TimedOut;
    default: return ConnectFailure::Other;
  }
}

}  // namespace

// One deadline covers every resolved address, so limitMs bounds the whole attempt, not each
// address. The first address that connects wins; otherwise why reports the last address's failure.
std::unique_ptr<NetSocket> net_connect(const std::string& host, uint16_t port, unsigned limitMs,
                                       ConnectFailure& why) {
  using Clock = std::chrono::steady_clock;
  // Taken before getaddrinfo, so time spent resolving the name is also charged to limitMs.
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(limitMs);
  why = ConnectFailure::Other;
  if (!winsock_ready()) return nullptr;
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_protocol = IPPROTO_TCP;
  addrinfo* list = nullptr;
  if (getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &list) != 0 || !list) {
    why = ConnectFailure::NoSuchHost;
    return nullptr;
  }
  for (addrinfo* a = list; a; a = a->ai_next) {
    SOCKET s = ::socket(a->ai_family, a->ai_socktype, a->ai_protocol);
    if (s == INVALID_SOCKET) continue;
    u_long nonBlocking = 1;
    // Non-blocking mode lets connect return at once so select can bound the wait; the socket stays
    // non-blocking afterwards, which is why Send retries on WSAEWOULDBLOCK and Recv can return 0.
    ioctlsocket(s, FIONBIO, &nonBlocking);
    int err = 0;
    if (::connect(s, a->ai_addr, int(a->ai_addrlen)) == SOCKET_ERROR) {
      err = WSAGetLastError();
      if (err == WSAEWOULDBLOCK) {
        // Recomputed for each address; once the deadline has passed the select below only polls
        // with a zero wait.
        const auto left = std::chrono::duration_cast<std::chrono::microseconds>(deadline - Clock::now()).count();
        fd_set w, e;
        FD_ZERO(&w);
        FD_ZERO(&e);
        FD_SET(s, &w);
        FD_SET(s, &e);
        timeval tv = timeval_of(left > 0 ? uint64_t(left) : 0);
        // A failed connect shows among the exceptions, not the writable.
        const int r = select(0, nullptr, &w, &e, &tv);
        if (r == 0) {
          err = WSAETIMEDOUT;
        } else {
          err = 0;
          int len = sizeof err;
          // err is cleared first so that a clean SO_ERROR read with no exception flag counts as
          // connected. Otherwise SO_ERROR is read again for the reason, and a reason of 0 is taken
          // as refused.
          if (FD_ISSET(s, &e) || getsockopt(s, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&err), &len) != 0 ||
              err != 0) {
            len = sizeof err;
            getsockopt(s, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&err), &len);
            if (err == 0) err = WSAECONNREFUSED;
          }
        }
      }
    }
    // The options below are set only on a connected socket, and their results are not checked.
    if (err == 0) {
      const BOOL on = TRUE;
      setsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on), sizeof on);
      setsockopt(s, SOL_SOCKET, SO_KEEPALIVE, reinterpret_cast<const char*>(&on), sizeof on);
      // A dead server is seen within about half a minute, not two hours.
      tcp_keepalive ka{1, 10000, 5000};
      DWORD out = 0;
      WSAIoctl(s, SIO_KEEPALIVE_VALS, &ka, sizeof ka, nullptr, 0, &out, nullptr, nullptr);
      // Acknowledge every segment: a server without TCP_NODELAY holds the rest
      // of an answer that came in pieces until our acknowledgement, which
      // Windows would delay 200 ms. Older systems refuse it; nothing to do then.
      DWORD everySegment = 1;
      WSAIoctl(s, kSetAckFrequency, &everySegment, sizeof everySegment, nullptr, 0, &out, nullptr, nullptr);
      // The address list is freed on this path too; the returned socket does not refer to it.
      freeaddrinfo(list);
      why = ConnectFailure::None;
      // Ownership of s passes to the WinSocket, whose destructor closes it.
      return std::make_unique<WinSocket>(s);
    }
    closesocket(s);
    why = failure_of(err);
    // A timeout leaves nothing of the deadline for later addresses, so the search stops there.
    if (why == ConnectFailure::TimedOut) break;
  }
  freeaddrinfo(list);
  return nullptr;
}

}  // namespace kor
