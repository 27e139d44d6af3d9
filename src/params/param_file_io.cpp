/*
 * Overlays n bytes onto the start of a file and keeps whatever follows, creating the file first
 * when it does not exist. If the read or the replace fails, a file that this call itself created
 * is removed again.
 */
#include "params/param_file_io.h"

#include <algorithm>
#include <vector>

#include "app/file_system.h"

namespace kor::pfile {

WriteResult write_head(const char* path, const uint8_t* data, size_t n) {
  const fsys::Created made = fsys::create_file(path, true);
  if (made == fsys::Created::Failed) return WriteResult::OpenFailed;
  std::vector<uint8_t> whole;
  bool ok = fsys::read_file(path, whole) == fsys::ReadResult::Ok;
  if (ok) {
    // A 4096-byte file given n=512 keeps bytes 512 onward; a file shorter than n grows to n bytes.
    if (whole.size() < n) whole.resize(n);
    std::copy(data, data + n, whole.begin());
    ok = fsys::replace_file(path, whole.data(), whole.size());
  }
  if (ok) return WriteResult::Ok;
  if (made == fsys::Created::Ok) fsys::remove_file(path);  // nothing was there before
  return WriteResult::WriteFailed;
}

}  // namespace kor::pfile
