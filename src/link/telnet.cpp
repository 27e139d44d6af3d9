/*
 * Builds the bytes a network port writes for Telnet and the COM-PORT-OPTION, and splits what it
 * reads back into data and commands. escape doubles each 0xFF, subnegotiation wraps a command and
 * its value in IAC SB 44 … IAC SE, and be32 packs numbers big-endian. Decoder is a byte-at-a-time
 * state machine whose state survives between Feed calls, so a command cut across two reads resumes
 * where it stopped.
 */
#include "link/telnet.h"

namespace kor::telnet {

namespace {
// No command of the option is longer; a server that says more is cut short.
constexpr size_t kSubLimit = 64;
}  // namespace

void escape(const uint8_t* data, size_t count, std::vector<uint8_t>& out) {
  for (size_t i = 0; i < count; ++i) {
    out.push_back(data[i]);
    if (data[i] == kIac) out.push_back(kIac);
  }
}

void subnegotiation(uint8_t command, const std::vector<uint8_t>& value, std::vector<uint8_t>& out) {
  const uint8_t head[] = {kIac, kSb, kComPort};
  out.insert(out.end(), head, head + 3);
  // The command byte goes through escape as well, so a command of 255 would be doubled like any
  // value byte.
  escape(&command, 1, out);
  escape(value.data(), value.size(), out);
  out.push_back(kIac);
  out.push_back(kSe);
}

void option(uint8_t verb, uint8_t opt, std::vector<uint8_t>& out) {
  out.push_back(kIac);
  out.push_back(verb);
  out.push_back(opt);
}

std::vector<uint8_t> be32(uint32_t v) {
  // Most significant byte first, for example be32(9600) gives {0x00, 0x00, 0x25, 0x80}.
  return {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)};
}

uint32_t be32_of(const uint8_t* p) {
  return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}

void Decoder::Feed(const uint8_t* in, size_t count, std::vector<uint8_t>& data, std::vector<Event>& events) {
  for (size_t i = 0; i < count; ++i) {
    const uint8_t b = in[i];
    switch (state_) {
      case Data:
        // An IAC that ends one chunk leaves the state at Iac, and the next Feed finishes the
        // command.
        if (b == kIac) state_ = Iac;
        else data.push_back(b);
        break;
      case Iac:
        if (b == kIac) {
          data.push_back(b);
          state_ = Data;
        } else if (b == kSb) {
          state_ = SbOption;
        } else if (b == kWill || b == kWont || b == kDo || b == kDont) {
          verb_ = b;
          state_ = Verb;
        } else {
          state_ = Data;  // NOP, GA and the like carry nothing for us
        }
        break;
      case Verb: {
        Event e;
        e.kind = Event::Option;
        e.verb = verb_;
        e.opt = b;
        // at is data.size() at this moment, which places the event between the data bytes pushed
        // before and after it.
        e.at = data.size();
        events.push_back(std::move(e));
        state_ = Data;
        break;
      }
      case SbOption:
        sbOption_ = b;
        sub_.clear();
        // An IAC in the option position goes straight to SbIac, so IAC SE can still close the
        // frame.
        state_ = b == kIac ? SbIac : SbData;
        break;
      case SbData:
        if (b == kIac) state_ = SbIac;
        else if (sub_.size() < kSubLimit) sub_.push_back(b);
        break;
      case SbIac:
        if (b == kIac) {
          // A doubled IAC inside a sub-negotiation stands for one 0xFF byte of the value.
          if (sub_.size() < kSubLimit) sub_.push_back(b);
          state_ = SbData;
        } else if (b == kSe) {
          Event e;
          e.kind = Event::Sub;
          e.opt = sbOption_;
          e.sub = std::move(sub_);
          e.at = data.size();
          // Clearing after the move leaves sub_ in a known empty state for the next frame.
          sub_.clear();
          events.push_back(std::move(e));
          state_ = Data;
        } else {
          // IAC and anything else inside a sub-negotiation: a broken frame;
          // it ends here rather than swallowing the data after it.
          sub_.clear();
          state_ = Data;
        }
        break;
    }
  }
}

}  // namespace kor::telnet
