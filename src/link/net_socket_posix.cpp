// POSIX sockets behind a network port.
#include <errno.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>

#include "link/net_socket.h"

namespace kor {

namespace {

// Owns the descriptor and closes it on destruction. Close sets fd_ to -1, so a second close does
// nothing.
class PosixSocket : public NetSocket {
 public:
  explicit PosixSocket(int fd) : fd_(fd) {}
  ~PosixSocket() override { Close(); }

  // Loops until every byte is out. MSG_NOSIGNAL turns a closed peer into an error rather than
  // SIGPIPE. A full buffer waits up to 1 s for room. A zero return, any other error or that wait
  // failing yields false.
  bool Send(const uint8_t* data, size_t count) override {
    size_t done = 0;
    while (done < count) {
      const ssize_t n = ::send(fd_, data + done, count - done, MSG_NOSIGNAL);
      if (n > 0) {
        done += size_t(n);
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
        pollfd p{fd_, POLLOUT, 0};
        if (poll(&p, 1, 1000) > 0 && (p.revents & POLLOUT)) continue;
      }
      return false;
    }
    QuickAck();
    return true;
  }

  // On this non-blocking socket, EAGAIN means nothing has arrived (0). A zero-byte recv means the
  // peer closed, reported as -1 like an error. EINTR is retried.
  long Recv(uint8_t* buf, size_t count) override {
    for (;;) {
      const ssize_t n = ::recv(fd_, buf, count, 0);
      if (n > 0) {
        QuickAck();
        return long(n);
      }
      if (n == 0) return -1;
      if (errno == EINTR) continue;
      return errno == EAGAIN || errno == EWOULDBLOCK ? 0 : -1;
    }
  }

  // ppoll keeps microsecond precision: 1500000 us becomes 1 s plus 500000000 ns. POLLHUP and
  // POLLERR also make r positive, so an ended connection counts as readable.
  bool WaitReadable(uint64_t waitUs) override {
    timespec ts{time_t(waitUs / 1000000), long(waitUs % 1000000) * 1000};
    pollfd p{fd_, POLLIN, 0};
    for (;;) {
      const int r = ppoll(&p, 1, &ts, nullptr);
      if (r < 0 && errno == EINTR) continue;
      return r > 0;
    }
  }

  // Acknowledge at once: a server without TCP_NODELAY holds the rest of an
  // answer that reaches it in pieces until our acknowledgement of the first,
  // which Linux delays 40 ms once it sees a request-answer exchange. The flag
  // does not stay, and a request sent switches the delay back on: set it
  // after every send and every receive.
  void QuickAck() {
#ifdef TCP_QUICKACK
    const int on = 1;
    setsockopt(fd_, IPPROTO_TCP, TCP_QUICKACK, &on, sizeof on);
#endif
  }

  void Close() override {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_;
};

// Errors not listed here become Other.
ConnectFailure failure_of(int err) {
  switch (err) {
    case ECONNREFUSED: return ConnectFailure::Refused;
    case ENETUNREACH:
    case EHOSTUNREACH:
    case ENETDOWN:
    case EHOSTDOWN:
    case EADDRNOTAVAIL: return ConnectFailure::Unreachable;
    case ETIMEDOUT: return ConnectFailure::TimedOut;
    default: return ConnectFailure::Other;
  }
}

}  // namespace

// Addresses are tried in resolver order under one deadline shared by all of them. The first
// connection that succeeds gets its options set and is returned.
std::unique_ptr<NetSocket> net_connect(const std::string& host, uint16_t port, unsigned limitMs,
                                       ConnectFailure& why) {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(limitMs);
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* list = nullptr;
  if (getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &list) != 0 || !list) {
    why = ConnectFailure::NoSuchHost;
    return nullptr;
  }
  // Stays Other if socket() fails for every address.
  why = ConnectFailure::Other;
  for (addrinfo* a = list; a; a = a->ai_next) {
    const int fd = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
    if (fd < 0) continue;
    // Non-blocking, so connect returns EINPROGRESS and poll can enforce the deadline. The socket
    // remains non-blocking for Recv.
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    int err = 0;
    if (::connect(fd, a->ai_addr, a->ai_addrlen) != 0) {
      err = errno;
      if (err == EINPROGRESS) {
        // The time left comes from the shared deadline, so later addresses get less. Once it has
        // passed, poll runs with 0 and times out at once.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        pollfd p{fd, POLLOUT, 0};
        int r;
        do r = poll(&p, 1, left > 0 ? int(left) : 0);
        while (r < 0 && errno == EINTR);
        if (r == 0) {
          err = ETIMEDOUT;
        } else {
          socklen_t len = sizeof err;
          // SO_ERROR carries the result of the pending connect; 0 means it succeeded.
          if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0) err = errno;
        }
      }
    }
    if (err == 0) {
      const int on = 1;
      setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
      setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);
#ifdef TCP_KEEPIDLE
      // A dead server is seen within about half a minute, not two hours.
      const int idle = 10, interval = 5, count = 3;
      // A silent peer is detected after 10 s idle plus 3 unanswered probes 5 s apart, about 25 s.
      setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &idle, sizeof idle);
      setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &interval, sizeof interval);
      setsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &count, sizeof count);
#endif
      freeaddrinfo(list);
      why = ConnectFailure::None;
      return std::make_unique<PosixSocket>(fd);
    }
    ::close(fd);
    why = failure_of(err);
    // A timeout means the shared deadline is spent, so no further address is tried. Other failures
    // move on, and why keeps the cause from the last address.
    if (why == ConnectFailure::TimedOut) break;
  }
  freeaddrinfo(list);
  return nullptr;
}

}  // namespace kor
