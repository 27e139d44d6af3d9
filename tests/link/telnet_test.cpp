/*
 * Checks the telnet layer's encoding and decoding. escape doubles each 0xFF, and subnegotiation
 * wraps a command and its value in IAC SB kComPort … IAC SE. Decoder keeps its state across Feed
 * calls and splits a stream into plain data and Option or Sub events.
 */
#include "link/telnet.h"

#include <gtest/gtest.h>

namespace kor::telnet {
namespace {

TEST(Telnet, EveryFfIsDoubledInDataAndInSubNegotiationValues) {
  const uint8_t data[] = {0x01, 0xFF, 0xFF, 0x02};
  std::vector<uint8_t> out;
  escape(data, sizeof data, out);
  EXPECT_EQ(out, (std::vector<uint8_t>{0x01, 0xFF, 0xFF, 0xFF, 0xFF, 0x02}));
  out.clear();
  // 0x0001FFFF goes out big-endian as 00 01 FF FF, and each FF of the value is doubled just as in
  // plain data.
  subnegotiation(kSetBaudRate, be32(0x0001FFFF), out);
  EXPECT_EQ(out, (std::vector<uint8_t>{kIac, kSb, kComPort, 1, 0x00, 0x01, 0xFF, 0xFF, 0xFF, 0xFF, kIac, kSe}));
}

// What the stream means must not depend on where the network cut it.
TEST(Telnet, DecodingIsTheSameWhereverTheStreamIsCut) {
  std::vector<uint8_t> wire = {0x10, 0xFF, 0xFF, 0x20};
  option(kWill, kBinary, wire);
  wire.push_back(0x30);
  subnegotiation(kSetBaudRate + kServerOffset, be32(115200), wire);
  const uint8_t more[] = {0xFF, 0x00, 0xFF};
  escape(more, sizeof more, wire);
  subnegotiation(kPurgeData + kServerOffset, {kPurgeReceive}, wire);
  wire.push_back(0x40);
  wire.insert(wire.end(), {kIac, 241});  // NOP: nothing
  wire.push_back(0x50);

  const std::vector<uint8_t> wantData = {0x10, 0xFF, 0x20, 0x30, 0xFF, 0x00, 0xFF, 0x40, 0x50};
  // Every pair of cut points, empty pieces included, splits the stream into three Feed calls, so
  // every escape, option and subnegotiation is split at each of its bytes.
  for (size_t cut = 0; cut <= wire.size(); ++cut) {
    for (size_t cut2 = cut; cut2 <= wire.size(); ++cut2) {
      Decoder d;
      std::vector<uint8_t> data;
      std::vector<Event> events;
      d.Feed(wire.data(), cut, data, events);
      d.Feed(wire.data() + cut, cut2 - cut, data, events);
      d.Feed(wire.data() + cut2, wire.size() - cut2, data, events);
      ASSERT_EQ(data, wantData) << "cut at " << cut << ", " << cut2;
      ASSERT_EQ(events.size(), 3u) << "cut at " << cut << ", " << cut2;
      EXPECT_EQ(events[0].kind, Event::Option);
      EXPECT_EQ(events[0].verb, kWill);
      // at counts the data bytes decoded before the event: 0x10, 0xFF, 0x20 make 3, and the later
      // events come after 4 and 7.
      EXPECT_EQ(events[0].at, 3u);
      EXPECT_EQ(events[1].kind, Event::Sub);
      ASSERT_EQ(events[1].sub.size(), 5u);
      EXPECT_EQ(be32_of(&events[1].sub[1]), 115200u);
      EXPECT_EQ(events[1].at, 4u);
      EXPECT_EQ(events[2].sub, (std::vector<uint8_t>{kPurgeData + kServerOffset, kPurgeReceive}));
      EXPECT_EQ(events[2].at, 7u);
    }
  }
}

TEST(Telnet, ABrokenSubNegotiationEndsInsteadOfSwallowingTheData) {
  // The subnegotiation is left open when IAC WILL arrives; the test expects no event and both
  // trailing bytes as data.
  const std::vector<uint8_t> wire = {kIac, kSb, kComPort, 101, kIac, kWill, 0x41, 0x42};
  Decoder d;
  std::vector<uint8_t> data;
  std::vector<Event> events;
  d.Feed(wire.data(), wire.size(), data, events);
  EXPECT_TRUE(events.empty());
  EXPECT_EQ(data, (std::vector<uint8_t>{0x41, 0x42}));
}

}  // namespace
}  // namespace kor::telnet
