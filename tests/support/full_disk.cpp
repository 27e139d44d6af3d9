/*
 * Implements the two full-disk test aids. FailingWrites installs a save-fault hook in the file
 * layer. The hook fails the write step of any save whose path contains a chosen substring, and it
 * counts each failure in file-scope state. A second live FailingWrites replaces that substring and
 * resets the count, and the first one destroyed removes the hook for both. SmallFs, outside
 * Windows, puts a size-limited tmpfs in a mount namespace of its own and can fill it with one
 * file.
 */
#include "support/full_disk.h"

#include "app/file_system.h"

#ifndef _WIN32
#include <errno.h>
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <vector>
#endif

namespace kor::test {

namespace {
std::string g_part;
int g_struck = 0;

// Only the Write step is failed, so earlier steps of the same save still run. Each failure is
// counted for struck().
bool fail_write(const char* path, fsys::SaveStep step) {
  if (step != fsys::SaveStep::Write || std::string(path).find(g_part) == std::string::npos) return false;
  ++g_struck;
  return true;
}
}  // namespace

FailingWrites::FailingWrites(std::string part) {
  g_part = std::move(part);
  g_struck = 0;
  fsys::set_save_fault(fail_write);
}

FailingWrites::~FailingWrites() { fsys::set_save_fault(nullptr); }

int FailingWrites::struck() const { return g_struck; }

#ifndef _WIN32
SmallFs::SmallFs(const std::string& at, size_t bytes) : at_(at) {
  // A mount of our own, never propagated to the rest of the machine.
  if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
    why_ = std::string("no mount namespace of its own (needs root): ") + std::strerror(errno);
    return;
  }
  const std::string options = "size=" + std::to_string(bytes);
  if (mount("tmpfs", at.c_str(), "tmpfs", 0, options.c_str()) != 0) {
    why_ = std::string("tmpfs cannot be mounted here: ") + std::strerror(errno);
    return;
  }
  mounted_ = true;
}

SmallFs::~SmallFs() {
  // MNT_DETACH unmounts lazily, so the unmount succeeds even while files are still open on the
  // tmpfs.
  if (mounted_) umount2(at_.c_str(), MNT_DETACH);
}

// Writes 4096-byte pages until a write stops succeeding, then shrinks the file by pages*4096
// bytes. For example, 100 pages written with pages=2 leaves 98 pages and frees 8192 bytes. It
// reports failure if the write did not end in ENOSPC or fewer bytes were written than asked back.
bool SmallFs::Fill(int pages) {
  const std::string path = at_ + "/filler";
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  const std::vector<char> page(4096, 'f');
  off_t size = 0;
  for (;;) {
    const ssize_t w = write(fd, page.data(), page.size());
    if (w <= 0) break;
    size += w;
  }
  const bool full = errno == ENOSPC;
  const bool freed = pages == 0 || ftruncate(fd, size - off_t(pages) * 4096) == 0;
  close(fd);
  return full && freed && size >= off_t(pages) * 4096;
}
#endif

}  // namespace kor::test
