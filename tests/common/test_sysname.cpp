// The system's path syntax, both forms asked on both systems: where a root
// ends and what it names, the place a full path splits into, shares, the
// long form and the boundary of a folder.
#include <gtest/gtest.h>

#include <string>

#include "os.h"
#include "sysname.h"

namespace {

// Copies by pointer and length, so bytes after an embedded NUL would still count in a comparison.
std::string str(const PLAT_STRING& s) { return std::string(s.c_str(), s.size()); }

// One path with what sys_root, sys_drive_of and sys_split_full must each make of it under one
// form.
struct ROOT_CASE {
  const char* path;
  const char* name;  // the root's name; "" for none
  size_t length;     // 0 for a relative path
  const char* rel;   // the split place's components; null where the split fails
  // The drive letter counted from A as 0, whatever its case, so "C:" and "c:" are both 2; -1 where
  // the root's name is no plain drive, as with "\\.\C:".
  int drive;
};

// Asks for each root twice, from sys_root and from the split place, so the two cannot drift apart
// on its name. It returns void because ASSERT_EQ leaves the function by a plain return.
void expect_roots(SYS_FORM form, const ROOT_CASE* cases, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    const ROOT_CASE& c = cases[i];
    const SYS_ROOT root = sys_root(c.path, form);
    EXPECT_EQ(str(root.name), c.name) << c.path;
    EXPECT_EQ(root.length, c.length) << c.path;
    EXPECT_EQ(sys_drive_of(root.name), c.drive) << c.path;
    OS_PLACE place;
    // Fatal because the checks below read place: a wrong result ends the whole table, not just
    // this case.
    ASSERT_EQ(sys_split_full(c.path, place, form), c.rel != nullptr) << c.path;
    // A split that is meant to fail says nothing about place, so its fields are not looked at.
    if (!c.rel) continue;
    EXPECT_EQ(str(place.root), c.name) << c.path;
    EXPECT_EQ(str(place.rel), c.rel) << c.path;
    EXPECT_EQ(place.closed, form == SYS_FORM::WINDOWS) << c.path;
  }
}

}  // namespace

TEST(SysName, WindowsRootsAndWhatTheyName) {
  // The length takes in the separator after the root when there is one: "\\srv\share" is 2+3+1+5 =
  // 11, and 12 with "\x" behind it. A long-form prefix counts too, so "\\?\C:\" is 4+3 = 7
  // although the name is only "C:". Names come out with backslashes but keep the letter's case as
  // written.
  const ROOT_CASE cases[] = {
      {"C:\\", "C:", 3, "", 2},
      {"c:\\Games\\DAGGER", "c:", 3, "Games\\DAGGER", 2},
      {"C:", "C:", 2, "", 2},
      {"C:rel", "C:", 2, "rel", 2},  // the drive's root, then its components
      {"C:/games//dagger/", "C:", 3, "games\\dagger", 2},
      {"\\\\srv\\share", "\\\\srv\\share", 11, "", -1},
      {"\\\\srv\\share\\x\\y", "\\\\srv\\share", 12, "x\\y", -1},
      {"//srv/share/x", "\\\\srv\\share", 12, "x", -1},
      {"\\\\?\\C:\\games\\x", "C:", 7, "games\\x", 2},
      {"\\\\?\\UNC\\srv\\share\\x", "\\\\srv\\share", 18, "x", -1},
      {"\\\\?\\unc\\srv\\share", "\\\\srv\\share", 17, "", -1},
      {"\\\\.\\pipe\\x", "\\\\.\\pipe", 9, "x", -1},
      {"\\\\.\\C:\\x", "\\\\.\\C:", 7, "x", -1},
      // Rooted, naming none: never taken for a relative path.
      {"\\\\srv", "", 5, nullptr, -1},
      {"\\\\srv\\", "", 6, nullptr, -1},
      {"\\\\srv\\\\x", "", 7, nullptr, -1},
      {"\\\\\\srv\\share", "", 7, nullptr, -1},
      {"\\\\", "", 2, nullptr, -1},
      {"\\\\?\\UNC\\srv", "", 11, nullptr, -1},
      {"\\\\?\\Volume{1}\\x", "", 14, nullptr, -1},
      // Relative: the current directory's, or the current drive's.
      {"games\\x", "", 0, nullptr, -1},
      {"\\games", "", 0, nullptr, -1},
      {"1:\\x", "", 0, nullptr, -1},
      {"", "", 0, nullptr, -1},
  };
  expect_roots(SYS_FORM::WINDOWS, cases, sizeof cases / sizeof cases[0]);
}

// Backslashes and drive letters mean nothing here, so "C:\x" and "\\srv\share" are relative, with
// length 0.
TEST(SysName, PosixRootsAndWhatTheyName) {
  const ROOT_CASE cases[] = {
      {"/", "/", 1, "", -1},
      {"/usr//games/", "/", 1, "usr//games", -1},  // an open place keeps its names as written
      {"games/x", "", 0, nullptr, -1},
      {"C:\\x", "", 0, nullptr, -1},
      {"\\\\srv\\share", "", 0, nullptr, -1},
  };
  expect_roots(SYS_FORM::POSIX, cases, sizeof cases / sizeof cases[0]);
}

// The root and the components are joined with one separator. A bare "C:" gains its backslash,
// since without it Windows would take the drive's current directory; "/" already ends in its
// separator and gets no second one; an empty root leaves the path relative.
TEST(SysName, PathOfAPlace) {
  EXPECT_EQ(str(sys_path_of(OS_PLACE{"C:", "", true}, SYS_FORM::WINDOWS)), "C:\\");
  EXPECT_EQ(str(sys_path_of(OS_PLACE{"\\\\srv\\share", "a\\b", true}, SYS_FORM::WINDOWS)),
            "\\\\srv\\share\\a\\b");
  EXPECT_EQ(str(sys_path_of(OS_PLACE{"/", "", false}, SYS_FORM::POSIX)), "/");
  EXPECT_EQ(str(sys_path_of(OS_PLACE{"/", "a/b", false}, SYS_FORM::POSIX)), "/a/b");
  EXPECT_EQ(str(sys_path_of(OS_PLACE{"", "a", false}, SYS_FORM::POSIX)), "a");
  EXPECT_EQ(str(sys_path_of(OS_PLACE{"", "", false}, SYS_FORM::POSIX)), "");
}

// True means that the name starts as a share or a long form does, not that it names a usable
// place: "\\srv" gives true with an empty root. The rest keeps its leading separator and any ".."
// unresolved.
TEST(SysName, SharesAreTheSystemsOwnPlaces) {
  struct {
    const char* name;
    bool share;
    const char* root;
    const char* rest;
  } const cases[] = {
      {"\\\\srv\\share\\a\\..", true, "\\\\srv\\share", "\\a\\.."},
      {"//srv/share", true, "\\\\srv\\share", ""},
      {"\\\\?\\C:\\x", true, "C:", "\\x"},
      {"\\\\srv", true, "", ""},
      {"\\\\?\\Volume{1}\\x", true, "", ""},
      {"C:\\x", false, "", ""},
      {"\\x", false, "", ""},
  };
  for (const auto& c : cases) {
    // Filled with stale values, so that an output left unwritten shows up as "old" or as an open
    // place.
    OS_PLACE place{"old", "old", false};
    PLAT_STRING rest("old");
    ASSERT_EQ(sys_share_place(c.name, place, rest, SYS_FORM::WINDOWS), c.share) << c.name;
    if (!c.share) continue;
    EXPECT_EQ(str(place.root), c.root) << c.name;
    EXPECT_TRUE(place.rel.empty() && place.closed) << c.name;
    EXPECT_EQ(str(rest), c.rest) << c.name;
  }
  OS_PLACE place;
  PLAT_STRING rest;
  EXPECT_FALSE(sys_share_place("//srv/share", place, rest, SYS_FORM::POSIX));
}

// A common beginning is not enough: "C:\gamesx" starts with "C:\games" but the next character is
// no separator. A root that is empty or names no full place, such as "\\srv", holds nothing.
TEST(SysName, WithinStopsAtTheFoldersBoundary) {
  struct {
    SYS_FORM form;
    const char* path;
    const char* root;
    bool within;
    const char* below;
  } const cases[] = {
      {SYS_FORM::WINDOWS, "C:\\games\\dagger", "C:\\games", true, "dagger"},
      {SYS_FORM::WINDOWS, "C:\\games", "C:\\games", true, ""},
      {SYS_FORM::WINDOWS, "C:\\x\\y", "C:\\", true, "x\\y"},
      {SYS_FORM::WINDOWS, "C:/games//a/b/", "C:\\games\\", true, "a\\b"},
      {SYS_FORM::WINDOWS, "\\\\srv\\share\\a", "\\\\srv\\share", true, "a"},
      {SYS_FORM::WINDOWS, "C:\\gamesx", "C:\\games", false, ""},
      {SYS_FORM::WINDOWS, "C:\\games", "C:\\games\\dagger", false, ""},
      {SYS_FORM::WINDOWS, "D:\\games", "C:\\games", false, ""},
      {SYS_FORM::WINDOWS, "\\\\srv\\other", "\\\\srv\\share", false, ""},
      {SYS_FORM::WINDOWS, "\\\\srv\\x", "\\\\srv", false, ""},
      {SYS_FORM::WINDOWS, "games\\a", "C:\\games", false, ""},
      {SYS_FORM::WINDOWS, "C:\\games", "", false, ""},
      {SYS_FORM::POSIX, "/a/b", "/a", true, "b"},
      {SYS_FORM::POSIX, "/a", "/", true, "a"},
      {SYS_FORM::POSIX, "/ab", "/a", false, ""},
      {SYS_FORM::POSIX, "/A/b", "/a", OS_FOLDS_CASE, "b"},
      // As the system compares names: whatever their case on Windows.
      {SYS_FORM::WINDOWS, "c:\\GAMES\\Dagger", "C:\\games", OS_FOLDS_CASE, "Dagger"},
  };
  for (const auto& c : cases) {
    // The stale value proves that a path equal to its root clears below, rather than leaving it
    // alone.
    PLAT_STRING below("old");
    ASSERT_EQ(sys_within(c.path, c.root, &below, c.form), c.within) << c.path << " in " << c.root;
    if (c.within) {
      EXPECT_EQ(str(below), c.below) << c.path;
    }
  }
}

TEST(SysName, TheFormHandedToTheSystem) {
  // Long enough to need the long form: "C:\" and the name make 253 units, the share path 262. A
  // path already in the long form must not get a second prefix.
  const std::string name(250, 'a');
  struct {
    std::string path;
    std::string api;
  } const cases[] = {
      {"C:\\games", "C:\\games"},
      {"C:\\" + name, "\\\\?\\C:\\" + name},
      {"\\\\srv\\share\\" + name, "\\\\?\\UNC\\srv\\share\\" + name},
      {"\\\\?\\C:\\" + name, "\\\\?\\C:\\" + name},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(str(sys_api_form(c.path.c_str(), SYS_FORM::WINDOWS)), c.api) << c.path;
    // The POSIX form hands every path on unchanged, however long.
    EXPECT_EQ(str(sys_api_form(c.path.c_str(), SYS_FORM::POSIX)), c.path);
  }
  // The limit counts UTF-16 units: a three-byte character is one, a
  // four-byte one two.
  std::string euros = "C:\\", faces = "C:\\";
  // Each string is 3 + 123 characters, but euros has 126 UTF-16 units (372 bytes) and faces 3 +
  // 2*123 = 249. Counting bytes would wrongly prefix euros; counting characters could not tell the
  // two apart.
  for (int i = 0; i < 123; ++i) {
    euros += "\xE2\x82\xAC";
    faces += "\xF0\x9F\x98\x80";
  }
  EXPECT_EQ(str(sys_api_form(euros.c_str(), SYS_FORM::WINDOWS)), euros);
  EXPECT_EQ(str(sys_api_form(faces.c_str(), SYS_FORM::WINDOWS)), "\\\\?\\" + faces);

  // The way back from the long form: "\\?\UNC\" shrinks to the two backslashes of a share, "\\?\"
  // before a drive is dropped, and a path without a prefix stays as it is.
  EXPECT_EQ(str(sys_short_form("\\\\?\\UNC\\srv\\x", SYS_FORM::WINDOWS)), "\\\\srv\\x");
  EXPECT_EQ(str(sys_short_form("\\\\?\\C:\\x", SYS_FORM::WINDOWS)), "C:\\x");
  EXPECT_EQ(str(sys_short_form("C:\\x", SYS_FORM::WINDOWS)), "C:\\x");
  EXPECT_EQ(str(sys_short_form("\\\\?\\C:\\x", SYS_FORM::POSIX)), "\\\\?\\C:\\x");
}

// "." gives the folder itself and ".." its parent, which stops at the root: "C:\" stays "C:\". A
// parent that is the root keeps the separator it was written with, so "\\srv\share\x" gives
// "\\srv\share\", and a long-form prefix survives.
TEST(SysName, EntriesOfAFolderByName) {
  struct {
    SYS_FORM form;
    const char* dir;
    const char* name;
    const char* path;
  } const cases[] = {
      {SYS_FORM::WINDOWS, "C:\\games", "dagger", "C:\\games\\dagger"},
      {SYS_FORM::WINDOWS, "C:\\games\\", "dagger", "C:\\games\\dagger"},
      {SYS_FORM::WINDOWS, "C:\\", "games", "C:\\games"},
      {SYS_FORM::WINDOWS, "C:\\games", ".", "C:\\games"},
      {SYS_FORM::WINDOWS, "C:\\games\\dagger", "..", "C:\\games"},
      {SYS_FORM::WINDOWS, "C:\\games", "..", "C:\\"},
      {SYS_FORM::WINDOWS, "C:\\", "..", "C:\\"},
      {SYS_FORM::WINDOWS, "\\\\srv\\share\\x", "..", "\\\\srv\\share\\"},
      {SYS_FORM::WINDOWS, "\\\\srv\\share", "..", "\\\\srv\\share"},
      {SYS_FORM::WINDOWS, "\\\\?\\C:\\a\\b", "..", "\\\\?\\C:\\a"},
      {SYS_FORM::POSIX, "/usr/games", "..", "/usr"},
      {SYS_FORM::POSIX, "/usr", "..", "/"},
      {SYS_FORM::POSIX, "/", "x", "/x"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(str(sys_entry_path(c.dir, c.name, c.form)), c.path) << c.dir << " " << c.name;
  }
  // Trailing separators go, except the one that belongs to the root: cutting "C:\" to "C:" would
  // change what it names.
  EXPECT_EQ(str(sys_trimmed("C:\\games\\\\", SYS_FORM::WINDOWS)), "C:\\games");
  EXPECT_EQ(str(sys_trimmed("C:\\\\", SYS_FORM::WINDOWS)), "C:\\");
  EXPECT_EQ(str(sys_trimmed("\\\\srv\\share\\", SYS_FORM::WINDOWS)), "\\\\srv\\share\\");
  EXPECT_EQ(str(sys_trimmed("//", SYS_FORM::POSIX)), "/");
}
