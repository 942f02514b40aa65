// The tool's part of the platform layer on its own, where it leans on
// POSIX: the copy command's modes, and a save under an interrupt.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>

#include "child.h"
#include "platform.h"

namespace {

// A CD holds palettes: the copy takes nothing else.
const std::string CD_PALETTE(768, '\x21');

class CopyTest : public ::testing::Test {
 protected:
  TEMP_DIR dir;
  CWD_GUARD cwd{dir.path()};

  void SetUp() override {
    make_dirs("CD/DAGGER/ARENA2");
    make_dirs("GAME/ARENA2");
    write_whole("CD/DAGGER/ARENA2/PAL.RAW", CD_PALETTE);
    write_whole("GAME/ARENA2/PAL.RAW", "installed");
    setenv("DOSDRIVE_E", (dir.path() + "/CD").c_str(), 1);
  }
  void TearDown() override { unsetenv("DOSDRIVE_E"); }
};

// The copy itself is the same on both systems (common/test_copycmd); a
// replaced file keeps its permission bits.
TEST_F(CopyTest, ReplacedDestinationKeepsItsMode) {
  chmod("GAME/ARENA2/PAL.RAW", 0604);
  EXPECT_EQ(plat_system("copy e:\\dagger\\arena2\\pal.raw GAME\\arena2\\pal.raw /Y > NUL"), 0);
  EXPECT_EQ(read_whole("GAME/ARENA2/PAL.RAW"), CD_PALETTE);
  struct stat st;
  ASSERT_EQ(stat("GAME/ARENA2/PAL.RAW", &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0604u);
}

TEST_F(CopyTest, NewDestinationGetsTheUsualMode) {
  const mode_t mask = umask(022);
  EXPECT_EQ(plat_system("copy E:\\DAGGER\\ARENA2\\PAL.RAW GAME\\ARENA2\\NEW.RAW /Y > NUL"), 0);
  umask(mask);
  struct stat st;
  ASSERT_EQ(stat("GAME/ARENA2/NEW.RAW", &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0644u);
}

// An interrupt that comes during a save waits for its end: the file is then
// the whole new one, or the original, and no temporary file is left.
TEST(SaveUnderInterrupt, TakesEffectOnlyOnceTheSaveIsDone) {
  for (const bool commit : {true, false}) {
    TEMP_DIR t;
    write_whole(t / "PAL.PAL", "old");
    const CHILD_RESULT r = run_child([&] {
      PLAT_SAVE save;
      if (plat_save_open((t / "pal.pal").c_str(), save) != PLAT_SAVE_RESULT::OPEN) _exit(2);
      raise(SIGINT);
      plat_save_write(save, "new", 3);
      if (commit) {
        plat_save_commit(save);
      } else {
        plat_save_discard(save);
      }
      _exit(3);  // not reached: the interrupt ends the child first
    });
    EXPECT_EQ(r.status, -1) << "the interrupt did not end the child";
    EXPECT_EQ(read_whole(t / "PAL.PAL"), commit ? "new" : "old");
    size_t entries = 0;
    for (const auto& e : std::filesystem::directory_iterator(t.path())) {
      (void)e;
      ++entries;
    }
    EXPECT_EQ(entries, 1u) << "a temporary file was left";
  }
}

}  // namespace
