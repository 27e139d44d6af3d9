/*
 * POSIX backend of the file-system layer. Saves go through replace_file: old temporaries beside
 * the target are cleared, the bytes go to a fresh locked temporary, are synced, are renamed over
 * the target, and then the folder entry is synced. A reader therefore sees either the old file or
 * the new one. create_file reserves the name beforehand, read_file reads exactly the size fstat
 * reports, and the shell functions show a message when no desktop opener is found.
 */
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "app/file_system.h"
#include "app/file_system_posix.h"
#include "app/operator.h"

extern char** environ;

namespace kor::fsys {

bool set_current_dir(const char* path) { return chdir(path) == 0; }

std::string current_dir() {
  char buf[4096];
  return getcwd(buf, sizeof buf) ? buf : "";
}

bool make_dir(const char* path) { return mkdir(path, 0777) == 0; }

bool dir_exists(const char* path) {
  struct stat st;
  return stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

bool exists(const char* path) {
  struct stat st;
  return stat(path, &st) == 0;
}

Created create_file(const char* path, bool keepExisting) {
  if (save_fails(path, SaveStep::Create)) return Created::Failed;
  // O_EXCL makes creation fail with EEXIST when anything already has the name, which is how a
  // clash is told apart from other failures.
  int fd = open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0 && errno == EEXIST && keepExisting) {
    // Opening for writing without O_CREAT or O_TRUNC checks that the existing file can be written
    // and leaves its bytes as they are.
    fd = open(path, O_WRONLY | O_CLOEXEC);
    if (fd < 0) return Created::Failed;
    close(fd);
    return Created::Exists;
  }
  if (fd < 0) return errno == EEXIST ? Created::Exists : Created::Failed;
  close(fd);
  return Created::Ok;
}

namespace {

bool write_all(int fd, const uint8_t* data, size_t n) {
  size_t off = 0;
  while (off < n) {
    ssize_t w = write(fd, data + off, n - off);
    // An interrupted write is retried; a zero-byte write counts as failure so the loop cannot run
    // forever.
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    off += size_t(w);
  }
  return true;
}

bool sync_fd(int fd) {
  while (fsync(fd) != 0)
    if (errno != EINTR) return false;
  return true;
}

constexpr int kTempNames = 100;
// Names run path.tmp, path.tmp1, up to path.tmp99 for k from 0 to 99.
std::string temp_name(const std::string& path, int k) { return path + ".tmp" + (k ? std::to_string(k) : ""); }

std::string folder_of(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  // A bare name lives in the current folder; "/x" has "/" as its folder.
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

bool flush_folder(const char* path) {
  int fd = open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  // A file system that cannot flush folders at all is no failure of the save.
  const bool ok = sync_fd(fd) || errno == EINVAL;
  close(fd);
  return ok;
}

bool move_over(const char* from, const char* to) {
  int fd = open(from, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  // The source is synced before the rename, so the new name never points at bytes that are not yet
  // on the disk.
  const bool synced = sync_fd(fd);
  close(fd);
  return synced && std::rename(from, to) == 0 && flush_folder(folder_of(to).c_str());
}

bool replace_file(const char* path, const uint8_t* data, size_t n) {
  // A link stays a link: the file it names is the one replaced.
  std::string target = path;
  struct stat st;
  if (lstat(path, &st) == 0 && S_ISLNK(st.st_mode)) {
    char* real = realpath(path, nullptr);
    if (!real) return false;
    target = real;
    std::free(real);
  }
  // Whether the target exists decides whether its permission bits are copied onto the temporary
  // below; st still holds them for that.
  const bool had = stat(target.c_str(), &st) == 0;
  std::string tmp;
  int fd = -1;
  // Temporaries a killed save left go; one another save is writing (it holds
  // its lock) stays, and this save takes another name.
  for (int k = 0; k < kTempNames; ++k) {
    const std::string old = temp_name(target, k);
    // O_NOFOLLOW means a link that carries a temporary's name is not opened through, and the
    // S_ISREG test below limits deletion to regular files.
    const int o = open(old.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (o < 0) continue;
    struct stat ost;
    // A non-blocking exclusive lock is granted only when no running save holds the file, which
    // marks it as left behind.
    if (fstat(o, &ost) == 0 && S_ISREG(ost.st_mode) && flock(o, LOCK_EX | LOCK_NB) == 0) unlink(old.c_str());
    close(o);
  }
  for (int k = 0; k < kTempNames && fd < 0; ++k) {
    tmp = temp_name(target, k);
    fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    // Only a name clash moves on to the next number; any other error ends the save. With all 100
    // names held, fd stays negative and the save fails.
    if (fd < 0 && errno != EEXIST) return false;
  }
  if (fd < 0) return false;
  // This lock is what another save's cleanup loop tests before it deletes a temporary.
  flock(fd, LOCK_EX);
  if (had) fchmod(fd, st.st_mode & 07777);  // the file keeps who may read and write it
  // The test hook is asked only once the bytes are in the temporary, as a full disk found late
  // would leave things.
  bool ok = write_all(fd, data, n) && !save_fails(path, SaveStep::Write) && sync_fd(fd);
  // close is checked as well, because some file systems report write errors only there; ok keeps
  // any earlier failure.
  ok = close(fd) == 0 && ok;
  if (ok && std::rename(tmp.c_str(), target.c_str()) == 0) {
    // The new bytes are in place now; a folder that does not reach the disk is
    // still a save that did not finish.
    return flush_folder(folder_of(target).c_str());
  }
  // On any failure the target is left untouched and only the temporary is removed.
  unlink(tmp.c_str());
  return false;
}

bool read_exactly(int fd, uint8_t* buf, size_t n) {
  size_t off = 0;
  while (off < n) {
    ssize_t r = read(fd, buf + off, n - off);
    if (r < 0 && errno == EINTR) continue;
    // A read of 0 bytes before n means the file ended early, for example because it shrank after
    // fstat, and the read fails.
    if (r <= 0) return false;
    off += size_t(r);
  }
  return true;
}

ReadResult read_file(const char* path, std::vector<uint8_t>& out, size_t limit) {
  out.clear();
  int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return ReadResult::OpenFailed;
  struct stat st;
  // Only regular files are read; a folder or a device counts as not openable.
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    return ReadResult::OpenFailed;
  }
  // limit caps the buffer: a 10-byte file read with limit 4 yields its first 4 bytes.
  out.assign(std::min(size_t(st.st_size), limit), 0);
  const bool whole = read_exactly(fd, out.data(), out.size());
  close(fd);
  if (whole) return ReadResult::Ok;
  out.clear();
  return ReadResult::ReadFailed;
}

void remove_file(const char* path) { unlink(path); }

std::FILE* open_file(const char* path, const char* mode) { return std::fopen(path, mode); }

bool make_dirs(const char* path) {
  std::error_code ec;
  std::filesystem::create_directories(path, ec);
  return dir_exists(path);
}

bool remove_dir(const char* path) { return rmdir(path) == 0; }

bool absolute_path(const char* path, std::string& out) {
  std::error_code ec;
  out = std::filesystem::absolute(path, ec).string();
  return !ec;
}

Entry entry_at(const char* path, uint64_t* size) {
  struct stat st;
  // ENOTDIR (a path that runs through a file) counts as missing like ENOENT; other errors, such as
  // a permission error, give Other.
  if (lstat(path, &st) != 0) return errno == ENOENT || errno == ENOTDIR ? Entry::Missing : Entry::Other;
  if (S_ISLNK(st.st_mode)) return Entry::Link;
  if (S_ISDIR(st.st_mode)) return Entry::Folder;
  if (!S_ISREG(st.st_mode)) return Entry::Other;
  if (size) *size = uint64_t(st.st_size);
  return Entry::File;
}

bool list_dir(const char* path, std::vector<std::string>& names) {
  names.clear();
  DIR* d = opendir(path);
  if (!d) return false;
  while (const dirent* e = readdir(d)) {
    const std::string n = e->d_name;
    if (n != "." && n != "..") names.push_back(n);
  }
  closedir(d);
  return true;
}

std::string temp_folder() {
  const char* t = std::getenv("TMPDIR");
  // An empty TMPDIR counts as unset.
  return t && t[0] ? t : "/tmp";
}

namespace {

// A desktop opens it; a plain terminal is told where it is (shown after what).
void open_on_desktop(const char* folder, const char* what) {
  std::string opener;
  // xdg-open is searched for in each ':'-separated PATH entry in order; an empty entry gives
  // "/xdg-open".
  if (const char* p = std::getenv("PATH")) {
    std::string paths = p;
    size_t start = 0;
    while (start <= paths.size()) {
      size_t end = paths.find(':', start);
      if (end == std::string::npos) end = paths.size();
      std::string cand = paths.substr(start, end - start) + "/xdg-open";
      if (access(cand.c_str(), X_OK) == 0) {
        opener = cand;
        break;
      }
      start = end + 1;
    }
  }
  // Without an opener, or without any display variable, the path is shown in a message instead.
  if (opener.empty() || (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY"))) {
    std::string text = std::string(what) + folder;
    ShowMessage(text.c_str(), Icon::Information);
    return;
  }
  pid_t pid;
  char* argv[] = {const_cast<char*>(opener.c_str()), const_cast<char*>(folder), nullptr};
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  // The child's stdout and stderr go to /dev/null, so the opener's output stays off the program's
  // terminal.
  posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
  // WNOHANG collects the child only if it has already exited, so the call never waits for the
  // desktop.
  if (posix_spawn(&pid, opener.c_str(), &fa, nullptr, argv, environ) == 0) waitpid(pid, nullptr, WNOHANG);
  posix_spawn_file_actions_destroy(&fa);
}

}  // namespace

bool open_in_shell(const char* folder) {
  if (!dir_exists(folder)) return false;
  open_on_desktop(folder, "Папка: ");
  return true;
}

bool open_document(const char* path) {
  if (entry_at(path) != Entry::File) return false;
  open_on_desktop(path, "Файл: ");
  return true;
}

}  // namespace kor::fsys
