#include "app/file_system_posix.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <vector>

#include "app/file_system.h"
#include "support/temp_dir.h"

namespace kor {
namespace {

// Ten bytes come, then the read fails (an empty non-blocking pipe) or the data
// ends: neither may pass for a whole file of a hundred bytes.
TEST(ReadExactly, AReadThatStopsHalfWayFails) {
  for (bool writerCloses : {false, true}) {
    SCOPED_TRACE(writerCloses ? "ends early" : "read error");
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    ASSERT_EQ(fcntl(fds[0], F_SETFL, O_NONBLOCK), 0);
    const uint8_t ten[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    ASSERT_EQ(write(fds[1], ten, sizeof ten), ssize_t(sizeof ten));
    if (writerCloses) close(fds[1]);
    std::vector<uint8_t> buf(100);
    EXPECT_FALSE(fsys::read_exactly(fds[0], buf.data(), buf.size()));
    close(fds[0]);
    if (!writerCloses) close(fds[1]);
  }

  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  const uint8_t three[3] = {7, 8, 9};
  ASSERT_EQ(write(fds[1], three, sizeof three), 3);
  uint8_t buf[3] = {};
  EXPECT_TRUE(fsys::read_exactly(fds[0], buf, sizeof buf));
  EXPECT_EQ(buf[2], 9);
  close(fds[0]);
  close(fds[1]);
}

// A replaced file is still the file the user had: the same permissions, and a
// link still a link to it.
TEST(ReplaceFile, KeepsPermissionsAndLinks) {
  test::TempDir dir;
  dir.write("own.koreep", "old");
  ASSERT_EQ(chmod(dir.file("own.koreep").c_str(), 0640), 0);
  std::filesystem::create_symlink("own.koreep", dir.file("link.koreep"));
  const uint8_t fresh[3] = {'n', 'e', 'w'};
  ASSERT_TRUE(fsys::replace_file(dir.file("link.koreep").c_str(), fresh, sizeof fresh));
  EXPECT_TRUE(std::filesystem::is_symlink(dir.file("link.koreep")));
  EXPECT_EQ(dir.read("own.koreep"), "new");
  struct stat st;
  ASSERT_EQ(stat(dir.file("own.koreep").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
}

// A link in a tree is the link itself: listing does not go through it, and
// removing the tree leaves what it names.
TEST(FileTree, LinksAreNotFollowed) {
  test::TempDir dir;
  std::filesystem::create_directories(dir.file("tree/a"));
  std::filesystem::create_directories(dir.file("keep"));
  dir.write("tree/a/file.txt", "1");
  dir.write("keep/precious.txt", "2");
  std::filesystem::create_directory_symlink(dir.file("keep"), dir.file("tree/a/linked"));
  std::filesystem::create_symlink(dir.file("keep/precious.txt"), dir.file("tree/precious.txt"));
  std::vector<std::string> files;
  ASSERT_TRUE(fsys::list_files(dir.file("tree"), files));
  EXPECT_EQ(files, (std::vector<std::string>{"a/file.txt"}));
  EXPECT_TRUE(fsys::remove_tree(dir.file("tree")));
  EXPECT_FALSE(dir.exists("tree"));
  EXPECT_EQ(dir.read("keep/precious.txt"), "2");
}

}  // namespace
}  // namespace kor
