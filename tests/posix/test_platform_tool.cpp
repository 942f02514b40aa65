// The tool's part of the platform layer on its own, where it leans on
// POSIX: the copy command's modes, the spelling rule on a CD's names, lines
// read off a pipe and a terminal, and a save under an interrupt.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>

#include "cd_copy.h"
#include "child.h"
#include "place_save.h"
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
  EXPECT_EQ(cd_copy("e:\\dagger\\arena2\\pal.raw", "GAME\\arena2\\pal.raw"), 0);
  EXPECT_EQ(read_whole("GAME/ARENA2/PAL.RAW"), CD_PALETTE);
  struct stat st;
  ASSERT_EQ(stat("GAME/ARENA2/PAL.RAW", &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0604u);
}

TEST_F(CopyTest, NewDestinationGetsTheUsualMode) {
  const mode_t mask = umask(022);
  EXPECT_EQ(cd_copy("E:\\DAGGER\\ARENA2\\PAL.RAW", "GAME\\ARENA2\\NEW.RAW"), 0);
  umask(mask);
  struct stat st;
  ASSERT_EQ(stat("GAME/ARENA2/NEW.RAW", &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0644u);
}

// One CD read through for several names: each is found by the spelling rule
// in the folders held on the way (as spelt, else upper case, else the first
// match in byte order), and a folder held for one spelling never serves
// another that the rule takes elsewhere.
TEST_F(CopyTest, CdNamesFollowTheSpellingRuleAtEachFolder) {
  make_dirs("CD/DAGGER/arena2");
  make_dirs("CD/Data");
  const std::string lower(768, '\x22'), mixed(776, '\x23');
  write_whole("CD/DAGGER/arena2/PAL.RAW", lower);
  write_whole("CD/Data/Dagger.Col", mixed);
  const struct {
    const char* name;
    std::string bytes;
  } reads[] = {
      {"e:\\dagger\\arena2\\pal.raw", lower},       // arena2 as spelt
      {"e:\\dagger\\ARENA2\\pal.raw", CD_PALETTE},  // ARENA2 as spelt
      {"e:\\dagger\\Arena2\\pal.raw", CD_PALETTE},  // its upper case
      {"e:\\dagger\\arena2\\pal.raw", lower},
      {"E:\\DATA\\DAGGER.COL", mixed},                // the listing's match
      {"e:\\dagger\\..\\data\\.\\dagger.col", mixed},
      {"e:\\..\\..\\dagger\\ARENA2\\PAL.RAW", CD_PALETTE},
      {"e:\\dagger\\arena2\\pal.raw", lower},
  };
  PLAT_CD cd;
  ASSERT_TRUE(plat_cd_open('e', cd));
  for (const auto& r : reads) {
    char bytes[800];
    size_t size = 0;
    EXPECT_TRUE(plat_cd_read(cd, r.name, bytes, sizeof bytes, size)) << r.name;
    EXPECT_EQ(std::string(bytes, size), r.bytes) << r.name;
  }
  char bytes[800];
  size_t size = 0;
  EXPECT_FALSE(plat_cd_read(cd, "f:\\dagger\\arena2\\pal.raw", bytes, sizeof bytes, size));
  EXPECT_FALSE(plat_cd_read(cd, "e:\\dagger\\arena2", bytes, sizeof bytes, size));
  EXPECT_FALSE(plat_cd_read(cd, "e:\\", bytes, sizeof bytes, size));
  plat_cd_close(cd);
  EXPECT_FALSE(plat_cd_read(cd, "e:\\dagger\\arena2\\pal.raw", bytes, sizeof bytes, size));
}

// Each line read, as "[text]" and its kind (0 text, 1 Esc, 2 the end), as
// the child wrote it after the echo, if any.
std::string lines_read(int count, size_t capacity) {
  std::string got;
  for (int i = 0; i < count; ++i) {
    char line[64];
    const PLAT_LINE kind = plat_read_line(line, capacity);
    got += "[" + std::string(line) + "]" + std::to_string(static_cast<int>(kind)) + " ";
  }
  return got;
}

// Off a terminal a line ends at a line feed, a CR dropped; an Esc byte is
// Esc; a last line without its line feed counts, then the end; a line too
// long loses what does not fit, whole characters at a time; nothing echoed.
TEST(LinesOffTerminal, BytesUpToEachLineFeed) {
  const CHILD_RESULT r = run_child([] {
    int in[2];
    if (pipe(in) != 0) _exit(1);
    const std::string typed = "  one\r\nJ\xC3\xB6rg\n\x1b" "abcdefghij\nabc\xC3\xB6\nlast";
    if (write(in[1], typed.data(), typed.size()) != static_cast<ssize_t>(typed.size())) _exit(1);
    close(in[1]);
    dup2(in[0], STDIN_FILENO);
    std::string got = lines_read(3, 64);
    got += lines_read(2, 5);
    got += lines_read(2, 64);
    printf("%s", got.c_str());
    fflush(stdout);
    _exit(0);
  });
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "[  one]0 [J\xC3\xB6rg]0 []1 [abcd]0 [abc]0 [last]0 []2 ");
}

// On a terminal the keys are echoed as typed, Backspace (DEL) taking back a
// whole character, beyond ASCII too; Enter ends the line, a lone Esc the
// question.
TEST(LinesOnTerminal, EchoedAndEdited) {
  const int master = posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  ASSERT_EQ(grantpt(master), 0);
  ASSERT_EQ(unlockpt(master), 0);
  const int slave = open(ptsname(master), O_RDWR | O_NOCTTY);
  ASSERT_GE(slave, 0);
  // Typed ahead, so not cooked by the terminal's own line editing meanwhile.
  struct termios raw;
  ASSERT_EQ(tcgetattr(slave, &raw), 0);
  raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
  ASSERT_EQ(tcsetattr(slave, TCSANOW, &raw), 0);
  const std::string typed = "1.4\x7f" "3\rx\xC3\xB6\x7f\ry\x1b";
  ASSERT_EQ(write(master, typed.data(), typed.size()), static_cast<ssize_t>(typed.size()));
  const CHILD_RESULT r = run_child([slave] {
    dup2(slave, STDIN_FILENO);
    const std::string got = lines_read(3, 64);
    printf("%s", got.c_str());
    fflush(stdout);
    _exit(0);
  });
  close(slave);
  close(master);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "1.4\b \b3\nx\xC3\xB6\b \b\ny[1.3]0 [x]0 [y]1 ");
}

// An interrupt that comes during a save waits for its end: the file is then
// the whole new one, or the original, and no temporary file is left.
TEST(SaveUnderInterrupt, TakesEffectOnlyOnceTheSaveIsDone) {
  for (const bool commit : {true, false}) {
    TEMP_DIR t;
    write_whole(t / "PAL.PAL", "old");
    const CHILD_RESULT r = run_child([&] {
      PLAT_PLACE place;
      PLAT_SAVE save;
      if (place_save((t / "pal.pal").c_str(), place, save) != PLAT_SAVE_RESULT::OPEN) _exit(2);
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
