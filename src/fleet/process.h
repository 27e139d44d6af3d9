// Other programs started by this one: a unit's own korsync in a fleet run, and
// git. One backend per platform (posix_spawn, CreateProcessW).
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace kor::fleet {

struct Child {
  int64_t id = 0;      // the process id
  intptr_t handle = 0; // Windows: the process handle
};

// The child's environment: this program's own without the variables named in
// drop (by name; Windows' names compare without case), with set's NAME=value added.
struct ChildEnv {
  std::vector<std::string> drop, set;
};

// Starts argv[0] (looked up in PATH when it has no folder) with argv, standard
// input empty, standard output into outFile and standard error into errFile
// (the same file when errFile is empty). False with why when it did not start.
bool start_process(const std::vector<std::string>& argv, const std::string& outFile, const std::string& errFile,
                   Child& child, std::string& why, const ChildEnv* env = nullptr);

// The program's full path as PATH's absolute folders give it, "" when none
// holds it: never the current folder nor this program's own (on Windows name
// it without ".exe").
std::string find_on_path(const std::string& name);
// What an ended child used: processor time (user and system) and its peak
// memory (resident set, working set on Windows); -1 where not known.
struct Usage {
  double cpuSeconds = -1;
  long long peakKb = -1;
};

// Waits for one of the children to end; its index and exit status (a child
// ended by a signal gives 128 + the signal), and what it used. -1 when the list is empty.
int wait_any(std::vector<Child>& running, int& status, Usage* usage = nullptr);
int wait_child(Child& c);

// This program's own file, to start it again for a unit.
std::string self_program();

// An exclusive lock on a file, released when the holder ends however it ends.
class FileLock {
 public:
  FileLock();
  ~FileLock();
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;
  // False when another holds it (or the file cannot be made).
  bool try_lock(const std::string& path);
  // The held file's content, replaced or read.
  bool stamp(const std::string& text);
  bool read(std::string& text);

 private:
  intptr_t handle_;
};

}  // namespace kor::fleet
