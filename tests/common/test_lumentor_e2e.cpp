// The built tool run in temporary game directories: what it prints, its exit
// status, and every palette file byte for byte afterwards. The same tests
// run on lumentor.exe under Wine; what is a system's own is marked so.
#include <gtest/gtest.h>
#include <sys/stat.h>
#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <limits>
#include <map>

#include "child.h"
#include "disc_images.h"
#include "lumentor_reference.h"
#include "version.h"
#ifdef _WIN32
#include "win32_support.h"
#endif

namespace {

std::string adjust_prompt(const GAME_FILE& f, const char* factor) {
  return "  Modify palette file '" + std::string(f.tool_path) + "' by " + factor + "x (Y/N/A/Q)?\n";
}

std::string restore_prompt(const GAME_FILE& f) {
  return format("  Replace palette file '%s' (Y/N/A/Q)?\n", f.tool_path);
}

class LumentorTest : public GAME_TEST {
 protected:
  CHILD_RESULT run(const std::vector<std::string>& args, const std::string& input = "",
                   const std::vector<std::string>& env = {}) {
    return run_program(LUMENTOR_BIN, args, game, input, env);
  }

  std::string original(const GAME_FILE& f) { return before[f.disk_path]; }
  std::string now(const GAME_FILE& f) { return read_whole(game + "/" + f.disk_path); }

  // Files processed by the given indices are adjusted by factor, the rest
  // are as they were; the kept ones (by default those processed) are kept
  // as they were, and nothing else exists in the game directory.
  void expect_adjusted(float factor, const std::vector<int>& done) {
    expect_adjusted(factor, done, done);
  }
  void expect_adjusted(float factor, const std::vector<int>& done, const std::vector<int>& kept) {
    std::map<std::string, std::string> expected = before;
    for (int i : done) {
      const GAME_FILE& f = game_files()[i];
      expected[f.disk_path] = reference_adjusted(before[f.disk_path], factor);
    }
    expect_kept(expected, before, kept);
  }
  // expected, with the files of the given indices kept as they are in was.
  void expect_kept(std::map<std::string, std::string> expected,
                   const std::map<std::string, std::string>& was, const std::vector<int>& kept) {
    add_kept(expected, was, kept);
    EXPECT_EQ(snapshot(game), expected);
  }
  void expect_untouched() { EXPECT_EQ(snapshot(game), before); }
};

// The documented ways show the documented help alone; -h and --help add
// what this version knows besides, and --version names it.
TEST_F(LumentorTest, HelpIsShownWithStatusOne) {
  for (const ARGS_CASE& c : help_cases(LUMENTOR_VERSION)) {
    const CHILD_RESULT r = run(c.args);
    EXPECT_EQ(r.out, c.out) << (c.args.empty() ? "" : c.args[0]);
    EXPECT_EQ(r.status, 1);
  }
  expect_untouched();
}

TEST_F(LumentorTest, RefusedRunsTouchNothing) {
  for (const ARGS_CASE& c : refused_cases()) {
    const CHILD_RESULT r = run(c.args);
    EXPECT_EQ(r.out, c.out) << c.args[0];
    EXPECT_EQ(r.status, 0) << c.args[0];
  }
  expect_untouched();
}

// A slip of the keyboard (one dash where two were meant) is caught before
// anything changes, with one line that names it.
TEST_F(LumentorTest, SlipsAreCaughtBeforeAnythingChanges) {
  for (const ARGS_CASE& c : slip_cases()) {
    const CHILD_RESULT r = run(c.args, "", {"DOSDRIVE_E=" + tmp / "game"});
    EXPECT_EQ(r.out, c.out) << c.args[0];
    EXPECT_EQ(r.status, 0) << c.args[0];
  }
  EXPECT_EQ(run({"-?"}).out, help_text(LUMENTOR_VERSION));  // "?" is the help's as before
  expect_untouched();
}

// A comma between two digits is the factor's decimal point, as half of
// Europe writes it; a comma anywhere else ends the number as before.
TEST_F(LumentorTest, ADecimalComma) {
  struct CASE {
    const char* text;
    float factor;  // 0: refused
  } cases[] = {
      {"1,5", 1.5f}, {"2,25x", 2.25f}, {"1,5,5", 1.5f}, {"1,,5", 1.0f},
      {",5", 0.0f},  {"1.5,3", 1.5f},
  };
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.text);
    SetUp();
    const CHILD_RESULT r = run({c.text});
    if (c.factor == 0) {
      EXPECT_EQ(r.out, format(FACTOR_REFUSED, "0.000000"));
      EXPECT_EQ(r.status, 0);
      expect_untouched();
      continue;
    }
    EXPECT_EQ(r.out, saved_all());
    EXPECT_EQ(r.status, 1);
    expect_adjusted(c.factor, ALL_TEN);
  }
  const CHILD_RESULT r = run({"/p", "1,5"}, "n");
  EXPECT_EQ(r.out.substr(0, adjust_prompt(game_files()[0], "1.500000").size()),
            adjust_prompt(game_files()[0], "1.500000"));
}

// ---- The folder the run starts in --------------------------------------------

const char NO_KEPT[] = "   Error: No kept originals here; restore from the CD with /u<drive>.\n";
const char NOT_IN_GAME[] =
    "  Error: Path 'ARENA2' not found!\n"
    "     Make sure you are in the Daggerfall directory when running Lumentor.\n\n";
const char LOOKED_FOR[] = "   No ARENA2 or DATA here, where the palettes are looked for";

// The adjust mode's lines where no palette opens.
std::string none_opened() {
  std::string out;
  for (const GAME_FILE& f : game_files()) {
    out += format("   Error loading palette '%s'       Failed to open file!\n", f.tool_path);
  }
  return out + "\n";
}

class WrongFolderTest : public GAME_TEST {
 protected:
  std::string place = tmp / "place";
  std::string cd = tmp / "cd";
  void SetUp() override {
    GAME_TEST::SetUp();
    make_cd(cd, 100);
  }
  CHILD_RESULT run(const std::vector<std::string>& args, const std::string& dir) {
    return run_program(LUMENTOR_BIN, args, dir, "", {"DOSDRIVE_E=" + cd});
  }
};

// Started where neither ARENA2 nor DATA is, in any case, the adjust mode,
// the restore and --undo, and their previews, end their lines with one more
// that says where the palettes are looked for, and names the folder below
// that holds ARENA2 (a store's install folder); nothing is made there, no
// lock and no LUMENTOR.ORG. A folder with DATA alone is the game's as before.
TEST_F(WrongFolderTest, TheWrongFolderIsSaid) {
  struct CASE {
    const char* what;
    std::function<void()> make;
    std::string said;  // the last line, or "" for none
  } cases[] = {
      {"an empty folder", [&] { make_dirs(place); },
       std::string(LOOKED_FOR) + ": run in the game's folder.\n"},
      {"a store's install folder",
       [&] {
         make_dirs(place + "/DOSBOX");
         make_dirs(place + "/Arena2 maps");  // no ARENA2 in it
         make_game(place + "/DAGGER");
         make_dirs(place + "/ZZ/arena2");  // another, later by name
       },
       std::string(LOOKED_FOR) + ": cd DAGGER first.\n"},
      {"a game folder in a folder with a blank",
       [&] { make_dirs(place + "/Dagger Fall/ARENA2"); },
       std::string(LOOKED_FOR) + ": cd \"Dagger Fall\" first.\n"},
      {"a folder with DATA alone", [&] { make_dirs(place + "/data"); }, ""},
  };
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.what);
    remove_tree(place);
    c.make();
    const TREE was = snapshot_tree(place);
    const struct {
      std::vector<std::string> args;
      std::string out;
      int status;
    } runs[] = {
        {{"1.5"}, none_opened(), 1},
        {{"/p", "2"}, adjust_prompt(game_files()[0], "2.000000") + ABORTING, 0},
        {{"--undo"}, NO_KEPT, 0},
        {{"/ue"}, NOT_IN_GAME, 0},
        {{"--preview", "/ue"}, NOT_IN_GAME, 0},
        {{"--preview", "--undo"}, NO_KEPT, 0},
    };
    for (const auto& r : runs) {
      const CHILD_RESULT got = run(r.args, place);
      EXPECT_EQ(got.out, r.out + c.said) << r.args[0];
      EXPECT_EQ(got.status, r.status) << r.args[0];
    }
    const CHILD_RESULT preview = run({"--preview", "1.5"}, place);
    const std::string tail = "\n" + (c.said.empty() ? "\n" : c.said);
    EXPECT_EQ(preview.out.substr(preview.out.size() - std::min(preview.out.size(), tail.size())),
              tail);
    EXPECT_EQ(tree_diff(was, snapshot_tree(place)), "");
    if (!c.said.empty()) {  // no lock is tried: what stands at its name is no matter
      make_dirs(place + "/.lumentor-lock");
      EXPECT_EQ(run({"1.5"}, place).out, none_opened() + c.said);
      remove_tree(place + "/.lumentor-lock");
    }
    // A refused factor is refused before the folder is looked at.
    EXPECT_EQ(run({"0"}, place).out, format(FACTOR_REFUSED, "0.000000"));
  }
  EXPECT_EQ(snapshot(game), before);
}

// -C DIR: the run goes as if started in DIR, each -C from where the one
// before led, wherever it stands among the arguments; a DIR that leads to
// no folder refuses the run before anything else.
TEST_F(WrongFolderTest, StartsInTheFolderGiven) {
  make_dirs(place);
  std::filesystem::rename(game, place + "/DAGGER");
  const std::string dagger = sys(place + "/DAGGER");
  const char* CANNOT = "   Error: Cannot change to folder '%s'; nothing was changed.\n";
  const struct {
    std::vector<std::string> args;
    std::string out;
    int status;
  } cases[] = {
      {{"-C", sys(place + "/DAGGER/ARENA2/PAL.RAW"), "1.5"},
       format(CANNOT, sys(place + "/DAGGER/ARENA2/PAL.RAW")), 0},
      {{"-C", sys(tmp / "nowhere"), "?"}, format(CANNOT, sys(tmp / "nowhere")), 0},
      {{"1.5", "-C", dagger, "-C", "nowhere"}, format(CANNOT, "nowhere"), 0},
      {{"1.5", "-C"}, "   Error: Option '-C' needs a folder; nothing was changed.\n", 0},
      {{"-C", dagger}, help_text(LUMENTOR_VERSION), 1},
      {{"-C", sys(place), "--undo"}, NO_KEPT + std::string(LOOKED_FOR) +
                                         ": cd DAGGER first.\n", 0},
      {{"-C", sys(place), "-C", "DAGGER", "--undo"}, NO_KEPT, 0},
      {{"-C", dagger, "/ue", "-C", "."}, "", 1},
      {{"1.5", "-C", dagger}, saved_all(), 1},
  };
  const TREE was = snapshot_tree(place);
  for (size_t i = 0; i + 2 < std::size(cases); ++i) {
    const CHILD_RESULT r = run(cases[i].args, tmp.path());
    EXPECT_EQ(r.out, cases[i].out) << i;
    EXPECT_EQ(r.status, cases[i].status) << i;
  }
  EXPECT_EQ(tree_diff(was, snapshot_tree(place)), "");
  // The restore and the adjust mode, started from elsewhere, work in DAGGER.
  std::string copied;
  for (const GAME_FILE& f : game_files()) copied += copy_line(f);
  const CHILD_RESULT restored = run(cases[7].args, tmp.path());
  EXPECT_EQ(restored.out, copied);
  EXPECT_EQ(restored.status, 1);
  const CHILD_RESULT r = run(cases[8].args, tmp.path());
  EXPECT_EQ(r.out, cases[8].out);
  for (const GAME_FILE& f : game_files()) {
    const std::string now = read_whole(place + "/DAGGER/" + f.disk_path);
    EXPECT_EQ(now, reference_adjusted(read_on_cd(cd, f), 1.5f)) << f.disk_path;
  }
  EXPECT_FALSE(path_exists(tmp / "LUMENTOR.ORG"));
}

// The tree is spelt in upper case while the tool names half of it in lower
// case: every file is found and rewritten in place, none is added.
TEST_F(LumentorTest, AdjustsEveryFileOnTheCurve) {
  const CHILD_RESULT r = run({"1.5"});
  EXPECT_EQ(r.out, saved_all());
  EXPECT_EQ(r.status, 1);
  expect_adjusted(1.5f, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9});
}

TEST_F(LumentorTest, FactorRules) {
  struct CASE {
    std::vector<std::string> args;
    float factor;
  } cases[] = {
      {{"1.5", "2"}, 2.0f},  // the last one wins
      {{"2abc"}, 2.0f},      // atof's leading number
      {{" 1.25e0x"}, 1.25f},
      {{"1e99"}, std::numeric_limits<float>::infinity()},  // beyond single precision
      {{"/P", "/p", "1.2"}, 1.2f},                         // prompting, answered below
  };
  for (const CASE& c : cases) {
    SetUp();  // a fresh game each time
    const CHILD_RESULT r = run(c.args, "a");
    const bool prompts = c.args[0] == "/P";
    const std::string out = saved_all();
    EXPECT_EQ(r.out, prompts ? adjust_prompt(game_files()[0], "1.200000") + out : out);
    EXPECT_EQ(r.status, 1);
    expect_adjusted(c.factor, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9});
  }
}

// Where the curve's product is not a number (its power overflows while the
// scale has underflowed to 0), the reference has no answer and any level
// within the format's range will do.
bool reference_applies(float factor, unsigned c) {
  const float e = 1.0f / factor;
  const float s = static_cast<float>(63.0 / std::pow(64.0, static_cast<double>(e)));
  return !std::isnan(std::pow(c + 1.0, static_cast<double>(e)) * static_cast<double>(s));
}

// Empty when adjusted is file after the curve for factor, as far as the
// reference says, with every component within range and a COL header kept.
std::string curve_diff(const std::string& file, const std::string& adjusted, float factor) {
  const bool col = file.size() == 776;
  const size_t first = col ? 8 : 0;
  if (adjusted.size() != file.size()) return "size " + std::to_string(adjusted.size());
  if (adjusted.compare(0, first, file, 0, first) != 0) return "header changed";
  for (size_t i = first; i < file.size(); ++i) {
    const unsigned c = static_cast<unsigned char>(file[i]);
    const unsigned got = static_cast<unsigned char>(adjusted[i]);
    const bool ok = reference_applies(factor, c) ? got == reference_level(factor, c, col)
                                                 : got <= (col ? 255u : 63u);
    if (!ok) return "byte " + std::to_string(i) + " is " + std::to_string(got);
  }
  return "";
}

// Factors at the ends of the number range, through the tool on the curve of
// 64 levels (/c): each file on the curve or within its range, or the factor
// refused as it reads it.
TEST_F(LumentorTest, FactorsAtTheEndsOfTheRange) {
  struct CASE {
    const char* text;
    const char* refused;  // the factor as the refusal shows it, or null for a run
  } cases[] = {
      {"1e99", nullptr},    // beyond single precision: infinite, every level the top
      {"1e400", nullptr},   // beyond double precision too: the same
      {"inf", "0.000000"},  // not a decimal number
      {"0.001", nullptr},   // the scale underflows and the powers overflow
      {"0.0001", nullptr},   {"1e-39", nullptr},  // a subnormal factor: an infinite exponent
      {"1e-50", "0.000000"},                      // below single precision: zero, refused
      {"-0", "-0.000000"},
  };
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.text);
    SetUp();
    const CHILD_RESULT r = run({c.text, "/c"});
    if (c.refused) {
      EXPECT_EQ(r.out, format(FACTOR_REFUSED, c.refused));
      EXPECT_EQ(r.status, 0);
      expect_untouched();
      continue;
    }
    EXPECT_EQ(r.out, saved_all());
    EXPECT_EQ(r.status, 1);
    const float factor = std::strtof(c.text, nullptr);
    for (const GAME_FILE& f : game_files()) {
      EXPECT_EQ(curve_diff(original(f), now(f), factor), "") << f.disk_path;
    }
  }
}

TEST_F(LumentorTest, PromptAloneUsesFactorOne) {
  const CHILD_RESULT r = run({"/p"}, "A");
  EXPECT_EQ(r.out, adjust_prompt(game_files()[0], "1.000000") + saved_all());
  EXPECT_EQ(r.status, 1);
  expect_adjusted(1.0f, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9});
}

// A wrong-sized file and a missing one are reported; the others go on.
TEST_F(LumentorTest, BadFilesAmongTheTen) {
  write_whole(game + "/ARENA2/DANKBMAP.COL", std::string(700, '\x10'));
  std::filesystem::remove(game + "/ARENA2/MAP.PAL");
  before = snapshot(game);
  const CHILD_RESULT r = run({"2"});
  std::string out;
  for (int i = 0; i < 10; ++i) {
    const GAME_FILE& f = game_files()[i];
    if (i == 2) {
      out +=
          "   Error loading palette 'arena2\\DANKBMAP.COL'       File is not a known COL or PAL "
          "format!\n";
    } else if (i == 6) {
      out += "   Error loading palette 'ARENA2\\MAP.PAL'       Failed to open file!\n";
    } else {
      out += saved_line(f);
    }
  }
  EXPECT_EQ(r.out, out + "\n");
  EXPECT_EQ(r.status, 1);
  expect_adjusted(2.0f, {0, 1, 3, 4, 5, 7, 8, 9});
}

// A file that may not be written keeps its bytes; the run goes on.
TEST_F(LumentorTest, FailedSaveKeepsTheOriginal) {
  chmod((game + "/ARENA2/FMAP_PAL.COL").c_str(), 0444);
  const CHILD_RESULT r = run({"1.5"});
  std::string out;
  for (int i = 0; i < 10; ++i) {
    out += i == 3 ? "   Error saving palette 'ARENA2\\FMAP_PAL.COL'       Failed to open file!\n"
                  : saved_line(game_files()[i]);
  }
  EXPECT_EQ(r.out, out + "\n");
  EXPECT_EQ(r.status, 1);
  expect_adjusted(1.5f, {0, 1, 2, 4, 5, 6, 7, 8, 9});  // a refused save keeps nothing
}

// A file where LUMENTOR.ORG should be: no original can be kept, so no
// palette is saved, each with the save's error and why on a line of its own.
TEST_F(LumentorTest, NoSaveWhereNoOriginalCanBeKept) {
  write_whole(game + "/LUMENTOR.ORG", "not a folder");
  before = snapshot(game);
  const CHILD_RESULT r = run({"1.5"});
  std::string out;
  for (const GAME_FILE& f : game_files()) {
    out += not_kept_lines(f, OPEN_FAILED, "'LUMENTOR.ORG' is not a plain folder or file");
  }
  EXPECT_EQ(r.out, out + "\n");
  EXPECT_EQ(r.status, 1);
  expect_untouched();
}

// Answers through a pipe: each byte is a key, case does not matter, other
// keys pass unseen, and the end of input stops the run as Q does.
TEST_F(LumentorTest, PipedAnswers) {
  struct CASE {
    std::string input;
    std::vector<int> answered;  // prompts written, by index
    std::vector<int> done;      // files processed
    bool aborted;
  } cases[] = {
      {"yNx\r\n a", {0, 1, 2}, {0, 2, 3, 4, 5, 6, 7, 8, 9}, false},
      {"yyyq", {0, 1, 2, 3}, {0, 1, 2}, true},
      {"nY\x1b", {0, 1, 2}, {1}, true},
      {"y", {0, 1}, {0}, true},
      {"", {0}, {}, true},
      {"nnnnnnnnnn", {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, {}, false},
  };
  for (const CASE& c : cases) {
    SetUp();
    const CHILD_RESULT r = run({"/p", "1.5"}, c.input);
    std::string out;
    size_t next_done = 0;
    for (int i = 0; i < 10; ++i) {
      const bool asked = std::find(c.answered.begin(), c.answered.end(), i) != c.answered.end();
      if (asked) out += adjust_prompt(game_files()[i], "1.500000");
      if (next_done < c.done.size() && c.done[next_done] == i) {
        out += saved_line(game_files()[i]);
        ++next_done;
      } else if (c.aborted && asked && i == c.answered.back()) {
        break;
      }
    }
    out += c.aborted ? ABORTING : "\n";
    EXPECT_EQ(r.out, out) << c.input;
    EXPECT_EQ(r.status, c.aborted ? 0 : 1) << c.input;
    expect_adjusted(1.5f, c.done);
  }
}

// ---- Kept originals ------------------------------------------------------------

std::string undo_output(const std::vector<int>& kept) {
  std::string out;
  for (int i = 0; i < 10; ++i) {
    const bool has = std::find(kept.begin(), kept.end(), i) != kept.end();
    out += format(has ? "     Palette '%s' restored from the kept original.\n"
                      : "     Palette '%s' has no kept original; left as it is.\n",
                  game_files()[i].tool_path);
  }
  return out + "\n";
}


// The first change keeps; later runs compound on the files but never
// replace what is kept, and --undo gives the first bytes back, again and
// again, the kept originals staying.
TEST_F(LumentorTest, UndoGivesBackTheFirstBytes) {
  EXPECT_EQ(run({"--undo"}).out, NO_KEPT);
  EXPECT_EQ(run({"--preview", "--undo"}).status, 0);
  expect_untouched();
  for (const char* factor : {"1.5", "2", "0.7"}) EXPECT_EQ(run({factor}).out, saved_all());
  std::map<std::string, std::string> expected = before;
  add_kept(expected, before, ALL_TEN);
  for (int pass = 0; pass < 2; ++pass) {
    const CHILD_RESULT r = run({"--undo"});
    EXPECT_EQ(r.out, undo_output(ALL_TEN));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(snapshot(game), expected);
  }
}

// With /o the factor is laid on the kept originals: twice is once, and
// another factor after it is that factor over the originals.
TEST_F(LumentorTest, FactorOverTheOriginalsDoesNotCompound) {
  for (const char* factor : {"1.5", "1.5", "1.2"}) {
    const CHILD_RESULT r = run({factor, "/O"});
    EXPECT_EQ(r.out, saved_all());
    EXPECT_EQ(r.status, 1);
  }
  expect_adjusted(1.2f, ALL_TEN);
  // A palette kept later is kept from what it held then.
  SetUp();
  run({"/p", "2"}, "yn" + std::string(8, 'n'));
  const std::string once = read_whole(game + "/ARENA2/ART_PAL.COL");
  run({"/o", "2"});
  std::map<std::string, std::string> expected = before;
  for (const GAME_FILE& f : game_files()) {
    expected[f.disk_path] = reference_adjusted(before[f.disk_path], 2.0f);
  }
  add_kept(expected, before, ALL_TEN);
  EXPECT_EQ(snapshot(game), expected);
}

// Asked about each kept original only; N skips, Q ends with status 0.
TEST_F(LumentorTest, UndoAsksForEachKeptOriginal) {
  run({"/p", "1.5"}, "ynyq");  // files 0 and 2 changed and kept
  const auto changed = snapshot(game);
  const auto prompt = [](int i) {
    return format("  Restore palette file '%s' from the kept original (Y/N/A/Q)?\n",
                  game_files()[i].tool_path);
  };
  const auto none = [](int i) {
    return format("     Palette '%s' has no kept original; left as it is.\n",
                  game_files()[i].tool_path);
  };
  CHILD_RESULT r = run({"--undo", "/p"}, "n");
  std::string out = prompt(0) + none(1) + prompt(2) + ABORTING;
  EXPECT_EQ(r.out, out);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(snapshot(game), changed);
  r = run({"/P", "--undo"}, "xNy");
  out = prompt(0) + none(1) + prompt(2) +
        format("     Palette '%s' restored from the kept original.\n", game_files()[2].tool_path);
  for (int i = 3; i < 10; ++i) out += none(i);
  EXPECT_EQ(r.out, out + "\n");
  EXPECT_EQ(r.status, 1);
  std::map<std::string, std::string> expected = changed;
  expected[game_files()[2].disk_path] = before[game_files()[2].disk_path];
  EXPECT_EQ(snapshot(game), expected);
}

// An 8-bit palette of 768 bytes is laid on the full range unless /c is
// given; a 6-bit one is the same either way.
TEST_F(LumentorTest, EightBitPalWithTheFullRange) {
  std::string eight_bit;
  for (int i = 0; i < 768; ++i) eight_bit += static_cast<char>(i % 256);
  write_whole(game + "/ARENA2/MAP.PAL", eight_bit);
  before = snapshot(game);
  for (const bool full : {false, true}) {
    SetUp();
    write_whole(game + "/ARENA2/MAP.PAL", eight_bit);
    before = snapshot(game);
    run(full ? std::vector<std::string>{"1.5"} : std::vector<std::string>{"1.5", "/c"});
    EXPECT_EQ(now(game_files()[6]), reference_adjusted(eight_bit, 1.5f, full)) << full;
    EXPECT_EQ(now(game_files()[7]),
              reference_adjusted(before[game_files()[7].disk_path], 1.5f, full))
        << full;
  }
  // The reference itself: on the full range the top stays 255, with /c all is 63 at most.
  EXPECT_EQ(static_cast<unsigned char>(reference_adjusted(eight_bit, 1.5f, true)[255]), 255);
  EXPECT_EQ(static_cast<unsigned char>(reference_adjusted(eight_bit, 1.5f, false)[255]), 63);
}

// ---- Restore from the CD ----------------------------------------------------

// A fake CD (make_cd) in drive E.
using RestoreTest = RESTORE_TEST<LumentorTest>;

// A replaced palette keeps what says who may use it: its permission bits on
// POSIX, its attributes on Windows.
TEST_F(RestoreTest, CopiesAllTenFromBothPlacesOnTheCd) {
  const std::string marked = game + "/ARENA2/PAL.PAL";
#ifdef _WIN32
  const uint32_t marks = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE;
#endif
  for (const char* arg : {"/ue", "/UEXTRA"}) {
    SetUp();
#ifdef _WIN32
    set_attributes(marked, marks);
#else
    chmod(marked.c_str(), 0604);
#endif
    const CHILD_RESULT r = run({"0", arg}, "", drive_e);
    std::string out;
    for (const GAME_FILE& f : game_files()) out += copy_line(f);
    EXPECT_EQ(r.out, out) << arg;  // no closing line break in this mode
    EXPECT_EQ(r.status, 1);
    expect_restored({0, 1, 2, 3, 4, 5, 6, 7, 8, 9});
#ifdef _WIN32
    EXPECT_EQ(attributes_of(marked) & 0xFF, marks);
#else
    struct stat st;
    ASSERT_EQ(stat(marked.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0604u);
#endif
  }
}

TEST_F(RestoreTest, PromptsChooseTheFiles) {
  const CHILD_RESULT r = run({"/p", "/ue"}, "nyA", drive_e);
  std::string out = restore_prompt(game_files()[0]) + restore_prompt(game_files()[1]) +
                    copy_line(game_files()[1]) + restore_prompt(game_files()[2]);
  for (int i = 2; i < 10; ++i) out += copy_line(game_files()[i]);
  EXPECT_EQ(r.out, out);
  EXPECT_EQ(r.status, 1);
  expect_restored({1, 2, 3, 4, 5, 6, 7, 8, 9});

  SetUp();
  const CHILD_RESULT q = run({"/p", "/ue"}, "yq", drive_e);
  EXPECT_EQ(q.out, restore_prompt(game_files()[0]) + copy_line(game_files()[0]) +
                       restore_prompt(game_files()[1]) + ABORTING);
  EXPECT_EQ(q.status, 0);
  expect_restored({0});
}

std::string not_found(const std::string& test_path) {
  return "  Error: File '" + test_path +
         "' not found!\n"
         "     Make sure you specify the correct CD-ROM path and that the Daggerfall\n"
         "     CD is in the drive.\n\n";
}

// The CD is the original: a restore lays the CD's bytes as the kept
// originals, over what was kept before (a brightened file kept by an older
// run, here) and for a file that was no palette; --undo then gives the CD's
// bytes back, and /o lays the factor on them.
TEST_F(RestoreTest, TheCdIsTheOriginal) {
  run({"2"});
  for (const GAME_FILE& f : game_files()) {
    write_whole(game + "/LUMENTOR.ORG/" + f.disk_path, reference_adjusted(before[f.disk_path], 2));
  }
  write_whole(game + "/ARENA2/MAP.PAL", "not a palette");
  const CHILD_RESULT restore = run({"/ue"}, "", drive_e);
  EXPECT_EQ(restore.status, 1);
  run({"1.5"});
  const CHILD_RESULT r = run({"--undo"});
  EXPECT_EQ(r.out, undo_output(ALL_TEN));
  EXPECT_EQ(r.status, 1);
  expect_restored(ALL_TEN);
  run({"1.5", "/o"});
  std::map<std::string, std::string> expected = cd_bytes();
  for (auto& [path, bytes] : expected) bytes = reference_adjusted(bytes, 1.5f);
  add_kept(expected, cd_bytes(), ALL_TEN);
  EXPECT_EQ(snapshot(game), expected);
}

// A drive letter is a letter or nothing: whatever a shell would make of the
// others, here they name no drive and the test file is simply not found.
TEST_F(RestoreTest, TestFileNotFound) {
  struct CASE {
    std::string arg;
    std::vector<std::string> env;
  } cases[] = {{"/ud", drive_e}, {"/ue", {"DOSDRIVE_E="}}, {"/ue", {"DOSDRIVE_E=" + tmp / "no"}},
               {"/u?", drive_e}, {"/u;", drive_e},         {"/u|", drive_e},
               {"/u`", drive_e}, {"/u&", drive_e},         {"/u$", drive_e},
               {"/u%", drive_e}, {"/u^", drive_e},         {"/u>", drive_e}};
  for (const CASE& c : cases) {
    const CHILD_RESULT r = run({c.arg}, "", c.env);
    const std::string path = c.arg.substr(2, 1) + ":\\dagger\\arena2\\pal.raw";
    EXPECT_EQ(r.out, not_found(path)) << c.arg;
    EXPECT_EQ(r.status, 0) << c.arg;
  }
  expect_untouched();
  EXPECT_EQ(snapshot(tmp.path()).size(), 20u);  // the game and the CD, nothing beside them
}

TEST_F(RestoreTest, NotInTheGameDirectory) {
  std::filesystem::rename(game + "/ARENA2", game + "/OTHER");
  const CHILD_RESULT r = run({"/ue"}, "", drive_e);
  EXPECT_EQ(r.out,
            "  Error: Path 'ARENA2' not found!\n"
            "     Make sure you are in the Daggerfall directory when running Lumentor.\n\n");
  EXPECT_EQ(r.status, 0);
}

// The fifth file is missing on the CD: the four before it are copied, it and
// the rest keep their bytes.
TEST_F(RestoreTest, CopyFailingMidway) {
  std::filesystem::remove(cd + "/DAGGER/ARENA2/NIGHTSKY.COL");
  const CHILD_RESULT r = run({"/ue"}, "", drive_e);
  std::string out;
  for (int i = 0; i < 5; ++i) out += copy_line(game_files()[i]);
  EXPECT_EQ(r.out, out + "   Error: Could not copy files!\n\n");
  EXPECT_EQ(r.status, 0);
  expect_restored({0, 1, 2, 3});  // nothing kept for a copy that failed
}

#ifndef _WIN32
// A "CD" whose DAGGER is the game itself: a file is not copied onto itself,
// so the first copy fails and the kept originals stay the originals.
TEST_F(RestoreTest, NoPaletteIsCopiedOntoItself) {
  ASSERT_EQ(run({"1.5"}).status, 1);
  const std::map<std::string, std::string> brightened = snapshot(game);
  make_dirs(tmp / "self");
  ASSERT_EQ(symlink("../game", (tmp / "self/DAGGER").c_str()), 0);
  const CHILD_RESULT r = run({"/ue"}, "", {"DOSDRIVE_E=" + tmp / "self"});
  EXPECT_EQ(r.out, copy_line(game_files()[0]) + "   Error: Could not copy files!\n\n");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(snapshot(game), brightened);
}
#endif

// A read-only palette is refused by the copy as by a save.
TEST_F(RestoreTest, ReadOnlyDestinationStopsTheCopy) {
  chmod((game + "/ARENA2/PAL.RAW").c_str(), 0444);
  const CHILD_RESULT r = run({"/ue"}, "", drive_e);
  EXPECT_EQ(r.out, copy_line(game_files()[0]) + "   Error: Could not copy files!\n\n");
  EXPECT_EQ(r.status, 0);
  expect_restored({});
}

// ---- Restore from the folder a DOSBox configuration mounts --------------------

// A store edition's layout: the game in tmp/game, the CD's files copied to
// tmp/DFCD beside it, and DOSBox's configuration in tmp, which mounts that
// folder relative to DOSBox's own folder (here the game's).
class DosboxRestore : public LumentorTest {
 protected:
  std::string cd = tmp / "DFCD";
  std::string wrong = tmp / "WRONG";  // a CD whose bytes must never arrive
  const std::string mount_line =
      "[autoexec]\r\nmount C \".\"\r\nmount D: \"..\\DFCD\" -t cdrom\r\n";

  void SetUp() override {
    LumentorTest::SetUp();
    make_cd(cd, 100);
    make_cd(wrong, 200);
  }

  // Every palette holds root's bytes, kept as its original too.
  void expect_restored_from(const std::string& root) {
    std::map<std::string, std::string> expected;
    for (const GAME_FILE& f : game_files()) expected[f.disk_path] = read_on_cd(root, f);
    add_kept(expected, expected, ALL_TEN);
    EXPECT_EQ(snapshot(game), expected);
  }

  void expect_all_copied(const CHILD_RESULT& r) {
    std::string out;
    for (const GAME_FILE& f : game_files()) out += copy_line(f);
    EXPECT_EQ(r.out, out);
    EXPECT_EQ(r.status, 1);
  }
};

TEST_F(DosboxRestore, RestoresFromTheMountedFolder) {
  write_whole(tmp / "dosbox_daggerfall.conf", "[sdl]\r\nfullscreen=true\r\n" + mount_line);
  expect_all_copied(run({"/ud"}));
  expect_restored_from(cd);
}

// A variable decides alone, even one whose folder does not exist.
TEST_F(DosboxRestore, TheVariableWins) {
  write_whole(tmp / "dosbox.conf", mount_line);
  expect_all_copied(run({"/ud"}, "", {"DOSDRIVE_D=" + wrong}));
  expect_restored_from(wrong);

  SetUp();
  const CHILD_RESULT r = run({"/ud"}, "", {"DOSDRIVE_D=" + tmp / "no"});
  EXPECT_EQ(r.out, not_found("d:\\dagger\\arena2\\pal.raw"));
  EXPECT_EQ(r.status, 0);
  expect_untouched();
}

// Each palette holds root's bytes (other files of the game aside).
void expect_palettes_from(const std::string& game, const std::string& root) {
  for (const GAME_FILE& f : game_files()) {
    EXPECT_EQ(read_whole(game + "/" + f.disk_path), read_on_cd(root, f)) << f.disk_path;
  }
}

// A configuration in the game directory itself, DOSBox started there:
// "..\DFCD" is the DFCD beside the game, never a DFCD inside it.
TEST_F(DosboxRestore, ClimbsAsDosboxStartedInTheGame) {
  write_whole(game + "/dosbox.conf", "[autoexec]\r\n@mount D \"..\\DFCD\" -t cdrom\r\n");
  make_cd(game + "/DFCD", 300);
  expect_all_copied(run({"/ud"}));
  expect_palettes_from(game, cd);
}

// The preview's heading names the folder and the line that mounted it; a
// restore that finds nothing there names them after its message.
TEST_F(DosboxRestore, SaysWhereTheDriveLed) {
  write_whole(tmp / "dosbox.conf", "[sdl]\n" + mount_line);
  const CHILD_RESULT p = run({"--preview", "/ud"});
  const std::string led =
      "   Drive D: is '" + sys(cd) + "', mounted by line 4 of '" + sys(tmp / "dosbox.conf") + "'.\n";
  EXPECT_EQ(p.out.substr(0, p.out.find('\n', p.out.find('\n') + 1) + 1),
            "   Preview of the originals on the CD: nothing is copied.\n" + led);
  EXPECT_EQ(p.status, 1);

  remove_tree(cd + "/DAGGER");
  const CHILD_RESULT r = run({"/ud"});
  EXPECT_EQ(r.out, not_found("d:\\dagger\\arena2\\pal.raw") + led + "\n");
  EXPECT_EQ(r.status, 0);
  expect_untouched();
}

// Configurations that cannot be read, or are too large to be one, are
// passed over for the next: these come first in byte order, and each would
// mount the wrong CD.
TEST_F(DosboxRestore, WhatCannotBeReadIsPassedOver) {
  const std::string to_wrong = "[autoexec]\nmount d WRONG\n";
  write_whole(tmp / "a-big.conf", to_wrong + std::string(65537 - to_wrong.size(), '\n'));
  make_dirs(tmp / "a-dir.conf");
#ifndef _WIN32
  ASSERT_EQ(mkfifo((tmp / "a-pipe.conf").c_str(), 0644), 0);  // would wait for a writer
  write_whole(tmp / "a-locked.conf", to_wrong);
  if (geteuid() != 0) {
    chmod((tmp / "a-locked.conf").c_str(), 0);
  } else {  // root reads it anyway: make it another user's, in a shared folder
    ASSERT_EQ(chown((tmp / "a-locked.conf").c_str(), 65534, 65534), 0);
  }
  // A link is passed over whoever owns it and whatever it leads to: here a
  // file of ours that another user's link makes a configuration.
  write_whole(tmp / "wrong.txt", to_wrong);
  ASSERT_EQ(symlink("wrong.txt", (tmp / "a-link.conf").c_str()), 0);
  if (geteuid() == 0) {
    ASSERT_EQ(lchown((tmp / "a-link.conf").c_str(), 65534, 65534), 0);
  }
#endif
  write_whole(tmp / "z.conf", mount_line);
  const CHILD_RESULT p = run({"--preview", "/ud"});
  for (const char* passed : {"a-big.conf' is over 64 KiB", "a-dir.conf' is no plain file",
#ifndef _WIN32
                             "a-link.conf' is a link", "a-pipe.conf' is no plain file",
#endif
                            }) {
    EXPECT_NE(p.out.find("   Passed over: '" + sys(tmp / passed) + ".\n"), std::string::npos)
        << passed;
  }
  expect_all_copied(run({"/ud"}));
  expect_restored_from(cd);
}

// ---- Restore from a disc image ------------------------------------------------

// The CD's folder (DosboxRestore's) made into images in tmp/img: an ISO
// with Rock Ridge and Joliet beside its own names, one without versions,
// its sectors written raw in each layout, and cue sheets naming them. Each
// restores as the folder does, byte for byte, through DOSDRIVE_D and
// through a configuration's imgmount.
class ImageRestore : public DosboxRestore {
 protected:
  std::string img = tmp / "img";
  std::string iso_bytes;

  void SetUp() override {
    DosboxRestore::SetUp();
    if (!genisoimage_found()) GTEST_SKIP() << "genisoimage is not installed (scripts/deps)";
    if (path_exists(img + "/cd.iso")) return;
    make_dirs(img);
    ASSERT_TRUE(make_iso(cd, img + "/cd.iso", {"-R", "-J"}));
    ASSERT_TRUE(make_iso(cd, img + "/plain.iso"));
    ASSERT_TRUE(make_iso(cd, img + "/noversion.iso", {"-omit-version-number"}));
    iso_bytes = read_whole(img + "/plain.iso");
    write_whole(img + "/mode1.bin", raw_sectors(iso_bytes, RAW::MODE1_2352));
    write_whole(img + "/mode2.img", raw_sectors(iso_bytes, RAW::MODE2_2352));
    write_whole(img + "/form2336.bin", raw_sectors(iso_bytes, RAW::MODE2_2336));
    write_whole(img + "/mode1.cue", cue_sheet("MODE1.BIN", "MODE1/2352"));
    write_whole(img + "/form2336.cue", cue_sheet("form2336.bin", "mode2/2336"));
    // An audio track first, the data after it in the same file.
    write_whole(img + "/audio.bin", std::string(2352 * 75, '\x11') + raw_sectors(iso_bytes, RAW::MODE2_2352));
    write_whole(img + "/audio.cue",
                "REM made by hand\nFILE audio.bin BINARY\nTRACK 1 AUDIO\nINDEX 1 00:00:00\n"
                "TRACK 2 MODE2/2352\nINDEX 0 00:01:00\nINDEX 1 00:01:00\n");
  }

  CHILD_RESULT from_folder(const std::vector<std::string>& args) {
    LumentorTest::SetUp();
    return run(args, "", {"DOSDRIVE_D=" + cd});
  }
};

const char* const IMAGES[] = {"cd.iso",       "noversion.iso", "mode1.bin", "mode2.img",
                              "form2336.bin", "mode1.cue",     "form2336.cue", "audio.cue"};

TEST_F(ImageRestore, RestoresAsFromTheFolder) {
  const CHILD_RESULT folder = from_folder({"/ud"});
  const std::map<std::string, std::string> restored = snapshot(game);
  ASSERT_EQ(folder.status, 1);
  for (const char* image : IMAGES) {
    LumentorTest::SetUp();
    const CHILD_RESULT r = run({"/ud"}, "", {"DOSDRIVE_D=" + img + "/" + image});
    EXPECT_EQ(r.out, folder.out) << image;
    EXPECT_EQ(r.status, 1) << image;
    EXPECT_EQ(snapshot(game), restored) << image;

    LumentorTest::SetUp();
    write_whole(tmp / "dosbox.conf",
                std::string("[autoexec]\r\nimgmount d \"..\\img\\") + image + "\" -t iso\r\n");
    const CHILD_RESULT c = run({"/ud"});
    EXPECT_EQ(c.out, folder.out) << image << " mounted";
    EXPECT_EQ(c.status, 1) << image << " mounted";
    EXPECT_EQ(snapshot(game), restored) << image << " mounted";
    remove_tree(tmp / "dosbox.conf");
  }
}

// The preview reads the image as the restore does; only its heading's line
// on where the drive led differs.
TEST_F(ImageRestore, PreviewReadsTheImage) {
  const auto without_origin = [](std::string out) {
    const size_t second = out.find('\n') + 1;
    return out.erase(second, out.find('\n', second) + 1 - second);
  };
  const CHILD_RESULT folder = from_folder({"--preview", "/ud"});
  for (const char* image : {"cd.iso", "mode1.cue"}) {
    const CHILD_RESULT p = run({"--preview", "/ud"}, "", {"DOSDRIVE_D=" + img + "/" + image});
    EXPECT_EQ(without_origin(p.out), without_origin(folder.out)) << image;
    EXPECT_NE(p.out.find("   Drive D: is the disc image '" + sys(img + "/" + image) +
                         "', set by DOSDRIVE_D.\n"),
              std::string::npos)
        << p.out;
    EXPECT_EQ(p.status, 1);
  }
  write_whole(tmp / "dosbox.conf", "[autoexec]\nimgmount d ..\\img\\cd.iso -t cdrom\n");
  const CHILD_RESULT c = run({"--preview", "/ud"});
  EXPECT_NE(c.out.find("   Drive D: is the disc image '..\\img\\cd.iso', mounted by line 2 of '" +
                       sys(tmp / "dosbox.conf") + "'.\n"),
            std::string::npos)
      << c.out;
  expect_untouched();
}

// Broken images: each is named with what is wrong, in a preview too, and
// nothing is changed, even where only the last file the restore would copy
// meets the fault.
TEST_F(ImageRestore, BrokenImagesChangeNothing) {
  std::string loop = iso_bytes;
  set_extent(loop, record_of(loop, "DAGGER"), root_extent(loop));
  std::string past = iso_bytes;
  set_extent(past, record_of(past, "DAGGER.COL;1"), 0x00FFFFFF);
  std::string damaged = iso_bytes;
  damaged[record_of(damaged, "ARENA2")] = 20;
  write_whole(img + "/short.iso", iso_bytes.substr(0, 40 * 2048));
  write_whole(img + "/loop.iso", loop);
  write_whole(img + "/past.iso", past);
  write_whole(img + "/damaged.iso", damaged);
  write_whole(img + "/text.iso", "an image");
  write_whole(img + "/zeros.iso", std::string(80000, '\0'));
  write_whole(img + "/nobin.cue", cue_sheet("gone.bin", "MODE1/2352"));
  write_whole(img + "/audio-only.cue", "FILE a.wav WAVE\nTRACK 01 AUDIO\nINDEX 01 00:00:00\n");
  const struct {
    const char* image;
    std::string why;
  } cases[] = {
      {"short.iso", "is cut short: it holds fewer sectors than its volume"},
      {"loop.iso", "has a folder that leads back to itself"},
      {"past.iso", "lists a file or folder past its end"},
      {"damaged.iso", "has a damaged directory"},
      {"text.iso", "is no CD image (ISO 9660, raw sectors or a cue sheet)"},
      {"zeros.iso", "is no CD image (ISO 9660, raw sectors or a cue sheet)"},
      {"audio-only.cue", "is a cue sheet that names no data track"},
  };
  for (const auto& c : cases) {
    const std::string path = img + "/" + c.image;
    const std::string said =
        "   Error: Disc image '" + sys(path) + "' " + c.why + "; nothing was changed.\n\n";
    for (const char* preview : {"", "--preview"}) {
      std::vector<std::string> args = {"/ud"};
      if (*preview) args.insert(args.begin(), preview);
      const CHILD_RESULT r = run(args, "", {"DOSDRIVE_D=" + path});
      EXPECT_EQ(r.out, said) << c.image << preview;
      EXPECT_EQ(r.status, 0) << c.image << preview;
    }
  }
  const CHILD_RESULT r = run({"/ud"}, "", {"DOSDRIVE_D=" + img + "/nobin.cue"});
  EXPECT_EQ(r.out, "   Error: Disc image '" + sys(img + "/nobin.cue") +
                       "' is a cue sheet whose BINARY file 'gone.bin' cannot be opened;\n"
                       "     nothing was changed.\n\n");
  EXPECT_EQ(r.status, 0);
  // Through a configuration, the line that mounted it follows.
  write_whole(tmp / "dosbox.conf", "[autoexec]\nimgmount d ..\\img\\loop.iso -t iso\n");
  const CHILD_RESULT m = run({"/ud"});
  EXPECT_EQ(m.out, "   Error: Disc image '" + sys(img + "/loop.iso") +
                       "' has a folder that leads back to itself; nothing was changed.\n"
                       "   Drive D: is the disc image '..\\img\\loop.iso', mounted by line 2 of '" +
                       sys(tmp / "dosbox.conf") + "'.\n\n");
  EXPECT_EQ(m.status, 0);
  expect_untouched();
}

#ifndef _WIN32
// The image is opened as a palette is read: through a link of the user's
// own or root's, never another user's (here one to a real image); a pipe
// is neither an image nor a folder, and the drive holds nothing.
TEST_F(ImageRestore, OpenedAsAPaletteIsRead) {
  ASSERT_EQ(symlink("cd.iso", (img + "/linked.iso").c_str()), 0);
  ASSERT_EQ(mkfifo((img + "/pipe.iso").c_str(), 0644), 0);  // would wait for a writer
  const CHILD_RESULT p = run({"/ud"}, "", {"DOSDRIVE_D=" + img + "/pipe.iso"});
  EXPECT_EQ(p.out, not_found("d:\\dagger\\arena2\\pal.raw"));
  EXPECT_EQ(p.status, 0);
  if (geteuid() == 0) {
    const CHILD_RESULT own = run({"--preview", "/ud"}, "", {"DOSDRIVE_D=" + img + "/linked.iso"});
    EXPECT_EQ(own.status, 1);
    ASSERT_EQ(lchown((img + "/linked.iso").c_str(), 65534, 65534), 0);
    const CHILD_RESULT r = run({"/ud"}, "", {"DOSDRIVE_D=" + img + "/linked.iso"});
    EXPECT_EQ(r.out, "   Error: Disc image '" + img +
                         "/linked.iso' cannot be opened or read; nothing was changed.\n\n");
    EXPECT_EQ(r.status, 0);
  }
  expect_untouched();
}
#endif

// A file the image does not hold is missing as on a folder.
TEST_F(ImageRestore, AFileMissingFromTheImage) {
  remove_tree(cd + "/DAGGER");
  ASSERT_TRUE(make_iso(cd, img + "/data-only.iso"));
  const CHILD_RESULT r = run({"/ud"}, "", {"DOSDRIVE_D=" + img + "/data-only.iso"});
  EXPECT_EQ(r.out, not_found("d:\\dagger\\arena2\\pal.raw"));
  EXPECT_EQ(r.status, 0);
  expect_untouched();
}

}  // namespace
