// The USB-serial drivers' low-latency flag (the FTDI driver turns it into a 1 ms
// latency timer instead of 16 ms). Kept apart: <linux/serial.h> is Linux alone.
#include <linux/serial.h>
#include <signal.h>
#include <sys/ioctl.h>

#include "link/termios_posix.h"

namespace kor {

namespace {

int driver_flags(int fd, bool set, int& flags) {
  serial_struct s{};
  if (ioctl(fd, TIOCGSERIAL, &s) != 0) return -1;
  if (!set) {
    flags = s.flags;
    return 0;
  }
  s.flags = flags;
  return ioctl(fd, TIOCSSERIAL, &s);
}

SerialFlagsIo g_io = driver_flags;

// The port whose flag is to be put back should the program be ended by a
// signal (Ctrl+C): the flag outlives the process in the driver.
volatile sig_atomic_t g_heldFd = -1;
volatile sig_atomic_t g_heldSaved = 0;
struct sigaction g_previous[3];
constexpr int kSignals[3] = {SIGINT, SIGTERM, SIGHUP};

void put_back(int fd, int savedFlags) {
  int flags = 0;
  if (g_io(fd, false, flags) != 0) return;
  flags = (flags & ~ASYNC_LOW_LATENCY) | (savedFlags & ASYNC_LOW_LATENCY);
  g_io(fd, true, flags);
}

void on_signal(int sig) {
  const int fd = g_heldFd;
  g_heldFd = -1;
  if (fd >= 0) put_back(fd, g_heldSaved);
  // Then the signal does what it would have done.
  for (int i = 0; i < 3; ++i)
    if (kSignals[i] == sig) sigaction(sig, &g_previous[i], nullptr);
  raise(sig);
}

void hold(int fd, int savedFlags) {
  g_heldSaved = savedFlags;
  g_heldFd = fd;
  struct sigaction sa {};
  sa.sa_handler = on_signal;
  sigemptyset(&sa.sa_mask);
  for (int i = 0; i < 3; ++i) sigaction(kSignals[i], &sa, &g_previous[i]);
}

void release(int fd) {
  if (g_heldFd != fd) return;
  g_heldFd = -1;
  for (int i = 0; i < 3; ++i) sigaction(kSignals[i], &g_previous[i], nullptr);
}

}  // namespace

void set_serial_flags_io(SerialFlagsIo io) { g_io = io ? io : driver_flags; }

bool posix_request_low_latency(int fd, int& savedFlags) {
  int flags = 0;
  if (g_io(fd, false, flags) != 0) return false;
  savedFlags = flags;
  if (flags & ASYNC_LOW_LATENCY) return true;
  if (g_heldFd < 0) hold(fd, savedFlags);
  flags |= ASYNC_LOW_LATENCY;
  // Some drivers take the call and ignore the flag.
  int check = 0;
  if (g_io(fd, true, flags) == 0 && g_io(fd, false, check) == 0 && (check & ASYNC_LOW_LATENCY)) return true;
  release(fd);
  return false;
}

void posix_restore_low_latency(int fd, int savedFlags) {
  release(fd);
  put_back(fd, savedFlags);
}

}  // namespace kor
