// The file queries: whether a file or folder is there through its DOS name,
// a file's or stream's size, and whether a name holds a wildcard.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <string>
#include <utility>

#include "child.h"
#include "env_var.h"
#include "fileutil.h"
#include "generr.h"

namespace {

// A folder's path as the system tells folders apart: Windows keeps the
// working folder in the case the program named it in, and folds case.
std::string as_compared(std::string path) {
#ifdef _WIN32
  for (char& c : path) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
#endif
  return path;
}

}  // namespace

TEST(FileQueries, ExistenceAndSizeThroughDosNames) {
  TEMP_DIR t;
  make_dirs(t / "arena2");
  write_whole(t / "arena2/pal.raw", std::string(768, 'p'));
  write_whole(t / "empty", "");
  ENV_VAR g("DOSDRIVE_G", t.path());
  CWD_GUARD cwd(t.path());
  struct CASE {
    const char* name;
    int16_t exists;
    int32_t size;
  };
  const CASE cases[] = {
      {"ARENA2\\PAL.RAW", 1, 768},
      {"arena2/pal.raw", 1, 768},
      {"G:\\Arena2\\Pal.Raw", 1, 768},
      {"EMPTY", 1, 0},
      {"ARENA2", 0, -1},
      {"ARENA2\\NONE.RAW", 0, -1},
      {"Q:\\ARENA2\\PAL.RAW", 0, -1},
  };
  for (const CASE& c : cases) {
    EXPECT_EQ(fileexists(c.name), c.exists) << c.name;
    EXPECT_EQ(get_filesize(c.name), c.size) << c.name;
  }
}

TEST(FileQueries, StreamSizeKeepsThePosition) {
  EXPECT_EQ(get_filesize(static_cast<FILE*>(nullptr)), -1);
  FILE* f = tmpfile();
  ASSERT_NE(f, nullptr);
  for (int i = 0; i < 50; ++i) fputc(i, f);
  rewind(f);
  char ten[10];
  ASSERT_EQ(fread(ten, 1, 10, f), 10u);
  EXPECT_EQ(get_filesize(f), 50);
  EXPECT_EQ(fgetc(f), 10);
  fclose(f);
}

TEST(FileQueries, IsDirectoryStaysAndIsDirReturns) {
  TEMP_DIR t;
  make_dirs(t / "top/Games");
  make_dirs(t / "top/twelve_chars");
  make_dirs(t / "top/thirteen_char");
  write_whole(t / "top/plain.txt", "x");
  const std::string top = t / "top";
  struct CASE {
    const char* name;
    int16_t found;
    const char* lands;  // where isdirectory leaves the current directory
  };
  const CASE cases[] = {
      {"..", 1, ""},
      {"GAMES", 1, "/Games"},
      {"games  \t", 1, "/Games"},               // trailing blanks and tabs go
      {"twelve_charsXYZ", 1, "/twelve_chars"},  // only the first 12 count
      {"thirteen_char", 0, nullptr},            // exists, but is cut before the test
      {"plain.txt", 0, nullptr},
      {"nothing", 0, nullptr},
  };
  for (const CASE& c : cases) {
    {
      CWD_GUARD cwd(top);
      err_code = 5;
      EXPECT_EQ(isdir(c.name), c.found) << c.name;
      EXPECT_EQ(err_code, 0) << c.name;
      EXPECT_EQ(current_dir(), sys(top)) << c.name;
    }
    CWD_GUARD cwd(top);
    EXPECT_EQ(isdirectory(c.name), c.found) << c.name;
    std::string want = c.lands ? (std::string(c.lands).empty() ? t.path() : top + c.lands) : top;
    EXPECT_EQ(as_compared(current_dir()), as_compared(sys(want))) << c.name;
  }
}

TEST(FileQueries, IsDirRestoresACurrentDirectoryOfAnyLength) {
  TEMP_DIR t;
  std::string deep = t.path();
  for (int i = 0; i < 8; ++i) deep += "/directory_level_with_long_name_" + std::to_string(i);
  make_dirs(deep + "/SUB");
  CWD_GUARD cwd(deep);
  ASSERT_GT(current_dir().size(), 100u);
  EXPECT_EQ(isdir("sub"), 1);
  EXPECT_EQ(current_dir(), sys(deep));
  EXPECT_EQ(isdir(".."), 1);
  EXPECT_EQ(current_dir(), sys(deep));
}

TEST(FileQueries, IsWildcard) {
  const std::pair<const char*, int16_t> cases[] = {
      {"*.COL", 1}, {"PAL?.RAW", 1}, {"DIR\\FILE*", 1}, {"PAL.RAW", 0}, {"", 0}, {nullptr, 0},
  };
  for (const auto& [text, want] : cases)
    EXPECT_EQ(iswildcard(text), want) << (text ? text : "null");
}
