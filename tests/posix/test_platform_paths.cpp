// The file layer of the platform: DOS names on this file system, drive
// letters, wildcards, derived attributes, the directory search and the
// current directory and drive.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "child.h"
#include "faults.h"
#include "fileutil.h"
#include "platform.h"

namespace {

std::string resolved(const std::string& name) {
  PLAT_STRING path;
  EXPECT_TRUE(plat_resolve_path(name.c_str(), path)) << name;
  return std::string(path.begin(), path.end());
}

// Every entry a search returns, with its attributes, in order.
std::vector<std::pair<std::string, int>> listing(const char* pattern, uint8_t set) {
  std::vector<std::pair<std::string, int>> out;
  PLAT_FFBLK b;
  for (int16_t r = plat_findfirst(pattern, &b, set); r == 0; r = plat_findnext(&b)) {
    out.emplace_back(b.name, b.attrib);
  }
  plat_findclose(&b);
  return out;
}

class DRIVE_ENV {
 public:
  DRIVE_ENV(const char* var, const std::string& value) : var_(var) {
    setenv(var, value.c_str(), 1);
  }
  ~DRIVE_ENV() { unsetenv(var_); }

 private:
  const char* var_;
};

}  // namespace

TEST(PlatformPaths, ComponentsAreFoundWithoutRegardToCase) {
  TEMP_DIR t;
  make_dirs(t / "arena2");
  write_whole(t / "arena2/pal.raw", "x");
  make_dirs(t / "Data");
  make_dirs(t / "DATA");
  make_dirs(t / "data");
  CWD_GUARD cwd(t.path());
  const std::map<std::string, std::string> cases = {
      {"ARENA2\\PAL.RAW", "arena2/pal.raw"},
      {"arena2/PAL.raw", "arena2/pal.raw"},
      {"Arena2\\\\pal.RAW", "arena2/pal.raw"},      // doubled separator
      {"ARENA2\\NEW.TXT", "arena2/NEW.TXT"},        // a new file keeps its spelling
      {"MISSING\\PAL.RAW", "MISSING/PAL.RAW"},      // and so does all below it
      {".\\ARENA2\\..\\ARENA2\\", "./arena2/../arena2/"},
      {"Data", "Data"},  // exact case wins
      {"data", "data"},
      {"dAtA", "DATA"},  // else the first in byte order
  };
  for (const auto& [name, path] : cases) EXPECT_EQ(resolved(name), path) << name;

  std::string abs = t.path();
  std::replace(abs.begin(), abs.end(), '/', '\\');
  EXPECT_EQ(resolved(abs + "\\ARENA2\\PAL.RAW"), t / "arena2/pal.raw");
}

TEST(PlatformPaths, DriveLettersMapThroughTheEnvironment) {
  TEMP_DIR t;
  make_dirs(t / "cd/dagger");
  write_whole(t / "cd/dagger/file.txt", "x");
  DRIVE_ENV e("DOSDRIVE_E", t / "cd");
  unsetenv("DOSDRIVE_Q");

  EXPECT_EQ(resolved("e:\\DAGGER\\FILE.TXT"), t / "cd/dagger/file.txt");
  EXPECT_EQ(resolved("E:DAGGER"), t / "cd/dagger");
  EXPECT_EQ(resolved("E:"), t / "cd");
  PLAT_STRING path = "unchanged";
  EXPECT_FALSE(plat_resolve_path("q:\\FILE.TXT", path));
  EXPECT_EQ(plat_fopen("q:\\FILE.TXT", "rb"), nullptr);
  EXPECT_EQ(plat_fopen("Q:\\NEW.TXT", "wb"), nullptr);

  FILE* f = plat_fopen("E:\\Dagger\\File.Txt", "rt");
  ASSERT_NE(f, nullptr);
  fclose(f);
}

TEST(PlatformPaths, TextModesOpenAndDirectoriesDoNot) {
  TEMP_DIR t;
  make_dirs(t / "SUB");
  CWD_GUARD cwd(t.path());
  FILE* w = plat_fopen("sub\\NOTE.TXT", "wt");
  ASSERT_NE(w, nullptr);
  fputs("a\nb\n", w);
  fclose(w);
  EXPECT_EQ(read_whole(t / "SUB/NOTE.TXT"), "a\nb\n");
  FILE* r = plat_fopen("SUB\\note.txt", "rt");
  ASSERT_NE(r, nullptr);
  fclose(r);
  EXPECT_EQ(plat_fopen("sub", "r"), nullptr);
  EXPECT_EQ(plat_fopen("sub", "rb"), nullptr);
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

TEST(PlatformPaths, AttributesAndSearchSets) {
  TEMP_DIR t;
  make_dirs(t / "dir");
  make_dirs(t / ".hiddendir");
  make_dirs(t / "rodir");
  write_whole(t / "file.txt", "12345");
  write_whole(t / "ro.txt", "x");
  write_whole(t / ".hidden", "x");
  write_whole(t / "back\\slash", "x");
  chmod((t / "ro.txt").c_str(), 0444);
  chmod((t / "rodir").c_str(), 0555);
  ASSERT_EQ(symlink("dir", (t / "linkdir").c_str()), 0);
  ASSERT_EQ(symlink("file.txt", (t / "linkfile").c_str()), 0);
  CWD_GUARD cwd(t.path());

  auto files = listing("*.*", 0);
  std::sort(files.begin(), files.end());
  const std::vector<std::pair<std::string, int>> want_files = {
      {"file.txt", 0}, {"linkfile", 0}, {"ro.txt", 0x01}};
  EXPECT_EQ(files, want_files);

  auto all = listing("*.*", PLAT_FA_DIREC);
  ASSERT_GE(all.size(), 2u);
  EXPECT_EQ(all[0], std::make_pair(std::string("."), 0x10));
  EXPECT_EQ(all[1], std::make_pair(std::string(".."), 0x10));
  std::sort(all.begin(), all.end());
  const std::vector<std::pair<std::string, int>> want_all = {
      {".", 0x10},    {"..", 0x10},       {"dir", 0x10},    {"file.txt", 0},
      {"linkdir", 0}, {"linkfile", 0},    {"ro.txt", 0x01}, {"rodir", 0x11}};
  EXPECT_EQ(all, want_all);

  auto hidden = listing(".*", PLAT_FA_DIREC | PLAT_FA_HIDDEN);
  std::sort(hidden.begin(), hidden.end());
  const std::vector<std::pair<std::string, int>> want_hidden = {
      {".", 0x10}, {"..", 0x10}, {".hidden", 0x02}, {".hiddendir", 0x12}};
  EXPECT_EQ(hidden, want_hidden);

  PLAT_FFBLK b;
  ASSERT_EQ(plat_findfirst("FILE.TXT", &b, 0), 0);
  EXPECT_STREQ(b.name, "file.txt");
  EXPECT_EQ(b.size, 5);
  EXPECT_NE(b.date, 0);
  plat_findclose(&b);
  plat_findclose(&b);  // twice is harmless
}

TEST(PlatformPaths, SearchesResolveTheirDirectory) {
  TEMP_DIR t;
  make_dirs(t / "Arena2");
  write_whole(t / "Arena2/Pal.Col", "x");
  CWD_GUARD cwd(t.path());
  EXPECT_EQ(listing("ARENA2\\*.COL", 0), (std::vector<std::pair<std::string, int>>{{"Pal.Col", 0}}));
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
  EXPECT_EQ(current_dir(), deep);
}

TEST(PlatformPaths, CurrentDriveFollowsMappedDrives) {
  TEMP_DIR t;
  make_dirs(t / "cd");
  DRIVE_ENV e("DOSDRIVE_E", t / "cd");
  unsetenv("DOSDRIVE_Z");
  CWD_GUARD cwd(t.path());
  PLAT_CWD saved;
  ASSERT_TRUE(plat_cwd_save(&saved));
  const int16_t before = plat_getdisk();

  EXPECT_FALSE(plat_setdisk(25));  // Z: has no mapping
  EXPECT_FALSE(plat_setdisk(26));
  EXPECT_FALSE(plat_setdisk(-1));
  EXPECT_EQ(plat_getdisk(), before);
  EXPECT_EQ(current_dir(), t.path());

  ASSERT_TRUE(plat_setdisk(4));
  EXPECT_EQ(plat_getdisk(), 4);
  EXPECT_EQ(current_dir(), t / "cd");

  ASSERT_TRUE(plat_cwd_restore(&saved));  // the drive comes back with the directory
  plat_cwd_release(&saved);
  EXPECT_EQ(plat_getdisk(), before);
  EXPECT_EQ(current_dir(), t.path());
}

// A drive is a folder of its own: no DOS name leaves it, and its root lists
// no "." or "..", as a DOS drive's root never did.
TEST(PlatformPaths, NoNameLeavesADrive) {
  TEMP_DIR t;
  make_dirs(t / "cd/DAGGER");
  write_whole(t / "secret", "x");
  DRIVE_ENV e("DOSDRIVE_E", t / "cd");
  CWD_GUARD cwd(t.path());
  const std::pair<const char*, std::string> names[] = {
      {"E:\\..", t / "cd"},
      {"E:\\..\\secret", t / "cd/secret"},
      {"e:\\dagger\\..\\..\\..\\secret", t / "cd/secret"},
      {"E:\\DAGGER\\.\\..\\DAGGER", t / "cd/DAGGER"},
      {"E:..", t / "cd"},
  };
  for (const auto& [name, path] : names) EXPECT_EQ(resolved(name), path) << name;
  EXPECT_EQ(plat_fopen("E:\\..\\secret", "rb"), nullptr);

  using LIST = std::vector<std::pair<std::string, int>>;
  EXPECT_EQ(listing("E:\\*.*", PLAT_FA_DIREC), (LIST{{"DAGGER", PLAT_FA_DIREC}}));
  EXPECT_EQ(listing("E:\\DAGGER\\*.*", PLAT_FA_DIREC),
            (LIST{{".", PLAT_FA_DIREC}, {"..", PLAT_FA_DIREC}}));
  EXPECT_EQ(search_dir("E:\\.."), 0);
  EXPECT_EQ(search_dir("E:\\."), 0);
  EXPECT_EQ(search_dir("E:\\DAGGER\\.."), 1);
}

// Each drive keeps its own current directory; C: is the directory the
// program started in, ready whether or not a variable names it.
TEST(PlatformPaths, EachDriveKeepsItsCurrentDirectory) {
  TEMP_DIR t;
  make_dirs(t / "cd/DAGGER/ARENA2");
  make_dirs(t / "here");
  DRIVE_ENV e("DOSDRIVE_E", t / "cd");
  unsetenv("DOSDRIVE_C");
  CWD_GUARD cwd(t / "here");
  PLAT_CWD saved;
  ASSERT_TRUE(plat_cwd_save(&saved));
  ASSERT_EQ(plat_getdisk(), 2);

  ASSERT_TRUE(plat_chdir("E:\\DAGGER"));  // E:'s directory, not this one
  EXPECT_EQ(current_dir(), t / "here");
  EXPECT_EQ(resolved("E:ARENA2"), t / "cd/DAGGER/ARENA2");
  EXPECT_EQ(check_disk(4), 1);
  EXPECT_EQ(current_dir(), t / "cd/DAGGER");
  EXPECT_EQ(resolved("ARENA2"), t / "cd/DAGGER/ARENA2");
  EXPECT_EQ(resolved("..\\..\\x"), t / "cd/x");  // on E: now, and held there
  ASSERT_TRUE(plat_chdir("ARENA2"));

  EXPECT_EQ(check_disk(2), 1);  // back on C:, where it was
  EXPECT_EQ(current_dir(), t / "here");
  ASSERT_TRUE(plat_setdisk(4));
  EXPECT_EQ(current_dir(), t / "cd/DAGGER/ARENA2");

  ASSERT_TRUE(plat_cwd_restore(&saved));
  plat_cwd_release(&saved);
  EXPECT_EQ(plat_getdisk(), 2);
  EXPECT_EQ(current_dir(), t / "here");
  ASSERT_TRUE(plat_chdir("E:\\"));  // E: at its root again for the tests after
}

// Which spelling a name finds: the one written when an entry is spelt so,
// else the first other-case match in byte order, whether or not the
// upper-case spelling (the first of all, when there) is among them; ASCII
// letters alone fold. One rule for every lookup: a name's path, the kept
// original's path that a palette's place gives, and the folder a DOSBox
// configuration's mount line names.
TEST(PlatformPaths, OneSpellingRuleForEveryLookup) {
  struct CASE {
    std::vector<std::string> entries;
    std::string name, path;
  };
  const CASE cases[] = {
      {{"Pal.Raw", "PAL.RAW", "pal.RAW"}, "pal.raw", "PAL.RAW"},
      {{"pAL.RAW", "Pal.Raw", "paL.raw"}, "pal.raw", "Pal.Raw"},
      {{"pal.raw", "PAL.RAW"}, "pal.raw", "pal.raw"},
      {{"cd", "CD"}, "cd", "cd"},
      {{"CAF\xC3\xA9.PAL"}, "caf\xC3\xA9.pal", "CAF\xC3\xA9.PAL"},
      {{"CAF\xC3\x89.PAL"}, "caf\xC3\xA9.pal", "caf\xC3\xA9.pal"},  // \xC3\x89 is not \xC3\xA9 here
  };
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.entries[0]);
    TEMP_DIR t;
    for (const std::string& e : c.entries) make_dirs(t / e);
    CWD_GUARD cwd(t.path());
    EXPECT_EQ(resolved(c.name), c.path);
    const bool found = std::find(c.entries.begin(), c.entries.end(), c.path) != c.entries.end();

    PLAT_PLACE place;
    EXPECT_EQ(plat_place_open((c.name + "\\PAL.RAW").c_str(), place), found);
    if (found) {
      EXPECT_EQ(std::string(place.spelt.c_str()), c.path + "\\PAL.RAW");
    }
    plat_place_close(place);

    write_whole(t / "dosbox.conf", "[autoexec]\nmount d " + c.name + "\n");
    unsetenv("DOSDRIVE_D");
    PLAT_STRING d;
    EXPECT_EQ(plat_resolve_path("D:\\x", d), found);
    if (found) {
      EXPECT_EQ(std::string(d.c_str()), t / (c.path + "/x"));
    }
  }
}

// Places opened from one run's folders share each folder they lie in, yet
// every name finds its own by the spelling rule: the exact-case folder wins
// over the one its upper case names, and a file spelt otherwise in the
// folder it shares with another is found as it is spelt there.
TEST(PlatformPaths, PlacesOfOneRunShareOnlyTheFolderEachNameFinds) {
  TEMP_DIR t;
  make_dirs(t / "ARENA2");
  make_dirs(t / "arena2");
  make_dirs(t / "a/b/c/d/e");
  for (const char* file :
       {"ARENA2/PAL.PAL", "ARENA2/MAP.PAL", "arena2/PAL.PAL", "a/b/c/d/e/F.PAL"}) {
    write_whole(t / file, file);
  }
  CWD_GUARD cwd(t.path());
  const int handles = open_fd_count();
  struct CASE {
    const char* name;
    const char* spelt;
  };
  const CASE cases[] = {
      {"arena2\\pal.pal", "arena2\\PAL.PAL"},
      {"ARENA2\\pal.pal", "ARENA2\\PAL.PAL"},
      {"Arena2\\map.pal", "ARENA2\\MAP.PAL"},
      {"arena2\\map.pal", "arena2\\map.pal"},
      {"Arena2\\PAL.PAL", "ARENA2\\PAL.PAL"},
      // deeper than the run holds folders for
      {"A\\B\\C\\D\\E\\f.pal", "a\\b\\c\\d\\e\\F.PAL"},
      {"a/b\\C\\d\\E\\F.PAL", "a\\b\\c\\d\\e\\F.PAL"},
  };
  const size_t count = sizeof cases / sizeof cases[0];
  PLAT_PLACES folders;
  PLAT_PLACE places[count];
  for (size_t i = 0; i < count; ++i) {
    ASSERT_TRUE(plat_place_open(cases[i].name, places[i], &folders)) << cases[i].name;
  }
  for (size_t i = 0; i < count; ++i) {
    SCOPED_TRACE(cases[i].name);
    EXPECT_EQ(std::string(places[i].spelt.c_str()), cases[i].spelt);
    char bytes[32];
    uint64_t size = 0;
    size_t held = 0;
    PLAT_FILE_ID id;
    std::string on_disk = cases[i].spelt;
    std::replace(on_disk.begin(), on_disk.end(), '\\', '/');
    const bool there = std::filesystem::exists(t / on_disk);
    ASSERT_EQ(plat_place_read_small(places[i], bytes, sizeof bytes, size, held, id), there);
    if (there) {
      EXPECT_EQ(std::string(bytes, held), on_disk);
    }
  }
  for (PLAT_PLACE& place : places) plat_place_close(place);
  plat_places_close(folders);
  PLAT_PLACE alone;  // with no folders of a run, the place holds its own
  ASSERT_TRUE(plat_place_open(cases[5].name, alone));
  EXPECT_EQ(std::string(alone.spelt.c_str()), cases[5].spelt);
  plat_place_close(alone);
  EXPECT_EQ(open_fd_count(), handles);
}

// Each lookup sees the directory as it is then: entries this process or
// another makes, renames or removes between two lookups of one run.
TEST(PlatformPaths, EachLookupSeesTheDirectoryAsItIsNow) {
  struct CASE {
    const char* what;
    std::vector<std::string> entries;
    std::function<void(const TEMP_DIR&)> change;
    std::string second;
  };
  const CASE cases[] = {
      {"created", {}, [](const TEMP_DIR& t) { write_whole(t / "A2/Pal.Raw", "x"); }, "A2/Pal.Raw"},
      {"renamed to another case",
       {"Pal.Raw"},
       [](const TEMP_DIR& t) { rename((t / "A2/Pal.Raw").c_str(), (t / "A2/pAL.rAW").c_str()); },
       "A2/pAL.rAW"},
      {"an earlier spelling added",
       {"pAL.rAW"},
       [](const TEMP_DIR& t) { write_whole(t / "A2/Pal.Raw", "x"); },
       "A2/Pal.Raw"},
      {"removed",
       {"Pal.Raw"},
       [](const TEMP_DIR& t) { unlink((t / "A2/Pal.Raw").c_str()); },
       "A2/pal.raw"},
  };
  for (const CASE& c : cases) {
    TEMP_DIR t;
    make_dirs(t / "A2");
    for (const std::string& e : c.entries) write_whole(t / ("A2/" + e), "x");
    CWD_GUARD cwd(t.path());
    resolved("a2\\pal.raw");
    c.change(t);
    EXPECT_EQ(resolved("a2\\pal.raw"), c.second) << c.what;
  }
}
