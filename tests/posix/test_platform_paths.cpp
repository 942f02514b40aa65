// The file layer of the platform where POSIX has its own: DOS names on a
// file system that tells cases apart, attributes derived from permission
// bits and links, text mode, and C: and the other drives as folders. What
// is the same on both systems is in common/test_dosnames.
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

  // The search that leaves the entry's time unread answers as the full one.
  const std::vector<std::pair<const char*, uint8_t>> asked = {
      {"FILE.TXT", 0},          {"dir", 0},          {"DIR", PLAT_FA_DIREC},
      {"linkdir", 0},           {".hidden", 0},      {".hidden", PLAT_FA_HIDDEN},
      {"none", PLAT_FA_DIREC},  {"missing\\x", 0}, {"rodir\\*.*", PLAT_FA_DIREC},
      {"*.*", PLAT_FA_DIREC},   {"file.txt\\*.*", 0}};
  for (const auto& [pattern, set] : asked) {
    const int16_t want = plat_findfirst(pattern, &b, set);
    plat_findclose(&b);
    EXPECT_EQ(plat_find_any(pattern, set), want) << pattern << " " << int{set};
  }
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
