/*
 * Runs the serial port object against the simulated driver from SimTest. The checks cover the COM
 * range and speed checks that come before any open, and the single-owner port flag. They also
 * cover reporting and cleanup when each open step fails, abandoning a lost handle, and the adapter
 * latency the open records. OpenComport returns 0 on success and 1 on failure.
 */
#include "link/rs232.h"

#include <gtest/gtest.h>

#include "app/adapters.h"
#include "protocol/transactions.h"
#include "support/sim_fixture.h"

namespace kor {
namespace {

using test::SimTest;

class Rs232 : public SimTest {};

// 0, 257 and -1 are refused with a message before the driver is called, while 256 opens, which
// marks the upper end.
TEST_F(Rs232, ComNumberOutsideRangeIsRefusedBeforeOpening) {
  for (int com : {0, 257, -1}) {
    CRs232 rs;
    EXPECT_EQ(rs.OpenComport(com, 200000, nullptr), 1) << com;
  }
  ASSERT_EQ(rec.messages.size(), 3u);
  for (const auto& m : rec.messages) {
    EXPECT_EQ(m.text, "Не выбран Com port");
    EXPECT_EQ(m.caption, "CRs232::OpenComport");
    EXPECT_EQ(m.icon, Icon::Error);
  }
  EXPECT_EQ(driver.opens, 0);
  EXPECT_TRUE(driver.lastPath.empty());

  CRs232 rs;
  EXPECT_EQ(rs.OpenComport(256, 200000, nullptr), 0);
  EXPECT_EQ(driver.lastPath, com_device_path(256));
}

// A refused speed shows no message and opens nothing.
TEST_F(Rs232, UnacceptedSpeedFailsSilently) {
  CRs232 rs;
  EXPECT_EQ(rs.OpenComport(5, 14400, nullptr), 1);
  EXPECT_TRUE(rec.messages.empty());
  EXPECT_EQ(driver.opens, 0);
  EXPECT_FALSE(CRs232::PortInUse());
  for (int s : {110, 76800, 128000, 200000, 256000, 921600, 3000000}) EXPECT_TRUE(CRs232::SpeedAccepted(s)) << s;
  for (int s : {0, 14400, 230400, 1000000}) EXPECT_FALSE(CRs232::SpeedAccepted(s)) << s;
}

TEST_F(Rs232, SecondOpenIsBusyAndLeavesTheFirstUsable) {
  CRs232 first;
  ASSERT_EQ(first.OpenComport(5, 200000, nullptr), 0);
  {
    CRs232 second;
    EXPECT_EQ(second.OpenComport(5, 200000, nullptr), 1);
  }  // its destruction must not close the first object's port
  ASSERT_EQ(rec.messages.size(), 1u);
  EXPECT_EQ(rec.messages[0].text, "ComPort is busy");
  EXPECT_TRUE(CRs232::PortInUse());
  // The first object still answers a link check, showing the failed second open left its port
  // alone.
  EXPECT_EQ(LinkCheck(first), 0);
}

TEST_F(Rs232, EveryFailedStepReportsAndFreesThePort) {
  struct Case {
    // Member pointer into the fault set, switched on at 575 through `.*`.
    bool sim::PortFaults::*fault;
    const char* text;
    int closes;  // the device is closed when it had been opened
  } cases[] = {
      {&sim::PortFaults::missing, "Не удалось открыть порт : invalid handle,\nпереподключите кабель", 0},
      {&sim::PortFaults::busy, "Не удалось открыть порт : порт занят другой программой,\nзакройте её", 0},
      {&sim::PortFaults::denied, "Не удалось открыть порт : нет доступа,\nдобавьте пользователя в группу dialout", 0},
      {&sim::PortFaults::badLine, "unable to set comport dcb settings", 1},
      {&sim::PortFaults::badState, "unable to set comport cfg settings", 1},
      {&sim::PortFaults::badTimeouts, "unable to set comport time-out settings", 1},
      {&sim::PortFaults::badPurge, "error PurgeComm", 1},
  };
  for (const auto& c : cases) {
    // Faults, close count and messages are reset so each case sees only its own step failing.
    driver.faults = {};
    driver.faults.*c.fault = true;
    driver.closes = 0;
    rec.messages.clear();
    CRs232 rs;
    EXPECT_EQ(rs.OpenComport(5, 200000, nullptr), 1) << c.text;
    ASSERT_EQ(rec.messages.size(), 1u) << c.text;
    EXPECT_EQ(rec.messages[0].text, c.text);
    EXPECT_EQ(rec.messages[0].caption, "CRs232::OpenComport");
    EXPECT_FALSE(CRs232::PortInUse()) << c.text;
    EXPECT_EQ(driver.closes, c.closes) << c.text;
  }
}

TEST_F(Rs232, ReadWithNothingArrivedReturnsZeroAtOnce) {
  CRs232 rs;
  ASSERT_EQ(rs.OpenComport(5, 200000, nullptr), 0);
  uint8_t buf[16];
  EXPECT_EQ(rs.Read(buf, sizeof buf), 0u);
  EXPECT_EQ(clock.slept_ms(), 0u);
}

TEST_F(Rs232, LostLinkAbandonsTheHandleAndFreesThePort) {
  {
    CRs232 rs;
    ASSERT_EQ(rs.OpenComport(5, 200000, nullptr), 0);
    driver.faults.writeFails = true;
    const uint8_t b = 0;
    EXPECT_EQ(rs.Write(&b, 1), -1);
    // A link state of -1 makes destruction abandon the handle instead of closing it: the driver
    // counts one abandon, no close, and the port flag is still cleared.
    rs.linkState = -1;
  }
  EXPECT_FALSE(CRs232::PortInUse());
  EXPECT_EQ(driver.closes, 0);
  EXPECT_EQ(driver.abandoned, 1);
  driver.faults.writeFails = false;
  CRs232 again;
  EXPECT_EQ(again.OpenComport(5, 200000, nullptr), 0);
}

// The enumeration of one adapter on the port the tests open.
class OneAdapter : public AdapterSource {
 public:
  bool Count(int& count) override {
    count = 1;
    return true;
  }
  bool Entry(int, std::string& id, std::string& port) override {
    id = "FTDIBUS\\VID_0403+PID_6001+A1\\0000";
#ifdef _WIN32
    port = "COM5";
#else
    port = com_device_path(5);
#endif
    return true;
  }
  bool LatencyTimer(const std::string&, const std::string&, unsigned& ms) override {
    ms = timer;
    // A timer of 0 returns false, standing for a driver that gives no value.
    return timer != 0;
  }
  unsigned timer = 4;
};

// Where the driver takes no low-latency request (never on Windows), fast mode
// believes the adapter's own timer, not the default one; so does the default
// mode, for how long a short answer may come late.
TEST_F(Rs232, FastModeTakesTheAdaptersOwnLatencyTimer) {
  OneAdapter adapter;
  set_adapter_source(&adapter);
  const struct {
    bool fast;
    bool granted;    // the driver took the low-latency request
    unsigned timer;  // 0: the driver does not say
    unsigned ms;
  } cases[] = {{true, false, 4, 4}, {true, false, 0, 16}, {false, false, 4, 4}, {false, false, 0, 16}, {true, true, 4, 1}};
  for (const auto& c : cases) {
    app().fastMode = c.fast;
    driver.faults.noLowLatency = !c.granted;
    adapter.timer = c.timer;
    CRs232 rs;
    ASSERT_EQ(rs.OpenComport(5, 200000, nullptr), 0);
    EXPECT_EQ(CRs232::AdapterLatencyMs(), c.ms) << c.fast << " " << c.granted << " " << c.timer;
  }
  set_adapter_source(nullptr);
}

TEST_F(Rs232, DevicePathTakesTheSameChecks) {
  CRs232 rs;
  // 14400 is refused here too, while 115200 opens the given path.
  EXPECT_EQ(rs.OpenDevice("/dev/pts/7", 14400, nullptr), 1);
  EXPECT_EQ(rs.OpenDevice("/dev/pts/7", 115200, nullptr), 0);
  EXPECT_EQ(driver.lastPath, "/dev/pts/7");
  EXPECT_EQ(driver.lastSpeed, 115200);
}

TEST(ModeString, ReadsTheBuildCommDcbForm) {
  LineSettings s;
  ASSERT_TRUE(parse_mode_string("baud=200000 data=8 parity=N stop=1", s));
  EXPECT_EQ(s.baud, 200000);
  EXPECT_EQ(s.dataBits, 8);
  EXPECT_EQ(s.parity, 'N');
  EXPECT_EQ(s.stopBits, 1);
  // Each needs a numeric baud and takes only known keys; a stop value of 3 is refused.
  for (const char* bad : {"", "data=8", "baud=", "baud=12x", "baud=9600 speed=1", "baud=9600 stop=3"})
    EXPECT_FALSE(parse_mode_string(bad, s)) << bad;
}

}  // namespace
}  // namespace kor
