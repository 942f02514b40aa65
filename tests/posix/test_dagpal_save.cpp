
// The palette record's saves where they lean on POSIX: permission bits,
// links, a read-only file refused also for root, a file size limit and the
// signals that wait for a save.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>
#include <cstring>
#include <filesystem>

#include "child.h"
#include "dagpal.h"
#include "generr.h"
#include "lumentor_reference.h"
#include "place_save.h"

namespace {

class DagpalTest : public ::testing::Test {
 protected:
  TEMP_DIR dir;
  CWD_GUARD cwd{dir.path()};
  DAGPAL_TYPE rec;
};

std::vector<std::string> entries(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir)) {
    names.push_back(e.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

TEST_F(DagpalTest, SaveKeepsPermissionBits) {
  write_whole("p.pal", sample_palette(false, 4));
  chmod("p.pal", 0640);
  ASSERT_EQ(rec.load_palette("p.pal"), 1);
  rec.modify(2);
  ASSERT_EQ(rec.save_palette("p.pal"), 1);
  struct stat st;
  ASSERT_EQ(stat("p.pal", &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(read_whole("p.pal"), reference_adjusted(sample_palette(false, 4), 2));
  EXPECT_EQ(entries("."), std::vector<std::string>{"p.pal"});
}

TEST_F(DagpalTest, SaveThroughLinkRewritesTheFileItNames) {
  write_whole("real.pal", sample_palette(false, 4));
  std::filesystem::create_symlink("real.pal", "link.pal");
  ASSERT_EQ(rec.load_palette("link.pal"), 1);
  rec.modify(2);
  ASSERT_EQ(rec.save_palette("link.pal"), 1);
  EXPECT_TRUE(std::filesystem::is_symlink("link.pal"));
  EXPECT_EQ(read_whole("real.pal"), reference_adjusted(sample_palette(false, 4), 2));
}

// A save that cannot be opened: a read-only file (refused also for root),
// a missing directory, a directory in the file's place. Nothing changes.
TEST_F(DagpalTest, SaveRefusedLeavesEverythingAsItWas) {
  const std::string original = sample_palette(true, 5);
  write_whole("ro.col", original);
  chmod("ro.col", 0444);
  make_dirs("adir");
  ASSERT_EQ(rec.load_palette("ro.col"), 1);
  rec.modify(2);
  for (const char* name : {"ro.col", "nodir\\x.col", "adir"}) {
    err_code = 0;
    EXPECT_EQ(rec.save_palette(name), 0) << name;
    EXPECT_EQ(err_code, 1) << name;
  }
  EXPECT_EQ(read_whole("ro.col"), original);
  EXPECT_EQ(entries("."), (std::vector<std::string>{"adir", "ro.col"}));
  EXPECT_TRUE(entries("adir").empty());
}

// A write cut short (here by a file size limit, as a full disk would) is
// code 3; the original stays whole and no temporary file is left.
TEST_F(DagpalTest, ShortWriteKeepsTheOriginal) {
  const std::string original = sample_palette(true, 6);
  write_whole("short.col", original);
  CHILD_RESULT r = run_child([] {
    signal(SIGXFSZ, SIG_IGN);
    DAGPAL_TYPE one;
    if (!one.load_palette("short.col")) return;
    one.modify(1.5f);
    struct rlimit lim = {500, 500};
    setrlimit(RLIMIT_FSIZE, &lim);
    const int16_t ok = one.save_palette("short.col");
    printf("%d %u", ok, err_code);
    fflush(stdout);
    _exit(0);
  });
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "0 3");
  EXPECT_EQ(read_whole("short.col"), original);
  EXPECT_EQ(entries("."), std::vector<std::string>{"short.col"});
}

// A file-size limit the program meets mid-save, with SIGXFSZ as the system
// leaves it, is a failed write: code 3, the original whole, nothing left, and
// the signal's disposition back as it was once the save is over.
TEST_F(DagpalTest, FileSizeLimitIsAFailedWrite) {
  const std::string original = sample_palette(false, 6);
  write_whole("limit.pal", original);
  const CHILD_RESULT r = run_child([] {
    signal(SIGXFSZ, SIG_DFL);
    DAGPAL_TYPE one;
    if (!one.load_palette("limit.pal")) return;
    one.modify(1.5f);
    struct rlimit lim = {0, 0};
    setrlimit(RLIMIT_FSIZE, &lim);
    const int16_t ok = one.save_palette("limit.pal");
    struct sigaction now;
    sigaction(SIGXFSZ, nullptr, &now);
    printf("%d %u %s", ok, err_code, now.sa_handler == SIG_DFL ? "default" : "changed");
    fflush(stdout);
    _exit(0);
  });
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "0 3 default");
  EXPECT_EQ(read_whole("limit.pal"), original);
  EXPECT_EQ(entries("."), std::vector<std::string>{"limit.pal"});
}

// A signal whose default action ends the program, sent mid-save, ends it
// only once the save is over: the file then holds the new bytes whole and
// no temporary file is left.
TEST_F(DagpalTest, SignalsThatEndTheProgramWaitForTheSave) {
  for (const int sig :
       {SIGUSR1, SIGUSR2, SIGALRM, SIGPIPE, SIGVTALRM, SIGPROF, SIGXCPU, SIGTERM, SIGRTMIN + 1}) {
    SCOPED_TRACE(strsignal(sig));
    const std::string original = sample_palette(false, 3);
    write_whole("sig.pal", original);
    const CHILD_RESULT r = run_child([sig] {
      signal(sig, SIG_DFL);
      DAGPAL_TYPE one;
      if (!one.load_palette("sig.pal")) return;
      one.modify(2.0f);
      PLAT_PLACE place;
      PLAT_SAVE save;
      if (place_save("sig.pal", place, save) != PLAT_SAVE_RESULT::OPEN) return;
      kill(getpid(), sig);
      unsigned char bytes[768];
      for (int i = 0; i < 256; ++i) {
        for (int k = 0; k < 3; ++k) bytes[3 * i + k] = static_cast<unsigned char>(one.colors[i][k]);
      }
      plat_save_write(save, bytes, sizeof bytes);
      plat_save_commit(save);
      _exit(0);  // not reached: the signal ends the program at the save's end
    });
    EXPECT_EQ(r.status, -1);
    EXPECT_EQ(read_whole("sig.pal"), reference_adjusted(original, 2.0f));
    EXPECT_EQ(entries("."), std::vector<std::string>{"sig.pal"});
  }
}

}  // namespace
