// The directory searches where POSIX has entries of its own, links and
// folders without a write bit (read-only, attribute 0x11: no plain
// directory), and the disk check. The searches themselves are the same on
// both systems (common/test_fileutil_search).
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "child.h"
#include "fileutil.h"
#include "platform.h"

TEST(SearchDir, NoLinkNorReadOnlyFolder) {
  TEMP_DIR t;
  make_dirs(t / "Games");
  make_dirs(t / "locked");
  chmod((t / "locked").c_str(), 0555);
  ASSERT_EQ(symlink("Games", (t / "link").c_str()), 0);
  CWD_GUARD cwd(t.path());
  EXPECT_EQ(search_dir("GAMES"), 1);
  EXPECT_EQ(search_dir("locked"), 0);
  EXPECT_EQ(search_dir("link"), 0);
}

// Links up the tree, to itself and out of it, and a read-only folder: none
// is walked, so the walk ends and finds nothing through them.
TEST(SearchDirfile, NoLinkNorReadOnlyFolderIsWalked) {
  TEMP_DIR t;
  make_dirs(t / "start/a/b/c");
  make_dirs(t / "start/a/d");
  make_dirs(t / "start/e");
  make_dirs(t / "start/locked");
  write_whole(t / "start/locked/WANTED.TXT", "x");
  chmod((t / "start/locked").c_str(), 0555);
  make_dirs(t / "outside");
  write_whole(t / "outside/WANTED.TXT", "x");
  ASSERT_EQ(symlink("..", (t / "start/a/up").c_str()), 0);
  ASSERT_EQ(symlink("../..", (t / "start/a/b/c/top").c_str()), 0);
  ASSERT_EQ(symlink(".", (t / "start/e/self").c_str()), 0);
  ASSERT_EQ(symlink((t / "outside").c_str(), (t / "start/e/out").c_str()), 0);
  CWD_GUARD cwd(t / "start");
  int16_t counter = 10;
  EXPECT_EQ(search_dirfile("WANTED.TXT", counter), 0);
  EXPECT_EQ(counter, 15);  // a, a/b, a/b/c, a/d, e
  EXPECT_EQ(current_dir(), t / "start");
}

TEST(CheckDisk, MappedDriveIsReadyAndStaysCurrent) {
  TEMP_DIR t;
  make_dirs(t / "cd/DAGGER");
  make_dirs(t / "here");
  setenv("DOSDRIVE_E", (t / "cd").c_str(), 1);
  CWD_GUARD cwd(t / "here");
  PLAT_CWD saved;
  ASSERT_TRUE(plat_cwd_save(&saved));
  EXPECT_EQ(check_disk(4), 1);
  EXPECT_EQ(plat_getdisk(), 4);
  EXPECT_EQ(current_dir(), t / "cd");
  plat_cwd_restore(&saved);
  plat_cwd_release(&saved);
  unsetenv("DOSDRIVE_E");
}

TEST(CheckDisk, DriveThatIsNotReadyChangesNothing) {
  TEMP_DIR t;
  make_dirs(t / "here");
  make_dirs(t / "unreadable");
  chmod((t / "unreadable").c_str(), 0100);  // can be entered, not listed
  setenv("DOSDRIVE_M", (t / "gone").c_str(), 1);
  setenv("DOSDRIVE_U", (t / "unreadable").c_str(), 1);
  unsetenv("DOSDRIVE_Q");
  CWD_GUARD cwd(t / "here");
  const int16_t drive = plat_getdisk();
  const int16_t cases[] = {16, 12, -1, 26};  // no mapping, a missing directory, no letter
  for (int16_t d : cases) {
    EXPECT_EQ(check_disk(d), 0) << d;
    EXPECT_EQ(plat_getdisk(), drive) << d;
    EXPECT_EQ(current_dir(), t / "here") << d;
  }
  if (geteuid() != 0) {  // root lists any directory
    EXPECT_EQ(check_disk(20), 0);
    EXPECT_EQ(plat_getdisk(), drive);
    EXPECT_EQ(current_dir(), t / "here");
  }
  unsetenv("DOSDRIVE_M");
  unsetenv("DOSDRIVE_U");
}
