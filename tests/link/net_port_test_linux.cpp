// A network port against a small RFC 2217 server of the test's own: what a
// device server may do that ser2net does not (a wrong speed, no purge
// acknowledgement, stale bytes around it, closing at once).
#include "link/net_port.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <functional>
#include <thread>

#include "link/telnet.h"

namespace kor {
namespace {

namespace tn = telnet;

// Listens on 127.0.0.1 and hands each connection to the script given.
class Server {
 public:
  // Binding to port 0 on loopback lets the system pick a free port, which getsockname reads back,
  // so the URL is known before anyone connects. The thread accepts `clients` connections in turn,
  // runs the script on each and closes it when the script returns. A failed accept ends the loop
  // early.
  explicit Server(std::function<void(int)> script, int clients = 1) {
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    listen(fd_, 4);
    socklen_t len = sizeof a;
    getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    thread_ = std::thread([this, script, clients] {
      for (int i = 0; i < clients; ++i) {
        const int c = accept(fd_, nullptr, nullptr);
        if (c < 0) return;
        script(c);
        close(c);
      }
    });
  }
  // Shutting the listening socket down makes an accept still waiting in the thread fail, so the
  // loop ends and join returns even when fewer clients came than expected.
  ~Server() {
    shutdown(fd_, SHUT_RDWR);
    thread_.join();
    close(fd_);
  }
  std::string url(const char* scheme = "rfc2217") const {
    return std::string(scheme) + "://127.0.0.1:" + std::to_string(port_);
  }
  uint16_t port() const { return port_; }

 private:
  int fd_;
  uint16_t port_;
  std::thread thread_;
};

void put(int fd, const std::vector<uint8_t>& bytes) { (void)!write(fd, bytes.data(), bytes.size()); }

// The client's side of the stream as the server reads it, kept across reads.
class Client {
 public:
  explicit Client(int fd) : fd_(fd) {}
  // Reads until `done` holds or the client closes.
  bool read_until(const std::function<bool()>& done) {
    uint8_t buf[512];
    while (!done()) {
      const ssize_t n = read(fd_, buf, sizeof buf);
      // A closed connection or a read error ends the wait with false.
      if (n <= 0) return false;
      // The decoder appends plain bytes to `data` and telnet events to `events`. Both grow across
      // calls, so a later wait also sees what earlier reads gathered.
      d_.Feed(buf, size_t(n), data, events);
    }
    return true;
  }
  // Counts every matching subnegotiation seen since the connection began, earlier ones included,
  // so await_sub compares against a running total.
  int subs(uint8_t command) const {
    int n = 0;
    for (const tn::Event& e : events)
      if (e.kind == tn::Event::Sub && !e.sub.empty() && e.sub[0] == command) ++n;
    return n;
  }
  // For example, a count of 2 waits for the second speed request, the first having been counted
  // already.
  bool await_sub(uint8_t command, int count = 1) {
    return read_until([&] { return subs(command) >= count; });
  }
  // Keeps the connection open until the client closes it.
  void drain() { read_until([] { return false; }); }
  std::vector<uint8_t> data;
  std::vector<tn::Event> events;

 private:
  int fd_;
  tn::Decoder d_;
};

// The server's reply to a client command is coded as the command plus kServerOffset, carrying
// `value`.
std::vector<uint8_t> ack(uint8_t command, const std::vector<uint8_t>& value) {
  std::vector<uint8_t> out;
  tn::subnegotiation(command + tn::kServerOffset, value, out);
  return out;
}

// Agrees to the options, answers the greeting's speed query and then the
// speed set with `applied`.
void greet(int fd, Client& c, uint32_t applied) {
  std::vector<uint8_t> out;
  tn::option(tn::kDo, tn::kComPort, out);
  tn::option(tn::kDo, tn::kBinary, out);
  put(fd, out);
  // The first speed request is the greeting's query and gets 9600. The second is the speed the
  // client sets, and it is answered with `applied`, which may differ from what was asked.
  ASSERT_TRUE(c.await_sub(tn::kSetBaudRate, 1));
  put(fd, ack(tn::kSetBaudRate, tn::be32(9600)));
  ASSERT_TRUE(c.await_sub(tn::kSetBaudRate, 2));
  put(fd, ack(tn::kSetBaudRate, tn::be32(applied)));
}

// Speed 115200 gives "baud=115200 data=8 parity=N stop=1". A line the device refuses is reported
// with its failure text and yields null.
std::unique_ptr<SerialDevice> open_at(PortDriver& d, const std::string& url, int speed) {
  std::unique_ptr<SerialDevice> dev = d.Open(url);
  if (!dev) return nullptr;
  const std::string mode = "baud=" + std::to_string(speed) + " data=8 parity=N stop=1";
  if (!dev->BuildLine(mode.c_str()) || !dev->SetLine()) {
    ADD_FAILURE() << dev->FailureText();
    return nullptr;
  }
  return dev;
}

class NetPort : public ::testing::Test {
 protected:
  // Each test gets its own driver: network ports over the platform one.
  std::unique_ptr<PortDriver> driver = with_network_ports(make_platform_port_driver());
};

TEST_F(NetPort, PurgeDropsWhatCameBeforeItsAcknowledgementAndKeepsWhatCameAfter) {
  Server server([](int fd) {
    Client c(fd);
    greet(fd, c, 115200);
    put(fd, {0x11, 0x12});  // an earlier answer, already sent
    ASSERT_TRUE(c.await_sub(tn::kPurgeData));
    std::vector<uint8_t> out = {0x13, 0xFF, 0xFF};  // still in flight ahead of the acknowledgement
    const std::vector<uint8_t> a = ack(tn::kPurgeData, {tn::kPurgeReceive});
    out.insert(out.end(), a.begin(), a.end());
    // After the acknowledgement come 0x21, an escaped 0xFF and 0x22; these are what the client
    // must keep.
    out.insert(out.end(), {0x21, 0xFF, 0xFF, 0x22});
    put(fd, out);
    // Data both ways keeps its 0xFF bytes.
    c.read_until([&] { return c.data.size() >= 3; });
    EXPECT_EQ(c.data, (std::vector<uint8_t>{0xFF, 0x00, 0xFF}));
    EXPECT_FALSE(c.read_until([] { return false; })) << "the client closes";
  });
  auto dev = open_at(*driver, server.url(), 115200);
  ASSERT_TRUE(dev);
  ASSERT_TRUE(dev->Purge());
  EXPECT_TRUE(dev->NetFacts()->purgeAcknowledged);
  uint8_t got[8] = {};
  EXPECT_EQ(dev->ReadExact(got, 3, 1000000), 3);
  // Only the three bytes after the acknowledgement survive, with the doubled 0xFF read as one
  // byte. The bytes 0x11 to 0x13 and the escaped 0xFF before it are gone.
  EXPECT_EQ(std::vector<uint8_t>(got, got + 3), (std::vector<uint8_t>{0x21, 0xFF, 0x22}));
  const uint8_t req[] = {0xFF, 0x00, 0xFF};
  // The 0xFF bytes go out escaped, and the server's decoder undoes this before checking for FF 00
  // FF.
  EXPECT_EQ(dev->Write(req, sizeof req), 3);
  // Closing ends the server's last read with false, which its final check expects.
  dev->Close();
}

TEST_F(NetPort, AServerThatNeverAcknowledgesAPurgeIsWaitedOutByTheQuietOfTheLine) {
  Server server([](int fd) {
    Client c(fd);
    greet(fd, c, 200000);
    ASSERT_TRUE(c.await_sub(tn::kPurgeData));
    put(fd, {0x31});  // stale, and no acknowledgement
    // The connection stays open, so only the quiet of the line can end the purge.
    c.drain();
  });
  auto dev = open_at(*driver, server.url(), 200000);
  ASSERT_TRUE(dev);
  ASSERT_TRUE(dev->Purge());
  // Purge still succeeds but records that no acknowledgement came.
  EXPECT_FALSE(dev->NetFacts()->purgeAcknowledged);
  uint8_t b;
  EXPECT_EQ(dev->Read(&b, 1), 0) << "the stale byte is gone";
  dev->Close();
}

TEST_F(NetPort, ASpeedTheServerDidNotApplyIsRefusedNamingBoth) {
  Server server([](int fd) {
    Client c(fd);
    greet(fd, c, 115200);
    c.drain();
  });
  std::unique_ptr<SerialDevice> dev = driver->Open(server.url());
  ASSERT_TRUE(dev);
  ASSERT_TRUE(dev->BuildLine("baud=2000000 data=8 parity=N stop=1"));
  // The server confirms 115200 for a requested 2000000, so setting the line fails.
  EXPECT_FALSE(dev->SetLine());
  EXPECT_NE(dev->FailureText().find("115200"), std::string::npos) << dev->FailureText();
  EXPECT_NE(dev->FailureText().find("2000000"), std::string::npos) << dev->FailureText();
  dev->Close();
}

TEST_F(NetPort, ConnectionsThatCannotBeHadAreNamedByHostAndPort) {
  // Taken by another client: every connection told so and closed at once.
  Server busy([](int fd) { put(fd, {'P', 'o', 'r', 't', ' ', 'i', 'n', ' ', 'u', 's', 'e', '\r', '\n'}); }, 1000);
  // Each of up to 1000 connections gets the server's line and is closed at once, so every attempt
  // the open makes is turned away the same way.
  EXPECT_FALSE(driver->Open(busy.url()));
  EXPECT_EQ(driver->LastFailure(), OpenFailure::Busy);
  EXPECT_NE(driver->LastFailureText().find("127.0.0.1:" + std::to_string(busy.port())), std::string::npos);
  EXPECT_NE(driver->LastFailureText().find("занят"), std::string::npos);
  EXPECT_NE(driver->LastFailureText().find("Port in use"), std::string::npos) << "the server's own words";

  uint16_t unused;
  {
    // With zero clients the socket never accepts. Once it is destroyed, nothing listens on that
    // port and a connection there is refused.
    Server gone([](int) {}, 0);
    unused = gone.port();
  }
  EXPECT_FALSE(driver->Open("socket://127.0.0.1:" + std::to_string(unused)));
  EXPECT_NE(driver->LastFailureText().find("127.0.0.1:" + std::to_string(unused)), std::string::npos);
  EXPECT_NE(driver->LastFailureText().find("отвергнуто"), std::string::npos);

  // Without a port the URL does not parse, and the failure text shows the expected form.
  EXPECT_FALSE(driver->Open("rfc2217://127.0.0.1"));
  EXPECT_NE(driver->LastFailureText().find("rfc2217://HOST:PORT"), std::string::npos);
}

}  // namespace
}  // namespace kor
