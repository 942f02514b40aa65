// The run of a player who double-clicked lumentor.exe: the whole program,
// started without arguments in a console of its own (the Windows layer's
// console calls faked), finds or asks for the game folder, asks for a factor,
// shows its preview and applies it or not. What it writes, its status and
// the game's files afterwards; each mode's part of the output and each
// mode's files as lumentor.exe gives them on the same command line.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "child.h"
#include "fake_console.h"
#include "lumentor_reference.h"
#include "platform_win32.h"
#include "tree.h"
#include "win32_support.h"

int lumentor_main(int argc, char* argv[]);

namespace {

using WORDS = std::vector<std::string>;

enum class START { GAME, STORE, NONE };

// Each case: where the double-click starts, what the player types (Enter
// \r, Esc \x1b, Backspace \b), the output as pieces (a token below, or text
// as it stands), the exit status, and the command lines whose runs leave the
// game as the dialogue must (none: as it was).
struct CASE {
  const char* name;
  START start;
  WORDS before;  // a command line run on the game first
  std::wstring keys;
  WORDS out;
  int status;
  std::vector<WORDS> same_as;
};

const char HEAD[] = "Lumentor brightens or darkens the colours of TES: Daggerfall.\n";
const char NONE_HERE[] =
    "The game folder is the one that holds ARENA2 (often called DAGGER).\n"
    "Type or drop it here and press Enter, or Q to quit.\n";
const char FACTOR[] =
    "\nType a factor and press Enter: above 1 brightens, below 1 darkens.\n"
    "Enter alone takes 1.5. U puts back the original colours, Q quits.\n";
const char APPLY[] = "Apply? (Y/N)\n";
const char NOTHING[] = "Nothing was changed.\n";
const char CLOSE[] = "\nPress any key to close this window.";  // CR LF read as LF

// Tokens of CASE::out.
const char FOUND[] = "<found>";      // "Game folder: " and the game's folder
const char MISSED[] = "<missed>";    // "No game folder in " and the folder started in
const char TYPED[] = "<typed>";      // the game's folder as typed, quoted
const char PREVIEW[] = "<preview ";  // and a factor: lumentor.exe --preview's output
const char ADJUSTED[] = "<adjusted>";
const char RESTORED[] = "<restored>";

std::string each_palette(const char* format) {
  std::string out;
  for (const GAME_FILE& f : game_files()) {
    char line[128];
    snprintf(line, sizeof line, format, f.tool_path);
    out += line;
  }
  return out + "\n";
}

const CASE CASES[] = {
    {"FoundHereEnterTakesOneAndAHalf", START::GAME, {}, L"\ry",
     {HEAD, FOUND, FACTOR, "Factor: \n", "\n", "<preview 1.5>", APPLY, ADJUSTED, CLOSE}, 1,
     {{"1.5"}}},
    {"FoundInTheStoresDaggerFolder", START::STORE, {}, L"\rY",
     {HEAD, FOUND, FACTOR, "Factor: \n", "\n", "<preview 1.5>", APPLY, ADJUSTED, CLOSE}, 1,
     {{"1.5"}}},
    {"NoneFoundThenAQuotedPathTyped", START::NONE, {}, L"C:\\nowhere\r" + std::wstring(L"<typed>") +
     L"\r3\b2\ry",
     {HEAD, MISSED, NONE_HERE, "Folder: C:\\nowhere\n", "That is no game folder. Try again, or Q to quit.\n",
      "Folder: ", TYPED, "\n", FOUND, FACTOR, "Factor: 3\b \b2\n", "\n", "<preview 2>", APPLY,
      ADJUSTED, CLOSE},
     1, {{"2"}}},
    {"UndoPutsBackTheKeptOriginals", START::GAME, {"1.5"}, L"u\r",
     {HEAD, FOUND, FACTOR, "Factor: u\n", RESTORED, CLOSE}, 1, {{"1.5"}, {"--undo"}}},
    {"NoAppliesNothingAfterAWrongFactor", START::GAME, {}, L"abc\r0\r\rn",
     {HEAD, FOUND, FACTOR, "Factor: abc\n",
      "That is no factor. Type a number above 0, such as 1.5.\n", "Factor: 0\n",
      "That is no factor. Type a number above 0, such as 1.5.\n", "Factor: \n", "\n",
      "<preview 1.5>", APPLY, NOTHING, CLOSE},
     0, {}},
    {"QuitAtTheFactor", START::GAME, {}, L"q\r",
     {HEAD, FOUND, FACTOR, "Factor: q\n", NOTHING, CLOSE}, 0, {}},
    {"EscAtTheFactor", START::GAME, {}, L"1.\x1b",
     {HEAD, FOUND, FACTOR, "Factor: 1.\n", NOTHING, CLOSE}, 0, {}},
    {"EscAtTheApply", START::GAME, {}, L"\r\x1b",
     {HEAD, FOUND, FACTOR, "Factor: \n", "\n", "<preview 1.5>", APPLY, NOTHING, CLOSE}, 0, {}},
    {"EscAtTheFolder", START::NONE, {}, L"\x1b",
     {HEAD, MISSED, NONE_HERE, "Folder: \n", NOTHING, CLOSE}, 0, {}},
    {"QuitAtTheFolder", START::NONE, {}, L"Q\r",
     {HEAD, MISSED, NONE_HERE, "Folder: Q\n", NOTHING, CLOSE}, 0, {}},
    {"EndOfInputAtTheFolder", START::NONE, {}, L"",
     {HEAD, MISSED, NONE_HERE, "Folder: \n", NOTHING, CLOSE}, 0, {}},
};

// The keys as a console gives them: each pressed and released.
void type_keys(FAKE_CONSOLE& console, const std::wstring& keys) {
  for (wchar_t c : keys) {
    const WORD key = c == L'\r' ? VK_RETURN : c == 27 ? VK_ESCAPE : c == L'\b' ? VK_BACK
                     : c < 128 && isalpha(c)     ? static_cast<WORD>(toupper(c))
                                                 : 0;
    console.type(true, key, c);
    console.type(false, key, c);
  }
}

// The folders of a case: where the run starts, the game's folder, and a twin
// game of the same bytes for lumentor.exe's own runs.
struct FOLDERS {
  std::string start, game, twin;
};

FOLDERS lay_out(const TEMP_DIR& tmp, const CASE& c) {
  for (const char* name : {"game", "store", "empty", "J\xC3\xB6rg Games", "twin"}) {
    remove_tree(tmp / name);
  }
  FOLDERS f;
  f.start = c.start == START::GAME ? tmp / "game" : c.start == START::STORE ? tmp / "store"
                                                                             : tmp / "empty";
  f.game = c.start == START::GAME    ? f.start
           : c.start == START::STORE ? f.start + "/DAGGER"
                                     : tmp / "J\xC3\xB6rg Games/DAGGER";
  f.twin = tmp / "twin";
  make_dirs(f.start);
  for (const std::string& root : {f.game, f.twin}) {
    make_game(root);
    if (!c.before.empty()) {
      EXPECT_EQ(run_program(tool_path(), c.before, root).status, 1);
    }
  }
  return f;
}

std::string full_path(const std::string& dir) {
  CWD_GUARD here(dir);
  return current_dir();
}

std::string expected_output(const CASE& c, const FOLDERS& f) {
  std::string out;
  for (const std::string& piece : c.out) {
    if (piece == FOUND) {
      out += "Game folder: " + full_path(f.game) + "\n";
    } else if (piece == MISSED) {
      out += "No game folder in " + full_path(f.start) + "\n";
    } else if (piece == TYPED) {
      out += "\"" + sys(f.game) + "\"";
    } else if (piece.rfind(PREVIEW, 0) == 0) {
      const std::string factor = piece.substr(sizeof PREVIEW - 1, piece.size() - sizeof PREVIEW);
      out += run_program(tool_path(), {"--preview", factor}, f.twin).out;
    } else if (piece == ADJUSTED) {
      out += each_palette("     Palette '%s' modified and saved.\n");
    } else if (piece == RESTORED) {
      out += each_palette("     Palette '%s' restored from the kept original.\n");
    } else {
      out += piece;
    }
  }
  return out;
}

void PrintTo(const CASE& c, std::ostream* out) { *out << c.name; }

class DoubleClick : public ::testing::TestWithParam<CASE> {};

TEST_P(DoubleClick, AsksThenRunsAsTheCommandLine) {
  const CASE& c = GetParam();
  TEMP_DIR tmp;
  const FOLDERS f = lay_out(tmp, c);
  const TREE before = snapshot_tree(f.game);
  std::wstring keys = c.keys;
  const size_t typed = keys.find(L"<typed>");
  if (typed != std::wstring::npos) keys.replace(typed, 7, L"\"" + wide(sys(f.game)) + L"\"");
  const CHILD_RESULT r = run_child([&] {
    FAKE_CONSOLE console({true, true, true, 1});
    plat_calls.command_line = [] { return static_cast<const wchar_t*>(L"lumentor.exe"); };
    plat_calls.write_console = [](void*, const wchar_t* text, DWORD size, DWORD* done) {
      printf("%s", utf8(std::wstring(text, size)).c_str());
      *done = size;
      return 1;
    };
    type_keys(console, keys);
    console.answer(true, VK_SPACE, L' ');
    ENV_GUARD plain("NO_COLOR", "1");  // the preview as text, as the piped run's
    CWD_GUARD here(f.start);
    char name[] = "lumentor.exe";
    char* argv[] = {name, nullptr};
    const int status = lumentor_main(1, argv);
    plat_win32_console_end(true);
    fflush(stdout);
    _exit(status);
  });
  EXPECT_EQ(r.out, expected_output(c, f));
  EXPECT_EQ(r.status, c.status);
  for (const WORDS& words : c.same_as) run_program(tool_path(), words, f.twin);
  EXPECT_EQ(tree_diff(c.same_as.empty() ? before : snapshot_tree(f.twin), snapshot_tree(f.game)), "");
  if (c.start == START::NONE) {
    EXPECT_EQ(tree_diff({}, snapshot_tree(f.start)), "");  // nothing made where it started
  }
}

INSTANTIATE_TEST_SUITE_P(Win32, DoubleClick, ::testing::ValuesIn(CASES),
                         [](const ::testing::TestParamInfo<CASE>& info) { return info.param.name; });

}  // namespace
