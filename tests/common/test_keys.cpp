// Keys read off a pipe, alike on both systems: each byte is a key, an Esc
// byte included, and the end of input answers Q; what was written before the
// wait reaches a piped reader while the key is still awaited.
#include <gtest/gtest.h>
#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#else
#include <unistd.h>
#endif

#include <cstdio>
#include <cstdlib>
#include <string>

#include "child.h"
#include "held_run.h"
#include "lumentor_reference.h"
#include "platform.h"
#ifdef _WIN32
#include "win32_support.h"  // LUMENTOR_BIN is tool_path()
#endif

namespace {

// Standard input becomes a pipe that holds bytes and then ends.
bool input_from(const std::string& bytes) {
  int in[2];
#ifdef _WIN32
  if (_pipe(in, 4096, _O_BINARY) != 0) return false;
  const bool written = _write(in[1], bytes.data(), static_cast<unsigned>(bytes.size())) ==
                       static_cast<int>(bytes.size());
  _close(in[1]);
  return written && _dup2(in[0], 0) == 0;
#else
  if (pipe(in) != 0) return false;
  const bool written =
      write(in[1], bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
  close(in[1]);
  return written && dup2(in[0], 0) == 0;
#endif
}

TEST(KeysOffTerminal, BytesThenEndOfInput) {
  const CHILD_RESULT r = run_child([] {
    if (!input_from("y\x1b[A")) _exit(1);
    std::string got;
    for (int i = 0; i < 6; ++i) got += std::to_string(plat_getch()) + " ";
    printf("%s", got.c_str());
    fflush(stdout);
    _exit(0);
  });
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "121 27 91 65 81 81 ");
}

// The tool's first prompt, on a pipe (fully buffered), is there to read
// while the run waits for its key.
TEST(KeysOffTerminal, OutputFlushedBeforeTheWait) {
  TEMP_DIR tmp;
  const std::string game = tmp / "game";
  make_game(game);
  HELD_RUN run(LUMENTOR_BIN, game, {"/p", "2"});
  EXPECT_TRUE(run.wait_for("by 2.000000x (Y/N/A/Q)?\n")) << run.output();
  EXPECT_NE(run.finish("q"), -1);
  EXPECT_NE(run.output().find("Aborting..."), std::string::npos) << run.output();
}

}  // namespace
