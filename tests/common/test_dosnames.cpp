// DOS names, drives, wildcards and the directory search as both systems give
// them: the cases here hold alike on POSIX and on Windows.
#ifdef _WIN32
#include <windows.h>
#else
#include <sys/stat.h>
#endif

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "child.h"
#include "env_var.h"
#include "fileutil.h"
#include "platform.h"

namespace {

std::string resolved(const std::string& name) {
  PLAT_STRING path;
  EXPECT_TRUE(plat_resolve_path(name.c_str(), path)) << name;
  return std::string(path.c_str());
}

using DRIVE_VAR = ENV_VAR;

// A resolved path as the system tells places apart: Windows spells a name
// as it was given (its file system folds case) and a drive's root with a
// closing separator.
std::string place_of(std::string path) {
#ifdef _WIN32
  for (char& c : path) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
  if (path.size() > 3 && path.back() == '\\') path.pop_back();
#endif
  return path;
}

// A drive letter that stands for nothing here: no variable names it and,
// on Windows, no drive is ready at it (Wine's Z: is).
int16_t unmapped_drive() {
  for (int16_t d = 25; d > 4; --d) {
    const std::string var = std::string("DOSDRIVE_") + static_cast<char>('A' + d);
    if (getenv(var.c_str())) continue;
#ifdef _WIN32
    if (GetLogicalDrives() & (1u << d)) continue;
#endif
    return d;
  }
  return -1;
}

// Every entry a search returns, with its attributes but the archive bit
// (which Windows keeps and POSIX never sets), in order.
std::vector<std::pair<std::string, int>> listing(const char* pattern, uint8_t set) {
  std::vector<std::pair<std::string, int>> out;
  PLAT_FFBLK b;
  for (int16_t r = plat_findfirst(pattern, &b, set); r == 0; r = plat_findnext(&b)) {
    out.emplace_back(b.name, b.attrib & ~0x20);
  }
  plat_findclose(&b);
  return out;
}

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

TEST(PlatformPaths, DriveLettersMapThroughTheEnvironment) {
  TEMP_DIR t;
  make_dirs(t / "cd/dagger");
  write_whole(t / "cd/dagger/file.txt", "x");
  DRIVE_VAR e("DOSDRIVE_E", sys(t / "cd"));

  EXPECT_EQ(place_of(resolved("e:\\DAGGER\\FILE.TXT")), place_of(sys(t / "cd/dagger/file.txt")));
  EXPECT_EQ(place_of(resolved("E:DAGGER")), place_of(sys(t / "cd/dagger")));
  EXPECT_EQ(place_of(resolved("E:")), place_of(sys(t / "cd")));
  PLAT_STRING path = "unchanged";
  EXPECT_FALSE(plat_resolve_path("q:\\FILE.TXT", path));
  EXPECT_EQ(plat_fopen("q:\\FILE.TXT", "rb"), nullptr);
  EXPECT_EQ(plat_fopen("Q:\\NEW.TXT", "wb"), nullptr);

  FILE* f = plat_fopen("E:\\Dagger\\File.Txt", "rt");
  ASSERT_NE(f, nullptr);
  fclose(f);
}

TEST(PlatformPaths, SearchesResolveTheirDirectory) {
  TEMP_DIR t;
  make_dirs(t / "Arena2");
  write_whole(t / "Arena2/Pal.Col", "x");
  CWD_GUARD cwd(t.path());
  EXPECT_EQ(listing("ARENA2\\*.COL", 0),
            (std::vector<std::pair<std::string, int>>{{"Pal.Col", 0}}));
  EXPECT_TRUE(listing("NOWHERE\\*.*", PLAT_FA_DIREC).empty());
  PLAT_FFBLK b;
  EXPECT_GT(plat_findfirst("arena2\\*.raw", &b, 0), 0);
  EXPECT_EQ(plat_findnext(&b), plat_findnext(&b));  // a spent search stays spent
  plat_findclose(&b);
}

TEST(PlatformPaths, SavedDirectoryOfAnyLengthComesBack) {
  TEMP_DIR t;
  std::string deep = t.path();
  for (int i = 0; i < 12; ++i) deep += "/a_rather_long_directory_name_" + std::to_string(i);
  make_dirs(deep);
  make_dirs(t / "elsewhere");
  CWD_GUARD cwd(deep);
  ASSERT_GT(current_dir().size(), 300u);

  PLAT_CWD saved;
  ASSERT_TRUE(plat_cwd_save(&saved));
  ASSERT_TRUE(plat_chdir((t / "elsewhere").c_str()));
  ASSERT_TRUE(plat_cwd_restore(&saved));
  plat_cwd_release(&saved);
  EXPECT_EQ(current_dir(), sys(deep));
}

TEST(PlatformPaths, CurrentDriveFollowsMappedDrives) {
  TEMP_DIR t;
  make_dirs(t / "cd");
  DRIVE_VAR e("DOSDRIVE_E", sys(t / "cd"));
  const int16_t none = unmapped_drive();
  ASSERT_GE(none, 0);
  CWD_GUARD cwd(t.path());
  PLAT_CWD saved;
  ASSERT_TRUE(plat_cwd_save(&saved));
  const int16_t before = plat_getdisk();

  EXPECT_FALSE(plat_setdisk(none));
  EXPECT_FALSE(plat_setdisk(26));
  EXPECT_FALSE(plat_setdisk(-1));
  EXPECT_EQ(plat_getdisk(), before);
  EXPECT_EQ(current_dir(), sys(t.path()));

  ASSERT_TRUE(plat_setdisk(4));
  EXPECT_EQ(plat_getdisk(), 4);
  EXPECT_EQ(current_dir(), sys(t / "cd"));

  ASSERT_TRUE(plat_cwd_restore(&saved));  // the drive comes back with the directory
  plat_cwd_release(&saved);
  EXPECT_EQ(plat_getdisk(), before);
  EXPECT_EQ(current_dir(), sys(t.path()));
}

// A drive is a folder of its own: no DOS name leaves it, and its root lists
// no "." or "..", as a DOS drive's root never did.
TEST(PlatformPaths, NoNameLeavesADrive) {
  TEMP_DIR t;
  make_dirs(t / "cd/DAGGER");
  write_whole(t / "secret", "x");
  DRIVE_VAR e("DOSDRIVE_E", sys(t / "cd"));
  CWD_GUARD cwd(t.path());
  const std::pair<const char*, std::string> names[] = {
      {"E:\\..", t / "cd"},
      {"E:\\..\\secret", t / "cd/secret"},
      {"e:\\dagger\\..\\..\\..\\secret", t / "cd/secret"},
      {"E:\\DAGGER\\.\\..\\DAGGER", t / "cd/DAGGER"},
      {"E:..", t / "cd"},
  };
  for (const auto& [name, path] : names) {
    EXPECT_EQ(place_of(resolved(name)), place_of(sys(path))) << name;
  }
  EXPECT_EQ(plat_fopen("E:\\..\\secret", "rb"), nullptr);

  using LIST = std::vector<std::pair<std::string, int>>;
  EXPECT_EQ(listing("E:\\*.*", PLAT_FA_DIREC), (LIST{{"DAGGER", PLAT_FA_DIREC}}));
  EXPECT_EQ(listing("E:\\DAGGER\\*.*", PLAT_FA_DIREC),
            (LIST{{".", PLAT_FA_DIREC}, {"..", PLAT_FA_DIREC}}));
  EXPECT_EQ(search_dir("E:\\.."), 0);
  EXPECT_EQ(search_dir("E:\\."), 0);
  EXPECT_EQ(search_dir("E:\\DAGGER\\.."), 1);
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
