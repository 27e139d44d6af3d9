/*
 * Starts, waits for and locks on POSIX systems. start_process spawns a program with posix_spawnp,
 * with standard input from /dev/null and its output sent to files. It may give the child an
 * environment that child_environment builds from this process's own. wait_any and wait_child
 * collect ended children and turn their wait status into one exit number. FileLock keeps an flock
 * on an open descriptor, which the kernel drops when the process ends; stamp and read work through
 * that same descriptor.
 */
#include <fcntl.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <climits>
#include <cstring>

#include "fleet/process.h"

// The process's own environment: filtered by child_environment, or passed on unchanged when no
// ChildEnv is given.
extern char** environ;

namespace kor::fleet {

namespace {

// An entry named in drop or in set is left out, and set's entries are appended last, so a set
// value replaces the inherited one. With PATH=/bin inherited and set holding PATH=/x, the result
// has PATH=/x once, at the end.
std::vector<std::string> child_environment(const ChildEnv& env) {
  std::vector<std::string> out;
  for (char** e = environ; *e; ++e) {
    const std::string entry = *e;
    // An entry without '=' gives npos here, so the whole entry is its name.
    const std::string name = entry.substr(0, entry.find('='));
    bool dropped = false;
    for (const std::string& d : env.drop) dropped = dropped || d == name;
    for (const std::string& s : env.set) dropped = dropped || s.substr(0, s.find('=')) == name;
    if (!dropped) out.push_back(entry);
  }
  out.insert(out.end(), env.set.begin(), env.set.end());
  return out;
}

}  // namespace

std::string find_on_path(const std::string& name) {
  const char* p = std::getenv("PATH");
  const std::string paths = p ? p : "";
  // The loop runs while from <= size so that the entry after the last colon is still checked; with
  // no colon left the end is clamped to size, and from becomes size + 1.
  for (size_t from = 0; from <= paths.size();) {
    const size_t colon = std::min(paths.find(':', from), paths.size());
    const std::string dir = paths.substr(from, colon - from);
    from = colon + 1;
    // An empty or relative entry would be the current folder.
    if (dir.empty() || dir[0] != '/') continue;
    const std::string cand = dir + "/" + name;
    struct stat st;
    // Only a regular file this process may execute counts; a folder of that name is passed over.
    if (stat(cand.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(cand.c_str(), X_OK) == 0) return cand;
  }
  return "";
}

bool start_process(const std::vector<std::string>& argv, const std::string& outFile, const std::string& errFile,
                   Child& child, std::string& why, const ChildEnv* env) {
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  // Created or emptied; 0666 is reduced by the umask.
  posix_spawn_file_actions_addopen(&fa, 1, outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
  if (errFile.empty())
    posix_spawn_file_actions_adddup2(&fa, 1, 2);
  else
    posix_spawn_file_actions_addopen(&fa, 2, errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
  std::vector<char*> args;
  // These pointers borrow argv's strings, which live until the spawn returns; envText likewise
  // owns the strings envp points into.
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  std::vector<std::string> envText;
  std::vector<char*> envp;
  if (env) {
    envText = child_environment(*env);
    for (const std::string& e : envText) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
  }
  pid_t pid = 0;
  // posix_spawnp searches PATH only when args[0] holds no '/'. It returns an error number rather
  // than setting errno, hence strerror(rc).
  const int rc = posix_spawnp(&pid, args[0], &fa, nullptr, args.data(), env ? envp.data() : environ);
  posix_spawn_file_actions_destroy(&fa);
  if (rc != 0) {
    why = argv[0] + ": " + std::strerror(rc);
    return false;
  }
  child.id = pid;
  return true;
}

static int exit_status(int st) {
  if (WIFEXITED(st)) return WEXITSTATUS(st);
  // A child killed by signal 9 gives 137.
  if (WIFSIGNALED(st)) return 128 + WTERMSIG(st);
  return 1;
}

int wait_any(std::vector<Child>& running, int& status, Usage* usage) {
  while (!running.empty()) {
    int st = 0;
    rusage ru{};
    // wait4(-1) collects any child of this process; one not in running matches no entry, and the
    // loop waits again.
    const pid_t pid = wait4(-1, &st, 0, &ru);
    if (pid < 0) {
      // Retried after a signal; any other failure, such as no children left, gives -1.
      if (errno == EINTR) continue;
      return -1;
    }
    for (size_t i = 0; i < running.size(); ++i)
      if (running[i].id == pid) {
        status = exit_status(st);
        if (usage) {
          // Seconds and microseconds are summed apart: 1 s 600000 us of user time plus 0 s 500000
          // us of system time gives 1 + 1.1 = 2.1.
          usage->cpuSeconds = double(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) +
                              double(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
          usage->peakKb = ru.ru_maxrss;  // kilobytes on Linux
        }
        return int(i);
      }
  }
  return -1;
}

int wait_child(Child& c) {
  int st = 0;
  // Retried while a signal interrupts; any other failure reports status 1.
  while (waitpid(pid_t(c.id), &st, 0) < 0)
    if (errno != EINTR) return 1;
  return exit_status(st);
}

std::string self_program() {
  char buf[PATH_MAX];
  // readlink writes no terminating zero, so only n bytes are used; on failure the bare name is
  // left to PATH lookup.
  const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return "korsync";
  return std::string(buf, size_t(n));
}

FileLock::FileLock() : handle_(-1) {}
FileLock::~FileLock() {
  if (handle_ >= 0) close(int(handle_));
}

bool FileLock::try_lock(const std::string& path) {
  // O_CLOEXEC closes the descriptor in spawned programs, so a child does not keep the lock alive.
  const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) return false;
  // LOCK_NB makes a held lock fail at once instead of waiting.
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    close(fd);
    return false;
  }
  handle_ = fd;
  return true;
}

bool FileLock::stamp(const std::string& text) {
  // Truncated first so that a shorter text leaves no tail of the old one.
  if (handle_ < 0 || ftruncate(int(handle_), 0) != 0) return false;
  return pwrite(int(handle_), text.data(), text.size(), 0) == ssize_t(text.size());
}

bool FileLock::read(std::string& text) {
  text.clear();
  char buf[512];
  // pread at an explicit offset, in 512-byte pieces until end of file, leaving the descriptor's
  // file offset untouched.
  for (off_t at = 0;;) {
    const ssize_t n = pread(int(handle_), buf, sizeof buf, at);
    if (n < 0) return false;
    if (n == 0) return true;
    text.append(buf, size_t(n));
    at += n;
  }
}

}  // namespace kor::fleet
