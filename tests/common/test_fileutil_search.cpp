// Directory searches on trees built in a temporary directory, alike on both
// systems: hidden and read-only files as each system marks them (a leading
// dot and no write bit on POSIX, the attributes on Windows). Links and
// read-only folders are POSIX's own (posix/test_fileutil_search_posix).
#ifdef _WIN32
#include <windows.h>
#else
#include <sys/stat.h>
#endif

#include <gtest/gtest.h>

#include <string>

#include "child.h"
#include "fileutil.h"

namespace {

// A name that begins with "." is hidden on POSIX; Windows has an attribute.
void make_hidden(const std::string& path) {
#ifdef _WIN32
  SetFileAttributesA(sys(path).c_str(),
                     GetFileAttributesA(sys(path).c_str()) | FILE_ATTRIBUTE_HIDDEN);
#else
  (void)path;
#endif
}

void make_read_only(const std::string& path) {
#ifdef _WIN32
  SetFileAttributesA(sys(path).c_str(),
                     GetFileAttributesA(sys(path).c_str()) | FILE_ATTRIBUTE_READONLY);
#else
  struct stat st;
  if (stat(path.c_str(), &st) == 0) chmod(path.c_str(), st.st_mode & 0555);
#endif
}

}  // namespace

TEST(SearchFile, FindsOrdinaryFilesOnly) {
  TEMP_DIR t;
  make_dirs(t / "only_dirs/a");
  make_dirs(t / "only_dirs/b");
  make_dirs(t / "mixed/Arena2");
  write_whole(t / "mixed/Arena2/Pal.Col", "x");
  write_whole(t / "mixed/.hidden.txt", "x");
  make_hidden(t / "mixed/.hidden.txt");
  write_whole(t / "mixed/readonly.txt", "x");
  make_read_only(t / "mixed/readonly.txt");
  {
    CWD_GUARD cwd(t / "only_dirs");
    EXPECT_EQ(search_file("*.*"), 0);
  }
  CWD_GUARD cwd(t / "mixed");
  EXPECT_EQ(search_file("READONLY.TXT"), 1);
  EXPECT_EQ(search_file("ARENA2\\*.COL"), 1);
  EXPECT_EQ(search_file("arena2/pal.*"), 1);
  EXPECT_EQ(search_file("ARENA2"), 0);       // a directory is not a file
  EXPECT_EQ(search_file(".hidden.txt"), 0);  // nor is a hidden one found
  EXPECT_EQ(search_file("NOWHERE\\*.*"), 0);
}

TEST(SearchDir, FindsPlainDirectoriesOnly) {
  TEMP_DIR t;
  make_dirs(t / "Games");
  make_dirs(t / ".hidden");
  make_hidden(t / ".hidden");
  write_whole(t / "file.txt", "x");
  CWD_GUARD cwd(t.path());
  EXPECT_EQ(search_dir("*.TXT"), 0);
  EXPECT_EQ(search_dir("."), 1);
  EXPECT_EQ(search_dir("GAMES"), 1);
  EXPECT_EQ(search_dir("G*"), 1);
  EXPECT_EQ(search_dir(".hidden"), 0);
}

TEST(SearchDirfile, FindsDepthFirstAndLeavesTheFindingDirectory) {
  TEMP_DIR t;
  make_dirs(t / "start/A/B");
  write_whole(t / "start/A/B/File.Txt", "x");
  write_whole(t / "start/ONLY.TXT", "x");
  CWD_GUARD cwd(t / "start");
  int16_t counter = 0;
  EXPECT_EQ(search_dirfile("FILE.TXT", counter), 1);
  EXPECT_EQ(counter, 2);
  EXPECT_EQ(current_dir(), sys(t / "start/A/B"));
}

TEST(SearchDirfile, NotFoundCountsEveryPlainDirectoryAndComesBack) {
  TEMP_DIR t;
  make_dirs(t / "start/a/b/c");
  make_dirs(t / "start/a/d");
  make_dirs(t / "start/e");
  make_dirs(t / "start/.hidden");
  write_whole(t / "start/WANTED.TXT", "x");  // the start is never tested itself
  write_whole(t / "start/.hidden/WANTED.TXT", "x");
  make_hidden(t / "start/.hidden");
  CWD_GUARD cwd(t / "start");
  int16_t counter = 10;
  EXPECT_EQ(search_dirfile("WANTED.TXT", counter), 0);
  EXPECT_EQ(counter, 15);  // a, a/b, a/b/c, a/d, e
  EXPECT_EQ(current_dir(), sys(t / "start"));
}
