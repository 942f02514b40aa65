// A file with the DOS read-only attribute is refused for writing whoever
// runs the program: as root on POSIX, whom the system itself would let
// write it, as under an administrator's account on Windows. It still opens
// for reading, and a file beside it that is not read-only is written.
#ifdef _WIN32
#include <windows.h>
#else
#include <sys/stat.h>
#endif

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "child.h"
#include "fileutil.h"
#include "platform.h"

namespace {

void make_read_only(const std::string& file) {
#ifdef _WIN32
  SetFileAttributesA(sys(file).c_str(), FILE_ATTRIBUTE_READONLY);
#else
  chmod(file.c_str(), 0444);
#endif
}

}  // namespace

TEST(ReadOnlyFile, IsRefusedForEveryModeThatWrites) {
  TEMP_DIR t;
  write_whole(t / "RO.TXT", "old");
  make_read_only(t / "RO.TXT");
  CWD_GUARD cwd(t.path());
  for (const char* mode : {"w", "wt", "wb", "w+", "a", "ab", "a+", "r+", "rb+"}) {
    errno = 0;
    FILE* f = plat_fopen("ro.txt", mode);
    EXPECT_EQ(f, nullptr) << mode;
    if (f) fclose(f);
    EXPECT_EQ(errno, EACCES) << mode;
    EXPECT_EQ(read_whole(t / "RO.TXT"), "old") << mode;
  }
  FILE* f = plat_fopen("ro.txt", "rb");
  ASSERT_NE(f, nullptr);
  fclose(f);
}

// The library's own writer reports the refusal and leaves the file as it was.
TEST(ReadOnlyFile, WriteTextfileLeavesItAsItWas) {
  TEMP_DIR t;
  write_whole(t / "RO.TXT", "old");
  write_whole(t / "RW.TXT", "old");
  make_read_only(t / "RO.TXT");
  CWD_GUARD cwd(t.path());
  EXPECT_EQ(write_textfile("ro.txt", "new"), 0);
  EXPECT_EQ(read_whole(t / "RO.TXT"), "old");
  EXPECT_EQ(write_textfile("rw.txt", "new"), 1);
  EXPECT_EQ(read_whole(t / "RW.TXT"), "new");
}
