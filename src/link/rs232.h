// The serial port every exchange with the unit goes through (except the
// correction tables, which have their own channel). One port at a time in the
// whole program: the shared open device is the port-in-use flag.
#pragma once
#include <cstdint>
#include <span>
#include <vector>

#include "app/app_state.h"
#include "link/serial_device.h"

namespace kor {

// The link check: the unit echoes it whenever it is between commands.
inline constexpr uint8_t kLinkCheckFrame[8] = {0x00, 0x08, 0x01, 0x55, 0x55, 0x55, 0x55, 0x10};

// What opening a network port measured: the link check's round trips beyond
// their time on the line, and the grace they gave.
struct NetworkGrace {
  bool measured = false;
  std::vector<uint64_t> extraUs;  // one per echoed probe
  unsigned graceMs = 0;
};

// The most a network port may add to an answer: beyond it the unit's waits
// cannot be kept, and the port is refused rather than read wrong.
constexpr unsigned kMaxNetworkGraceMs = 30;

class CRs232 {
 public:
  CRs232() = default;
  CRs232(const CRs232&) = delete;
  CRs232& operator=(const CRs232&) = delete;
  ~CRs232() { Close(); }

  // 0 = normal, -1 = link lost (a write failed): the device is then abandoned.
  int linkState = 0;

  // The last answer read held more than its request asks for: it, or the one
  // before it, may belong to another request.
  bool overrun = false;
  // An exchange was not clean (an answer missing, short, too long, failing its
  // check, or bytes waiting before a request): the line may still carry
  // answers to earlier requests. The unit answers in order, so the next
  // request that may do so first puts the line back in step through the link
  // check's echo.
  bool doubt = false;
  // No echo ended the line: the unit does not answer.
  bool unitSilent = false;
  // The version query brought no model, so the page transfer is chosen unless
  // the text comes late; a doubt meanwhile may be that text (lateVersion).
  bool versionPending = false;
  bool lateVersion = false;
  // Bytes were waiting before the last request: the answer taken before it
  // was followed by more.
  bool strayBefore = false;

  void ResetLinkState() { linkState = 0; }
  // 0 when open and configured, 1 on any failure (reported, except a bad speed).
  int OpenComport(int com, int speed, Handle owner);
  // Same checks and messages, for a port named by its device path.
  int OpenDevice(const char* path, int speed, Handle owner);
  void Close();
  unsigned Read(uint8_t* buf, unsigned count);
  // Until count bytes are in or waitUs has passed; the count read (0 on failure).
  unsigned ReadExact(uint8_t* buf, unsigned count, uint64_t waitUs);
  int Write(const uint8_t* buf, unsigned count);
  // Until what was written has left the computer.
  void Drain();
  void Purge();
  // What waits on the input only, before a request.
  void DropInput();

  static SerialDevice* PortHandle();
  static bool PortInUse() { return PortHandle() != nullptr; }
  static bool SpeedAccepted(int speed);
  // How long the adapter may hold received bytes before passing them on: 1 ms
  // when its driver took the low-latency request, else the FTDI default.
  static unsigned AdapterLatencyMs();
  static std::span<const int> AcceptedSpeeds();
  // The last network port's measurement (measured false for a serial port).
  static const NetworkGrace& LastNetworkGrace();

 private:
  int Open(const char* path, int speed, Handle owner);
  bool owner_ = false;  // only the object that opened the port closes it
};

// Opens the port AppState names: its device path when set, else its COM number.
int OpenAppPort(CRs232& rs);

}  // namespace kor
