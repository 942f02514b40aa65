// The restore's copy from the CD, where it is the same on every system:
// what it copies, what it refuses to copy, and that no name it is given is
// ever a command that a shell or command interpreter would run.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "cd_copy.h"
#include "child.h"
#include "env_var.h"
#include "lumentor_reference.h"
#include "platform.h"

namespace {

namespace fs = std::filesystem;

using NAMES = std::vector<std::string>;

NAMES listing(const std::string& dir) {
  NAMES names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// Read-only as each system has it: no write bit on POSIX (refused for root
// too), the read-only attribute on Windows.
void make_read_only(const std::string& path) {
  fs::permissions(path, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
}

class CopyCommand : public ::testing::Test {
 protected:
  TEMP_DIR dir;
  CWD_GUARD cwd{dir.path()};
  ENV_VAR drive{"DOSDRIVE_E", dir / "CD"};
  const std::string on_cd = sample_palette(false, 1);  // a CD holds palettes
  const std::string installed = sample_palette(false, 2);

  void SetUp() override {
    make_dirs(dir / "CD/DAGGER/ARENA2");
    make_dirs(dir / "GAME/ARENA2");
    write_whole(dir / "CD/DAGGER/ARENA2/PAL.RAW", on_cd);
    write_whole(dir / "GAME/ARENA2/PAL.RAW", installed);
  }

  int copy(const std::string& source, const std::string& destination) {
    return cd_copy(source.c_str(), destination.c_str());
  }
};

// A copy finds both of its files by their DOS names, in any case, the
// source on a drive, and replaces the destination with the source's bytes,
// nothing left beside it.
TEST_F(CopyCommand, CopiesBetweenDosNames) {
  EXPECT_EQ(copy("e:\\dagger\\arena2\\pal.raw", "GAME\\arena2\\pal.raw"), 0);
  EXPECT_EQ(read_whole(dir / "GAME/ARENA2/PAL.RAW"), on_cd);
  EXPECT_EQ(listing(dir / "GAME/ARENA2"), NAMES{"PAL.RAW"});
}

// Only what a CD of the game holds is copied, a file of a palette's size,
// and only onto a file that may be written. Anything else fails, and the
// destination keeps its bytes with nothing left beside it.
TEST_F(CopyCommand, FailedCopiesLeaveTheDestination) {
  write_whole(dir / "CD/DAGGER/ARENA2/SHORT.RAW", on_cd.substr(0, 100));
  write_whole(dir / "CD/DAGGER/ARENA2/HUGE.RAW", std::string(20000, '\x11'));
  make_dirs(dir / "CD/DAGGER/ARENA2/DIR.RAW");
  make_dirs(dir / "GAME/ARENA2/SUB.RAW");
  write_whole(dir / "GAME/LOCKED.RAW", installed);
  make_read_only(dir / "GAME/LOCKED.RAW");
  const std::pair<std::string, std::string> cases[] = {
      {"e:\\dagger\\arena2\\none.raw", "GAME\\arena2\\pal.raw"},   // no source
      {"f:\\dagger\\arena2\\pal.raw", "GAME\\arena2\\pal.raw"},    // no drive F
      {"e:\\dagger\\arena2\\dir.raw", "GAME\\arena2\\pal.raw"},    // not a file
      {"e:\\dagger\\arena2\\short.raw", "GAME\\arena2\\pal.raw"},  // not a palette's size
      {"e:\\dagger\\arena2\\huge.raw", "GAME\\arena2\\pal.raw"},
      {"e:\\dagger\\arena2\\pal.raw", "GAME\\locked.raw"},       // read-only
      {"e:\\dagger\\arena2\\pal.raw", "GAME\\arena2\\sub.raw"},  // a directory
      {"e:\\dagger\\arena2\\pal.raw", "GAME\\nodir\\pal.raw"},   // no directory
  };
  for (const auto& [from, to] : cases) EXPECT_NE(copy(from, to), 0) << from << " " << to;
  EXPECT_EQ(read_whole(dir / "GAME/ARENA2/PAL.RAW"), installed);
  EXPECT_EQ(read_whole(dir / "GAME/LOCKED.RAW"), installed);
  EXPECT_EQ(listing(dir / "GAME/ARENA2"), (NAMES{"PAL.RAW", "SUB.RAW"}));
  EXPECT_EQ(listing(dir / "GAME"), (NAMES{"ARENA2", "LOCKED.RAW"}));
}

// No shell or command interpreter is started: what one would make of a name
// ("&", "|", ";", back quotes, $(...)) starts nothing, and such a name is a
// drive or file that is not there.
TEST_F(CopyCommand, NamesAreNeverCommands) {
  const char* sources[] = {
      "",
      "&:\\dagger\\arena2\\pal.raw",
      "|:\\dagger\\arena2\\pal.raw",
      ";:\\dagger\\arena2\\pal.raw",
      "e:\\dagger\\arena2\\pal.raw&echo made",
      "e:\\dagger\\arena2\\pal.raw; touch made2",
      "e:\\dagger\\arena2\\pal.raw | echo x > made2",
      "`touch made`",
      "$(touch made)",
      "e:`touch made`",
      "e:$(touch made)",
  };
  for (const char* c : sources) EXPECT_NE(copy(c, "made"), 0) << c;
  EXPECT_EQ(listing(dir.path()), (NAMES{"CD", "GAME"}));
  EXPECT_EQ(read_whole(dir / "CD/DAGGER/ARENA2/PAL.RAW"), on_cd);
}

}  // namespace
