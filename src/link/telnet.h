// Telnet framing with the COM-PORT-OPTION (RFC 2217): what a network port
// writes around its data and takes out of what it reads.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

namespace kor::telnet {

constexpr uint8_t kIac = 255, kDont = 254, kDo = 253, kWont = 252, kWill = 251, kSb = 250, kSe = 240;
constexpr uint8_t kBinary = 0, kComPort = 44;
// Client commands; the server answers each with its number + 100.
constexpr uint8_t kSetBaudRate = 1, kSetDataSize = 2, kSetParity = 3, kSetStopSize = 4, kPurgeData = 12;
constexpr uint8_t kServerOffset = 100;
constexpr uint8_t kPurgeReceive = 1;  // the server's buffer of bytes from the unit not yet sent on

// Data with every 0xFF doubled, appended.
void escape(const uint8_t* data, size_t count, std::vector<uint8_t>& out);
// IAC SB 44 command value IAC SE, the value escaped too.
void subnegotiation(uint8_t command, const std::vector<uint8_t>& value, std::vector<uint8_t>& out);
void option(uint8_t verb, uint8_t opt, std::vector<uint8_t>& out);
std::vector<uint8_t> be32(uint32_t v);
uint32_t be32_of(const uint8_t* p);

struct Event {
  enum Kind { Option, Sub } kind = Option;
  uint8_t verb = 0;           // Option: WILL, WONT, DO, DONT
  uint8_t opt = 0;            // the option
  std::vector<uint8_t> sub;   // Sub: what followed the option byte, unescaped
  size_t at = 0;              // how many data bytes came before it in the same Feed
};

// Takes the stream apart in any pieces it arrives in: sub-negotiations may
// sit between any two data bytes, or be split across reads.
class Decoder {
 public:
  void Feed(const uint8_t* in, size_t count, std::vector<uint8_t>& data, std::vector<Event>& events);

 private:
  enum State { Data, Iac, Verb, SbOption, SbData, SbIac } state_ = Data;
  uint8_t verb_ = 0;
  uint8_t sbOption_ = 0;
  std::vector<uint8_t> sub_;
};

}  // namespace kor::telnet
