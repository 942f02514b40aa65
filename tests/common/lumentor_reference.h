// What the tests expect of Lumentor, worked out apart from the tool's code:
// the gamma curve as the tool must compute it, a sample game directory with
// known contents, and the help text.
#ifndef LUMENTOR_REFERENCE_H
#define LUMENTOR_REFERENCE_H

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "child.h"
#include "tree.h"

// The curve with its documented precision: exponent and scale rounded to
// single precision, the powers in double, truncation toward zero, then the
// format's top level.
inline unsigned reference_level(float factor, unsigned c, bool col) {
  const float e = 1.0f / factor;
  const float s = static_cast<float>(63.0 / std::pow(64.0, static_cast<double>(e)));
  const double v = std::trunc(std::pow(static_cast<double>(c) + 1.0, static_cast<double>(e)) *
                              static_cast<double>(s));
  return static_cast<unsigned>(std::min(v, col ? 255.0 : 63.0));
}

// The full-range curve of a COL component (/f): 256 levels laid onto 0 to
// 255, exponent and scale in single precision as above. The top level stays
// 255, as on the exact curve: the single-precision scale alone would take
// it to 254 for many factors (3, for one).
inline unsigned reference_full_level(float factor, unsigned c) {
  const float e = 1.0f / factor;
  const float s = static_cast<float>(255.0 / std::pow(256.0, static_cast<double>(e)));
  const double v = std::trunc(std::pow(static_cast<double>(c) + 1.0, static_cast<double>(e)) *
                              static_cast<double>(s));
  return c == 255 ? 255 : static_cast<unsigned>(std::min(v, 255.0));
}

// A palette file's bytes after the tool has adjusted them by factor; full,
// the tool's default, puts COL files on the full-range curve, and 768-byte
// files holding a byte above 63 (8-bit ones) with them; without it (/c)
// every file is laid on the curve of 64 levels.
inline std::string reference_adjusted(const std::string& file, float factor, bool full = true) {
  const bool col = file.size() == 776;
  const bool wide = col || std::any_of(file.begin(), file.end(),
                                       [](char b) { return static_cast<unsigned char>(b) > 63; });
  std::string out = file;
  for (size_t i = col ? 8 : 0; i < out.size(); ++i) {
    const unsigned c = static_cast<unsigned char>(file[i]);
    out[i] = static_cast<char>(wide && full ? reference_full_level(factor, c)
                                            : reference_level(factor, c, col));
  }
  return out;
}

// Contents for a palette file: 768 colour bytes, after an 8-byte header for
// the COL format. Values run over the whole byte range (COL) or 0 to 63
// (PAL), shifted by seed so no two files are alike.
inline std::string sample_palette(bool col, unsigned seed) {
  std::string bytes;
  if (col) bytes = std::string("\x08\x03\x00\x00\x23\xB1", 6) + static_cast<char>(seed) + '\x7F';
  const unsigned top = col ? 255 : 63;
  for (unsigned i = 0; i < 768; ++i) bytes += static_cast<char>((i * 7 + seed * 13) % (top + 1));
  return bytes;
}

struct GAME_FILE {
  const char* tool_path;  // as the tool names and prints it
  const char* disk_path;  // as a real install spells it on disk
  bool col;
};

inline const std::vector<GAME_FILE>& game_files() {
  static const std::vector<GAME_FILE> files = {
      {"arena2\\pal.raw", "ARENA2/PAL.RAW", false},
      {"arena2\\ART_PAL.COL", "ARENA2/ART_PAL.COL", true},
      {"arena2\\DANKBMAP.COL", "ARENA2/DANKBMAP.COL", true},
      {"ARENA2\\FMAP_PAL.COL", "ARENA2/FMAP_PAL.COL", true},
      {"ARENA2\\NIGHTSKY.COL", "ARENA2/NIGHTSKY.COL", true},
      {"DATA\\DAGGER.COL", "DATA/DAGGER.COL", true},
      {"ARENA2\\MAP.PAL", "ARENA2/MAP.PAL", false},
      {"ARENA2\\OLDMAP.PAL", "ARENA2/OLDMAP.PAL", false},
      {"ARENA2\\OLDPAL.PAL", "ARENA2/OLDPAL.PAL", false},
      {"ARENA2\\PAL.PAL", "ARENA2/PAL.PAL", false}};
  return files;
}

// Fills root with ARENA2, DATA and the ten files; seed_base varies the
// colours (a CD made with another base differs from the installed game).
inline void make_game(const std::string& root, unsigned seed_base = 0) {
  make_dirs(root + "/ARENA2");
  make_dirs(root + "/DATA");
  unsigned seed = seed_base;
  for (const GAME_FILE& f : game_files()) {
    write_whole(root + "/" + f.disk_path, sample_palette(f.col, seed++));
  }
}

// A fake CD in the spelling of the real one, made anew at root:
// DAGGER\ARENA2\... for the game's ARENA2 files and DATA\DAGGER.COL at its
// root; seed_base as for make_game.
inline void make_cd(const std::string& root, unsigned seed_base) {
  remove_tree(root);
  make_dirs(root + "/DAGGER");
  make_game(root + "/DAGGER", seed_base);
  std::filesystem::rename(root + "/DAGGER/DATA", root + "/DATA");
}

// A game file's bytes on the CD at root; empty when it is not there.
inline std::string read_on_cd(const std::string& root, const GAME_FILE& f) {
  const std::string p = f.disk_path;
  return read_whole(root + (p.rfind("DATA/", 0) == 0 ? "/" : "/DAGGER/") + p);
}

// Where the tool keeps a palette's bytes before it first changes it.
inline const std::string KEPT = "LUMENTOR.ORG/";

// expected gets the files with the given indices kept as they are in was.
inline void add_kept(std::map<std::string, std::string>& expected,
                     const std::map<std::string, std::string>& was, const std::vector<int>& kept) {
  for (int i : kept) {
    const std::string path = game_files()[i].disk_path;
    expected[KEPT + path] = was.at(path);
  }
}

// tree without the kept folder of the game at game (a path in the tree,
// ending in "/", or "" for its root), for a test of other things than
// keeping whose run keeps what it changes.
inline TREE without_kept(TREE tree, const std::string& game) {
  const std::string folder = game + "LUMENTOR.ORG";
  for (auto it = tree.begin(); it != tree.end();) {
    const bool kept = it->first == folder || it->first.rfind(folder + "/", 0) == 0;
    it = kept ? tree.erase(it) : std::next(it);
  }
  return tree;
}

inline const std::vector<int> ALL_TEN = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};

// A path of the tree ("ARENA2/PAL.RAW") as a DOS name of the kept folder.
inline std::string kept_dos_name(const std::string& path) {
  std::string name = "LUMENTOR.ORG\\" + path;
  for (char& c : name) {
    if (c == '/') c = '\\';
  }
  return name;
}

// The line for f's kept original that cannot be used, kept or replaced:
// reason says why, outcome what became of the palette.
inline std::string kept_line(const GAME_FILE& f, const std::string& reason,
                             const std::string& outcome = "left as it is") {
  return "   Error: Kept original '" + kept_dos_name(f.disk_path) + "' " + reason + "; palette '" +
         f.tool_path + "' " + outcome + ".\n";
}

// The lines for f when the save does not go ahead because its original
// cannot be kept: the save's error with failure ("Failed to open file!" or
// "Could not write to file!"), then why on a line of its own.
inline std::string not_kept_lines(const GAME_FILE& f, const std::string& failure,
                                  const std::string& why) {
  return "   Error saving palette '" + std::string(f.tool_path) + "'       " + failure +
         "\n       Its original could not be kept: " + why + ".\n";
}
inline const char OPEN_FAILED[] = "Failed to open file!";
inline const char WRITE_FAILED[] = "Could not write to file!";

// Every regular file under root and its bytes (snapshot_tree's files), by
// relative path with "/" between its components on every system.
inline std::map<std::string, std::string> snapshot(const std::string& root) {
  std::map<std::string, std::string> files;
  for (const auto& [path, entry] : snapshot_tree(root)) {
    if (entry.kind == 'f') files[path] = entry.data;
  }
  return files;
}

// A sample game in a temporary directory, and its files as they were made.
class GAME_TEST : public ::testing::Test {
 protected:
  TEMP_DIR tmp;
  std::string game = tmp / "game";
  std::map<std::string, std::string> before;

  void SetUp() override {  // also called again by a test for a fresh game
    remove_tree(game);
    make_game(game);
    before = snapshot(game);
  }
};

// A restore's tests over a game fixture BASE (GAME_TEST's kind: tmp, game,
// before, and expect_kept(expected, was, kept), which adds the kept
// originals as the system's tests see them and compares the game with
// expected): a fake CD (make_cd) in drive E.
template <class BASE>
class RESTORE_TEST : public BASE {
 protected:
  std::string cd = this->tmp / "cd";
  std::vector<std::string> drive_e = {"DOSDRIVE_E=" + cd};

  void SetUp() override {
    BASE::SetUp();
    make_cd(cd, 100);
  }

  std::string on_cd(const GAME_FILE& f) { return read_on_cd(cd, f); }

  std::map<std::string, std::string> cd_bytes() {
    std::map<std::string, std::string> bytes;
    for (const GAME_FILE& f : game_files()) bytes[f.disk_path] = on_cd(f);
    return bytes;
  }

  // The files with the given indices hold the CD's bytes, the others their
  // own; the CD's bytes are kept as the originals of those copied.
  void expect_restored(const std::vector<int>& done) {
    std::map<std::string, std::string> expected = this->before;
    for (int i : done) expected[game_files()[i].disk_path] = on_cd(game_files()[i]);
    this->expect_kept(expected, cd_bytes(), done);
  }
};

// The help text; its banner names the tool and the version given.
inline std::string help_text(const std::string& version) {
  return "Lumentor " + version +
         " by the Lumentor authors; problems go to its issue tracker\n"
         "     Brightens or darkens TES:Daggerfall's palettes to increase the games\n"
         "playability on dark monitors.  Merely copy this file into your Daggerfall\n"
         "directory.  This is a totally unofficial product and I am in no way\n"
         "connected or related to Bethesda.\n"
         "\n"
         "   Format:  Lumentor [gamma] [/u<drive>] [/p]\n"
         "           Gamma .... The factor by which you wish to modify the palettes.\n"
         "                      A value of 1.5 is reasonable to increase brightness.\n"
         "       /u<drive> .... Replaces all the palettes with the originals from the\n"
         "                      cdrom. Drive is your cd-rom drive with the Daggerfall\n"
         "                      disk in it.  ex: /ud or /uF\n"
         "              /p .... Prompts you before modifying each palette. Useful if\n"
         "                      you want to change some but not others.\n"
         "\n"
         "It is entirely possible to mess up the palettes by specifying a too low or\n"
         "too high modification factor (0 would make everything black and 10000 would\n"
         "make everything white).  Try using a factor of 1.2 to 2 until the brightness\n"
         "is satisfactory.  You may need to copy some palette files from the CD-ROM if\n"
         "you are using the Small or Medium install size.  Any problems, comments,\n"
         "etc...just e-mail me.\n"
         "\n";
}

// What -h and --help write after the help text.
inline std::string help_additions() {
  return "   More options:\n"
         "       --preview .... Shows each palette as it is and as the factor would make\n"
         "                      it (with /u: beside the CD's original); changes nothing.\n"
         "                      With --undo or /o: what that run would write.\n"
         "  --preview=FILE .... The same, and a PNG picture of it written to FILE.\n"
         "              /c .... Lays every palette on the curve of 64 levels.\n"
         "              /f .... Each palette on its own range (the default): a factor\n"
         "                      above 1 now brightens every palette.\n"
         "          --undo .... Writes back the originals kept in LUMENTOR.ORG; no CD\n"
         "                      needed. A palette's bytes are kept there before a factor\n"
         "                      first changes it, and a restore with /u keeps the CD's.\n"
         "              /o .... Lays the factor on the kept originals, not on the files\n"
         "                      as they are now: runs do not pile up, 1.5 /o twice is\n"
         "                      1.5 once.\n"
         "          -C DIR .... Runs in the folder DIR, as if started there.\n"
         "       --version .... Shows the name and version of Lumentor.\n"
         "\n";
}

// The tool's messages with one value put in.
inline std::string format(const char* pattern, const std::string& value) {
  char buf[512];
  snprintf(buf, sizeof buf, pattern, value.c_str());
  return buf;
}

inline std::string saved_line(const GAME_FILE& f) {
  return format("     Palette '%s' modified and saved.\n", f.tool_path);
}

inline std::string copy_line(const GAME_FILE& f) {
  return format("     Copying file %s\n", f.tool_path);
}

// Everything a run prints that adjusts all ten files.
inline std::string saved_all() {
  std::string out;
  for (const GAME_FILE& f : game_files()) out += saved_line(f);
  return out + "\n";
}

// The run lock's texts: another run holds it (said once, then given up
// after the wait), or what stands at its name is no lock.
inline const char LOCK_WAITING[] = "   Waiting for another run of Lumentor in this directory...\n";
inline const char LOCK_GAVE_UP[] =
    "   Error: Another run of Lumentor is still working here; nothing was changed.\n";
inline const char NO_LOCK[] =
    "   Error: Lumentor cannot take its lock '.lumentor-lock' here; nothing was changed.\n";

// The tool's texts for refused runs.
inline const char FACTOR_REFUSED[] = "   The factor of %s is not valid, aborting!\n";
inline const char UNKNOWN_OPTION[] = "   Error: Unknown option '%s'; nothing was changed.\n";
inline const char NO_DRIVE[] = "   Error: You must specify the CD-ROM path (ex: /ud)\n";
inline const char ABORTING[] = "      Aborting...\n\n";

// An argument list and everything the tool prints for it.
struct ARGS_CASE {
  std::vector<std::string> args;
  std::string out;
};

// The help and the version, on every system: status 1, nothing touched.
inline std::vector<ARGS_CASE> help_cases(const std::string& version) {
  const std::string help = help_text(version);
  const std::string name = "Lumentor " + version + "\n";
  return {
      {{}, help},
      {{"?"}, help},
      {{"/?"}, help},
      {{"1.5", "a?b", "/u"}, help},
      {{"?", "/u"}, help},
      {{"--preview=a?b", "2"}, help},
      {{"-h"}, help + help_additions()},
      {{"--help", "/u"}, help + help_additions()},
      {{"--version"}, name},
      {{"2", "--version", "?"}, name},
  };
}

// Refused runs, on every system: status 0, nothing touched. A factor is a
// decimal number alone: hexadecimal, "inf" and "nan" are factors of 0.
inline std::vector<ARGS_CASE> refused_cases() {
  return {
      {{"/u"}, NO_DRIVE},
      {{"/U", "1.5"}, NO_DRIVE},
      {{"/u", "?"}, NO_DRIVE},
      {{"0"}, format(FACTOR_REFUSED, "0.000000")},
      {{"-1"}, format(FACTOR_REFUSED, "-1.000000")},
      {{"/x"}, format(FACTOR_REFUSED, "0.000000")},
      {{"abc"}, format(FACTOR_REFUSED, "0.000000")},
      {{"0x2"}, format(FACTOR_REFUSED, "0.000000")},
      {{"inf"}, format(FACTOR_REFUSED, "0.000000")},
      {{"nan"}, format(FACTOR_REFUSED, "0.000000")},
      {{"-1e400"}, format(FACTOR_REFUSED, "-inf")},  // beyond double precision
      {{"/pp"}, format(FACTOR_REFUSED, "0.000000")},
      {{"2", "0"}, format(FACTOR_REFUSED, "0.000000")},
      // A word after "--" that is none of the tool's options is no factor.
      {{"--Preview", "1.5"}, format(UNKNOWN_OPTION, "--Preview")},
      {{"--prevew", "1.5"}, format(UNKNOWN_OPTION, "--prevew")},
      {{"1.5", "--"}, format(UNKNOWN_OPTION, "--")},
      {{"--undo=all"}, format(UNKNOWN_OPTION, "--undo=all")},
      {{"--help-me"}, format(UNKNOWN_OPTION, "--help-me")},
      {{"--1.5"}, format(UNKNOWN_OPTION, "--1.5")},
  };
}

// A dash and a letter is an option as "--" and a word are, none of them the
// tool's: refused, not read as a factor of 0 for a later one to replace. A
// dash before a digit or a point begins a factor, refused when not above
// zero; "-nan" and "-inf" are refused either way.
inline std::vector<ARGS_CASE> slip_cases() {
  return {
      {{"-preview", "1.5"}, format(UNKNOWN_OPTION, "-preview")},
      {{"-p", "1.5"}, format(UNKNOWN_OPTION, "-p")},
      {{"-undo"}, format(UNKNOWN_OPTION, "-undo")},
      {{"1.5", "-P"}, format(UNKNOWN_OPTION, "-P")},
      {{"-H"}, format(UNKNOWN_OPTION, "-H")},
      {{"-help"}, format(UNKNOWN_OPTION, "-help")},
      {{"-c", "dir"}, format(UNKNOWN_OPTION, "-c")},
      {{"-Cdir"}, format(UNKNOWN_OPTION, "-Cdir")},
      {{"-x1.5"}, format(UNKNOWN_OPTION, "-x1.5")},
      {{"-nan"}, format(UNKNOWN_OPTION, "-nan")},
      {{"-inf"}, format(UNKNOWN_OPTION, "-inf")},
      {{"-e5"}, format(UNKNOWN_OPTION, "-e5")},
      {{"/ue", "-u"}, format(UNKNOWN_OPTION, "-u")},  // before the restore runs
      {{"-1"}, format(FACTOR_REFUSED, "-1.000000")},
      {{"-0.5"}, format(FACTOR_REFUSED, "-0.500000")},
      {{"-.5"}, format(FACTOR_REFUSED, "-0.500000")},
      {{"-1,5"}, format(FACTOR_REFUSED, "-1.500000")},
      {{"-"}, format(FACTOR_REFUSED, "0.000000")},
      {{"-/p"}, format(FACTOR_REFUSED, "0.000000")},
  };
}

#endif
