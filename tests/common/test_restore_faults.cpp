// The restore's copy under failures where each system fails: every call of
// the system's table during the copy, failed in turn (the 1st, then the
// 2nd, and so on until a run goes through untouched), once failing one call
// and once failing every call from that one on. After every run the game's
// file is the original or the whole copy, the CD's is as it was, nothing is
// left beside it, and a failed read or write is never taken for success.
#include <gtest/gtest.h>

#include <string>

#include "cd_copy.h"
#include "child.h"
#include "env_var.h"
#include "fault_loop.h"
#include "faults.h"
#include "lumentor_reference.h"
#include "platform.h"

namespace {

class RestoreFaults : public ::testing::Test {
 protected:
  TEMP_DIR game;
  TEMP_DIR cd;
  CWD_GUARD cwd{game.path()};
  ENV_VAR drive{"DOSDRIVE_D", cd.path()};
  const std::string original = sample_palette(true, 3);
  const std::string source = sample_palette(true, 5);  // of the COL size, not the installed one

  void SetUp() override {
    make_dirs(game / "ARENA2");
    make_dirs(cd / "dagger/arena2");
    write_whole(cd / "dagger/arena2/PAL.PAL", source);
  }
};

TEST_F(RestoreFaults, RestoreCopyLeavesTheOriginalOrTheWholeCopy) {
  const char* from = "D:\\dagger\\arena2\\PAL.PAL";
  struct CASE {
    const char* operation;
    FAULT_SET kinds;
    bool strict;  // every fault of these kinds fails the copy
  };
  // A failed close, of the source (its bytes all read) or of the CD's
  // folder, may cost the copy nothing: it is among every call alone.
  const CASE cases[] = {
      {"restore copy reads and writes", copy_io_kinds(), true},
      {"restore copy every call", fault_set_except({}), false},
  };
  for (const CASE& c : cases) {
    for (FAULT_MODE mode : MODES) {
      fault_loop(c.operation, mode, [&](long n) {
        const SAVE_RUN r = save_run(game / "ARENA2", "PAL.PAL", original, c.kinds, n, mode,
                                    [&] { return cd_copy(from, "ARENA2\\PAL.PAL"); });
        bool held = r.clean &&
                    check(read_whole(cd / "dagger/arena2/PAL.PAL") == source, "source changed") &&
                    check(r.injected > 0 || r.result == 0, "the copy without a fault failed");
        if (r.result == 0) {
          held = check(r.now == source, "a copy that succeeded") && held;
          held = check(!(c.strict && r.injected > 0), "a failed copy taken for success") && held;
        } else {
          held = check(r.now == original, "the original changed") && held;
        }
        return RUN{r.injected, held};
      });
    }
  }
}

}  // namespace
