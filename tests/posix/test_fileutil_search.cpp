// Directory searches on trees built in a temporary directory, and the disk
// check.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "child.h"
#include "fileutil.h"
#include "platform.h"

// Each test builds its own tree, makes it the current directory and then runs DOS-style searches,
// whose patterns are resolved from there. The plain searches are judged by their 0 or 1 result
// alone. The recursive search and the disk check can also move the process, so their tests compare
// the current directory afterwards too. The CWD_GUARD is declared after the TEMP_DIR, so C++
// destroys it before the tree's owner.
TEST(SearchFile, FindsOrdinaryFilesOnly) {
  TEMP_DIR t;
  make_dirs(t / "only_dirs/a");
  make_dirs(t / "only_dirs/b");
  make_dirs(t / "mixed/Arena2");
  write_whole(t / "mixed/Arena2/Pal.Col", "x");
  write_whole(t / "mixed/.hidden.txt", "x");
  write_whole(t / "mixed/readonly.txt", "x");
  // Mode 0444 takes away write permission; a read-only file must still be found, unlike a
  // read-only directory in the directory search below.
  chmod((t / "mixed/readonly.txt").c_str(), 0444);
  {
    CWD_GUARD cwd(t / "only_dirs");
    EXPECT_EQ(search_file("*.*"), 0);
  }
  CWD_GUARD cwd(t / "mixed");
  EXPECT_EQ(search_file("READONLY.TXT"), 1);
  // Case is ignored in the folder part as well as the file part, and both separators work: this
  // pattern and the next each reach Arena2/Pal.Col.
  EXPECT_EQ(search_file("ARENA2\\*.COL"), 1);
  EXPECT_EQ(search_file("arena2/pal.*"), 1);
  EXPECT_EQ(search_file("ARENA2"), 0);          // a directory is not a file
  EXPECT_EQ(search_file(".hidden.txt"), 0);     // nor is a hidden one found
  EXPECT_EQ(search_file("NOWHERE\\*.*"), 0);
}

TEST(SearchDir, FindsPlainDirectoriesOnly) {
  TEMP_DIR t;
  make_dirs(t / "Games");
  make_dirs(t / ".hidden");
  make_dirs(t / "locked");
  // 0x11 is the DOS directory bit 0x10 plus the read-only bit 0x01, so this entry does not count
  // as a plain directory and its search gives 0.
  chmod((t / "locked").c_str(), 0555);  // read-only: attribute 0x11
  write_whole(t / "file.txt", "x");
  // The target is relative to the link's own folder, so it does lead to Games; the 0 expected for
  // it shows that a link to a directory is not taken for one.
  ASSERT_EQ(symlink("Games", (t / "link").c_str()), 0);
  CWD_GUARD cwd(t.path());
  EXPECT_EQ(search_dir("*.TXT"), 0);
  EXPECT_EQ(search_dir("."), 1);
  EXPECT_EQ(search_dir("GAMES"), 1);
  EXPECT_EQ(search_dir("G*"), 1);
  EXPECT_EQ(search_dir(".hidden"), 0);
  EXPECT_EQ(search_dir("locked"), 0);
  EXPECT_EQ(search_dir("link"), 0);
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
  // Success leaves the process where the file was found, so a caller that needs its starting
  // directory must go back by itself. The counter of 2 stands for A and A/B.
  EXPECT_EQ(current_dir(), t / "start/A/B");
}

TEST(SearchDirfile, NotFoundCountsEveryPlainDirectoryAndComesBack) {
  TEMP_DIR t;
  make_dirs(t / "start/a/b/c");
  make_dirs(t / "start/a/d");
  make_dirs(t / "start/e");
  make_dirs(t / "start/.hidden");
  make_dirs(t / "start/locked");
  write_whole(t / "start/WANTED.TXT", "x");  // the start is never tested itself
  write_whole(t / "start/.hidden/WANTED.TXT", "x");
  write_whole(t / "start/locked/WANTED.TXT", "x");
  chmod((t / "start/locked").c_str(), 0555);
  make_dirs(t / "outside");
  write_whole(t / "outside/WANTED.TXT", "x");
  // Links up the tree, to itself and out of it: none is walked, so the walk
  // ends and finds nothing through them.
  ASSERT_EQ(symlink("..", (t / "start/a/up").c_str()), 0);
  ASSERT_EQ(symlink("../..", (t / "start/a/b/c/top").c_str()), 0);
  ASSERT_EQ(symlink(".", (t / "start/e/self").c_str()), 0);
  ASSERT_EQ(symlink((t / "outside").c_str(), (t / "start/e/out").c_str()), 0);
  CWD_GUARD cwd(t / "start");
  // A start other than 0 shows that the search adds to the caller's counter and does not reset it:
  // 10 plus five directories gives 15.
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
  // A successful check moves both the current drive and directory, so the old place is saved first
  // and put back before the mapping is removed.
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
  // An inherited mapping for Q would spoil the case of drive 16, which must have none.
  unsetenv("DOSDRIVE_Q");
  CWD_GUARD cwd(t / "here");
  const int16_t drive = plat_getdisk();
  // Drives count from A as 0, so 16 is Q, 12 is M, and -1 and 26 fall just outside A to Z.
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
