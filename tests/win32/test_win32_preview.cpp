// The preview of lumentor.exe where Windows has its own: names beyond ASCII
// on the command line and in redirected output. What a preview does alike
// on both systems is tested on both (common/test_preview_e2e,
// common/test_preview_pictures).
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "child.h"
#include "lumentor_reference.h"
#include "preview_reference.h"
#include "win32_support.h"  // LUMENTOR_BIN is tool_path()
#include "preview_game.h"    // after LUMENTOR_BIN

namespace {

using Win32Preview = PreviewTest;

// A picture named beyond ASCII on the command line (a Greek letter no ANSI
// code page of the West spells): written where it was named, the same bytes
// as a picture named in ASCII.
TEST_F(Win32Preview, APictureNamedBeyondAscii) {
  const std::string folder = tmp / "Bilder \xCE\xA9 J\xC3\xB6rg";
  make_dirs(folder);
  const std::string name = folder + "\\bild.png";
  const CHILD_RESULT r = run({"--preview=" + name, "1.5"});
  const std::string view = text_view("   Preview at 1.5x: nothing is changed.", adjusted(1.5f),
                                     no_failures(), false);
  EXPECT_EQ(r.out, view + "     Preview written to '" + name + "'.\n");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(changes(), "");
  run({"--preview=shot.png", "1.5"});
  EXPECT_EQ(read_whole(name), read_whole(game + "/shot.png"));
  EXPECT_FALSE(read_whole(name).empty());
}

// A name beyond ASCII reaches a pipe or a file as the bytes the program
// holds it in (UTF-8), every line ending in CR LF, as always: only a
// console is shown the text otherwise.
TEST_F(Win32Preview, ANameBeyondAsciiKeepsItsBytesWhenRedirected) {
  const std::string name = "n\xC3\xB6 \xCE\xA9.png";
  std::string want;
  for (char c : text_view("   Preview at 1.5x: nothing is changed.", adjusted(1.5f),
                          no_failures(), false) +
                    "     Preview written to '" + name + "'.\n") {
    want += c == '\n' ? std::string("\r\n") : std::string(1, c);
  }
  for (const std::string& file : {std::string(), tmp / "out.txt"}) {
    EXPECT_EQ(run_for_bytes(LUMENTOR_BIN, {"1.5", "--preview=" + name}, game, file), want)
        << (file.empty() ? "pipe" : "file");
    EXPECT_EQ(last_exit_code(), 1u);
  }
  EXPECT_EQ(changes(name), "");
}

}  // namespace
