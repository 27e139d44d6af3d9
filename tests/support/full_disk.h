// Saves that cannot reach the disk, two ways: a failure injected into the file
// layer (every platform), and a small real file system filled up (Linux, where
// the test may mount one).
#pragma once
#include <cstddef>
#include <string>

namespace kor::test {

// For its lifetime, every save whose path holds `part` fails at its write, as on
// a full disk.
class FailingWrites {
 public:
  explicit FailingWrites(std::string part);
  ~FailingWrites();
  int struck() const;  // saves failed so far
};

#ifndef _WIN32
// A tmpfs of `bytes` mounted on the folder `at` for its lifetime, in this
// thread's own mount namespace, so nothing outside sees it and nothing of it
// outlives the test.
class SmallFs {
 public:
  SmallFs(const std::string& at, size_t bytes);
  ~SmallFs();
  bool mounted() const { return mounted_; }
  const std::string& why() const { return why_; }  // why it is not mounted
  // Fills it up with one file, then frees `pages` pages of it again.
  bool Fill(int pages = 0);

 private:
  std::string at_, why_;
  bool mounted_ = false;
};
#endif

}  // namespace kor::test
