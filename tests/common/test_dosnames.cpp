// DOS names, drives, wildcards and the directory search as both systems give
// them: the cases here hold alike on POSIX and on Windows.
#ifdef _WIN32
#include <windows.h>
#else
#include <sys/stat.h>
#endif

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "child.h"
#include "env_var.h"
#include "platform.h"

namespace {

std::string resolved(const std::string& name) {
  PLAT_STRING path;
  EXPECT_TRUE(plat_resolve_path(name.c_str(), path)) << name;
  return std::string(path.c_str());
}

using DRIVE_VAR = ENV_VAR;

void make_read_only(const std::string& dir) {
#ifdef _WIN32
  SetFileAttributesA(sys(dir).c_str(), FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_DIRECTORY);
#else
  chmod(dir.c_str(), 0555);
#endif
}

}  // namespace

// A folder named relatively stands for the drive from the directory current
// when the drive is named; once current, the drive is closed at that folder
// as any other drive is.
TEST(DosNames, ARelativeDriveFolderIsTakenFromTheCurrentDirectory) {
  TEMP_DIR t;
  make_dirs(t / "cd/DAGGER");
  DRIVE_VAR e("DOSDRIVE_E", "cd");
  CWD_GUARD cwd(t.path());
  PLAT_CWD saved;
  ASSERT_TRUE(plat_cwd_save(&saved));

  EXPECT_EQ(resolved("E:\\DAGGER\\x"), sys(t / "cd/DAGGER/x"));
  ASSERT_TRUE(plat_setdisk(4));
  EXPECT_EQ(current_dir(), sys(t / "cd"));
  DRIVE_VAR absolute("DOSDRIVE_E", sys(t / "cd"));  // the same folder, now from anywhere
  const std::pair<const char*, std::string> cases[] = {
      {"DAGGER\\x", t / "cd/DAGGER/x"},
      {"..\\..\\x", t / "cd/x"},
      {"\\DAGGER\\..\\..\\x", t / "cd/x"},
  };
  for (const auto& [name, path] : cases) EXPECT_EQ(resolved(name), sys(path)) << name;

  ASSERT_TRUE(plat_cwd_restore(&saved));
  plat_cwd_release(&saved);
  ASSERT_TRUE(plat_chdir("E:\\"));  // E: at its root again for the tests after
}

// Coming back to the directory saved on another drive is a change of drive:
// the drive left keeps its current directory.
TEST(DosNames, ARestoreKeepsTheDirectoryOfTheDriveLeft) {
  TEMP_DIR t;
  make_dirs(t / "cd/DAGGER");
  make_dirs(t / "game");
  DRIVE_VAR e("DOSDRIVE_E", sys(t / "cd"));
  CWD_GUARD cwd(t / "game");
  PLAT_CWD saved;
  ASSERT_TRUE(plat_cwd_save(&saved));
  const int16_t start = plat_getdisk();

  ASSERT_TRUE(plat_setdisk(4));
  ASSERT_TRUE(plat_chdir("DAGGER"));
  ASSERT_TRUE(plat_cwd_restore(&saved));
  EXPECT_EQ(plat_getdisk(), start);
  EXPECT_EQ(current_dir(), sys(t / "game"));
  EXPECT_EQ(resolved("E:x"), sys(t / "cd/DAGGER/x"));
  ASSERT_TRUE(plat_setdisk(4));
  EXPECT_EQ(current_dir(), sys(t / "cd/DAGGER"));

  ASSERT_TRUE(plat_cwd_restore(&saved));
  plat_cwd_release(&saved);
  ASSERT_TRUE(plat_chdir("E:\\"));
}

// "." and ".." are a directory's own entries, as on a FAT disk: the
// directory bit alone, whatever the listed directory's attributes.
TEST(DosNames, DotEntriesAreDirectoriesAlone) {
  TEMP_DIR t;
  make_dirs(t / "ro");
  write_whole(t / "ro/file", "x");
  make_read_only(t / "ro");
  CWD_GUARD cwd(t.path());
  std::vector<std::pair<std::string, int>> found;
  PLAT_FFBLK b;
  for (int16_t r = plat_findfirst("RO\\*.*", &b, PLAT_FA_DIREC); r == 0; r = plat_findnext(&b)) {
    found.emplace_back(b.name, b.attrib);
    if (b.name[0] == '.') {
      EXPECT_NE(b.date, 0) << b.name;  // the directory's own time
    }
  }
  plat_findclose(&b);
  std::sort(found.begin(), found.end());
  const int file = found.size() == 3 ? found[2].second : -1;
  EXPECT_EQ(found, (std::vector<std::pair<std::string, int>>{
                       {".", PLAT_FA_DIREC}, {"..", PLAT_FA_DIREC}, {"file", file}}));
}

TEST(PlatformPaths, WildcardsMatchAsOnDos) {
  struct CASE {
    const char* pattern;
    const char* name;
    bool match;
  };
  const CASE cases[] = {
      {"*.*", "readme", true},        {"*.*", "pal.raw", true},
      {"*.*", ".", true},             {"*.*", "a.b.c", true},
      {"*", "pal.raw", true},         {"*.RAW", "pal.raw", true},
      {"*.raw", "pal.col", false},    {"PAL.*", "pal", true},
      {"PAL.*", "pal.x", true},       {"PAL.*", "palx", false},
      {"?AL.RAW", "PAL.RAW", true},   {"?AL.RAW", "AL.RAW", false},
      {"P?L*", "pOl.col", true},      {"FILE.TXT", "file.txt", true},
      {"FILE.TXT", "file.txt2", false}, {"*X.*", "ax", true},
      {"a*b*c", "aXbYbZc", true},     {"a*b*c", "aXbYbZ", false},
      {"", "", true},                 {"", "a", false},
  };
  for (const CASE& c : cases) {
    EXPECT_EQ(plat_wildmatch(c.pattern, c.name), c.match) << c.pattern << " ~ " << c.name;
  }
}
