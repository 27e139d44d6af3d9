// Ports on a serial device server (rfc2217:// and socket://) as one more
// backend of the port interface, beside the platform's serial ports.
#pragma once
#include <memory>

#include "link/overlapped.h"
#include "link/serial_device.h"

namespace kor {

constexpr unsigned kConnectLimitMs = 3000;

// The platform's driver with network ports beside it: a URL goes to the
// network, anything else to `serial`.
std::unique_ptr<PortDriver> with_network_ports(std::unique_ptr<PortDriver> serial);
std::unique_ptr<OverlappedDriver> with_network_ports(std::unique_ptr<OverlappedDriver> serial);

}  // namespace kor
