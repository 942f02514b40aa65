// Failures where Windows fails: every call of the Windows layer's table
// during a palette save (the restore copy's: common/test_restore_faults),
// failed in turn (the 1st, then
// the 2nd, and so on until a run goes through untouched), once failing one
// call and once failing every call from that one on. After every run the
// palette is the old file or the whole new one, and nothing is left beside
// it.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <string>

#include "child.h"
#include "dagpal.h"
#include "fault_loop.h"
#include "faults.h"
#include "generr.h"
#include "lumentor_reference.h"
#include "place_save.h"
#include "platform.h"
#include "win32_support.h"

namespace {

struct CASE {
  const char* operation;
  FAULT_SET kinds;
  bool strict;  // every fault of these kinds fails the operation
};

class Win32Faults : public ::testing::Test {
 protected:
  TEMP_DIR game;
  TEMP_DIR cd;
  CWD_GUARD cwd{game.path()};
  ENV_GUARD drive{"DOSDRIVE_D", cd.path()};
  const std::string original = sample_palette(true, 3);
  const std::string target = game / "ARENA2/PAL.PAL";

  void SetUp() override {
    make_dirs(game / "ARENA2");
    write_whole(target, original);
    make_dirs(cd / "dagger/arena2");
  }

  template <class OPERATION>
  SAVE_RUN save_run(FAULT_SET kinds, long n, FAULT_MODE mode, OPERATION operation) {
    return ::save_run(game / "ARENA2", "PAL.PAL", original, kinds, n, mode, operation);
  }
};

TEST_F(Win32Faults, SavePaletteLeavesTheOriginalOrTheWholeNewFile) {
  ASSERT_EQ(pal.load_palette("ARENA2\\PAL.PAL"), 1);
  pal.modify(1.5f);
  ASSERT_EQ(pal.save_palette("ARENA2\\EXPECTED.COL"), 1);
  const std::string modified = read_whole(game / "ARENA2/EXPECTED.COL");
  DeleteFileW(wide(game / "ARENA2/EXPECTED.COL").c_str());
  ASSERT_EQ(modified.size(), original.size());
  const CASE cases[] = {
      {"save_palette writes", fault_set({FC_WRITE_FILE, FC_FLUSH_FILE, FC_MOVE_FILE}), true},
      {"save_palette every call", fault_set_except({}), false},
  };
  for (const CASE& c : cases) {
    for (FAULT_MODE mode : MODES) {
      fault_loop(c.operation, mode, [&](long n) {
        // Loaded afresh each time: the record stands for the file it saved.
        write_whole(target, original);
        EXPECT_EQ(pal.load_palette("ARENA2\\PAL.PAL"), 1);
        pal.modify(1.5f);
        const SAVE_RUN r =
            save_run(c.kinds, n, mode, [] { return pal.save_palette("ARENA2\\PAL.PAL"); });
        return RUN{r.injected, save_held(r, modified, original, c.strict)};
      });
    }
  }
}

// A save larger than a pipe's buffer, handed over in pieces as the
// preview's PNG writer hands them: it is whole, or it fails with the
// original intact, and a failed write is never taken for success.
TEST_F(Win32Faults, ALargeSaveIsWholeOrFails) {
  std::string big(200000, '\0');
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 31 + 7);
  const CASE cases[] = {
      {"large save writes", fault_set({FC_WRITE_FILE, FC_FLUSH_FILE, FC_MOVE_FILE}), true},
      {"large save every call", fault_set_except({}), false},
  };
  const auto large_save = [&] {
    PLAT_PLACE place;
    PLAT_SAVE save;
    if (place_save("ARENA2\\PAL.PAL", place, save) != PLAT_SAVE_RESULT::OPEN) {
      plat_place_close(place);
      return 0;
    }
    for (size_t at = 0; at < big.size(); at += 4096) {
      plat_save_write(save, big.data() + at, std::min<size_t>(4096, big.size() - at));
    }
    const bool saved = plat_save_commit(save);
    plat_place_close(place);
    return saved ? 1 : 0;
  };
  for (const CASE& c : cases) {
    for (FAULT_MODE mode : MODES) {
      fault_loop(c.operation, mode, [&](long n) {
        const SAVE_RUN r = save_run(c.kinds, n, mode, large_save);
        bool held = r.clean;
        if (r.result == 1) {
          held = check(r.now == big, "a save that succeeded") && held;
          held = check(!(c.strict && r.injected > 0), "a failed write taken for success") && held;
        } else {
          held = check(r.now == original, "the original changed") && held;
        }
        return RUN{r.injected, held};
      });
    }
  }
}

}  // namespace
