// lumentor.exe run in temporary game directories under Windows: what it
// prints (CR LF read as LF), its exit status, and every file of the game
// byte for byte afterwards. The expectations are those of the POSIX
// end-to-end tests; where Windows differs by nature (attributes for
// permission bits, a file held open, its own C run-time's atof), its own
// counterpart is tested.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "child.h"
#include "lumentor_reference.h"
#include "tree.h"
#include "win32_support.h"

namespace {

const char LOAD_FAILED[] = "   Error loading palette '%s'       Failed to open file!\n";
const char SAVE_FAILED[] = "   Error saving palette '%s'       Failed to open file!\n";
const char COPY_FAILED[] = "   Error: Could not copy files!\n\n";

using FILES = std::map<std::string, std::string>;

// Every file and directory under root (directories end in "/"), hidden
// ones included, by relative path with "/" between components.
FILES snapshot_of(const std::string& root) {
  FILES files;
  for (const auto& [path, entry] : snapshot_tree(root)) {
    files[entry.kind == 'd' ? path + "/" : path] = entry.data;
  }
  return files;
}

// expected gets the kept folder with the files of the given indices kept as
// they are in was, and its folders.
void add_kept_entries(FILES& expected, const FILES& was, const std::vector<int>& kept) {
  for (int i : kept) {
    const std::string path = game_files()[i].disk_path;
    expected[KEPT + path] = was.at(path);
    expected[KEPT] = "";
    expected[KEPT + path.substr(0, path.find('/') + 1)] = "";
  }
}

std::string full_run_output() {
  std::string out;
  for (const GAME_FILE& f : game_files()) out += saved_line(f);
  return out + "\n";
}

class Win32Tool : public ::testing::Test {
 protected:
  TEMP_DIR tmp;
  std::string game = tmp / "game";
  FILES before;

  void SetUp() override {  // also called again by a test for a fresh game
    remove_tree(game);
    make_game(game);
    before = snapshot_of(game);
  }

  CHILD_RESULT run(const std::vector<std::string>& args, const std::string& input = "",
                   const std::vector<std::string>& env = {}) {
    return run_program(tool_path(), args, game, input, env);
  }

  // The files with the given indices are adjusted by factor (times over),
  // the rest as they were; the kept ones (by default those adjusted) are
  // kept as they were first, and nothing else is in the game directory.
  void expect_adjusted(float factor, const std::vector<int>& done, int times = 1) {
    expect_adjusted(factor, done, times, done);
  }
  void expect_adjusted(float factor, const std::vector<int>& done, int times,
                       const std::vector<int>& kept) {
    FILES expected = before;
    for (int i : done) {
      std::string& bytes = expected[game_files()[i].disk_path];
      for (int k = 0; k < times; ++k) bytes = reference_adjusted(bytes, factor);
    }
    add_kept_entries(expected, before, kept);
    EXPECT_EQ(snapshot_of(game), expected);
  }
  void expect_untouched() { EXPECT_EQ(snapshot_of(game), before); }
};

// A palette that is a directory, one with the read-only attribute, one that
// another program holds open against writers: each gets its documented
// failure line, its bytes stay, and the other nine are processed. A hidden
// and a system palette are rewritten and keep those attributes.
TEST_F(Win32Tool, ObstaclesAmongTheTen) {
  ASSERT_TRUE(DeleteFileW(wide(game + "/ARENA2/MAP.PAL").c_str()));
  make_dirs(game + "/ARENA2/MAP.PAL");
  write_whole(game + "/ARENA2/MAP.PAL/INSIDE.TXT", "kept");
  set_attributes(game + "/ARENA2/FMAP_PAL.COL", FILE_ATTRIBUTE_READONLY);
  set_attributes(game + "/ARENA2/PAL.PAL", FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE);
  set_attributes(game + "/DATA/DAGGER.COL", FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE);
  // As the file system holds them: one may add the archive bit of its own.
  const char* const marked[] = {"/ARENA2/FMAP_PAL.COL", "/ARENA2/PAL.PAL", "/DATA/DAGGER.COL"};
  uint32_t marks[3];
  for (int i = 0; i < 3; ++i) marks[i] = attributes_of(game + marked[i]) & 0xFF;
  EXPECT_NE(marks[0] & FILE_ATTRIBUTE_READONLY, 0u);
  EXPECT_NE(marks[1] & FILE_ATTRIBUTE_HIDDEN, 0u);
  EXPECT_NE(marks[2] & FILE_ATTRIBUTE_SYSTEM, 0u);
  before = snapshot_of(game);
  CHILD_RESULT r;
  {
    HELD_FILE held(game + "/ARENA2/OLDMAP.PAL", FILE_SHARE_READ);
    r = run({"1.5"});
  }
  std::string out;
  for (int i = 0; i < 10; ++i) {
    const GAME_FILE& f = game_files()[i];
    if (i == 6) {
      out += format(LOAD_FAILED, f.tool_path);
    } else if (i == 3 || i == 7) {
      out += format(SAVE_FAILED, f.tool_path);
    } else {
      out += saved_line(f);
    }
  }
  EXPECT_EQ(r.out, out + "\n");
  EXPECT_EQ(r.status, 1);
  expect_adjusted(1.5f, {0, 1, 2, 4, 5, 8, 9});  // a refused save keeps nothing
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(attributes_of(game + marked[i]) & 0xFF, marks[i]) << marked[i];
}

// Runs started together on one game directory take turns: each file is
// brightened once per run.
TEST_F(Win32Tool, RunsOnOneGameTakeTurns) {
  const int RUNS = 6;
  std::vector<HANDLE> processes;
  std::wstring line = L"\"" + wide(tool_path()) + L"\" 1.5";
  HANDLE nul = CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                           nullptr, OPEN_EXISTING, 0, nullptr);
  SetHandleInformation(nul, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
  for (int i = 0; i < RUNS; ++i) {
    STARTUPINFOW si = {};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = si.hStdOutput = si.hStdError = nul;
    PROCESS_INFORMATION pi;
    std::wstring command = line;
    ASSERT_TRUE(CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr,
                               wide(game).c_str(), &si, &pi));
    CloseHandle(pi.hThread);
    processes.push_back(pi.hProcess);
  }
  for (HANDLE p : processes) {
    WaitForSingleObject(p, INFINITE);
    DWORD code = 0;
    GetExitCodeProcess(p, &code);
    EXPECT_EQ(code, 1u);
    CloseHandle(p);
  }
  CloseHandle(nul);
  expect_adjusted(1.5f, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, RUNS);
}

// ---- The run lock ---------------------------------------------------------------

const char WAITING[] = "   Waiting for another run of Lumentor in this directory...\n";
const char GAVE_UP[] =
    "   Error: Another run of Lumentor is still working here; nothing was changed.\n";
const char NO_LOCK[] =
    "   Error: Lumentor cannot take its lock '.lumentor-lock' here; nothing was changed.\n";

// Another run's lock, as a run holds it: open with no sharing, gone with
// its handle.
HANDLE hold_lock(const std::string& game) {
  return CreateFileW(wide(game + "\\.lumentor-lock").c_str(), GENERIC_READ | GENERIC_WRITE | DELETE,
                     0, nullptr, CREATE_NEW, FILE_FLAG_DELETE_ON_CLOSE, nullptr);
}

// A run that finds the lock held says so, waits and gives up, changing
// nothing; once it is free the run goes through and leaves no lock file.
TEST_F(Win32Tool, HeldLockMakesTheRunWaitThenGiveUp) {
  HANDLE held = hold_lock(game);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  for (const char* arg : {"1.5", "--preview"}) {
    SCOPED_TRACE(arg);
    const CHILD_RESULT r = run({arg}, "", {"LUMENTOR_LOCK_WAIT=1"});
    EXPECT_EQ(lf_lines(r.out), std::string(WAITING) + GAVE_UP);
    EXPECT_EQ(r.status, 0);
  }
  CloseHandle(held);
  expect_untouched();
  const CHILD_RESULT r = run({"1.5"});
  EXPECT_EQ(lf_lines(r.out), full_run_output());
  expect_adjusted(1.5f, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9});
}

// A lock file an earlier program left is taken over and removed; a folder
// at the lock's name is no lock: the run stops before changing anything,
// and the preview still shows the palettes.
TEST_F(Win32Tool, WhatStandsAtTheLocksName) {
  write_whole(game + "\\.lumentor-lock", "");
  CHILD_RESULT r = run({"1.5"});
  EXPECT_EQ(lf_lines(r.out), full_run_output());
  expect_adjusted(1.5f, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9});

  SetUp();
  const std::string preview = run({"--preview", "1.5"}).out;
  make_dirs(game + "\\.lumentor-lock");
  before = snapshot_of(game);
  r = run({"1.5"});
  EXPECT_EQ(lf_lines(r.out), NO_LOCK);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(run({"--preview", "1.5"}).out, preview);
  expect_untouched();
}

// Without standard output the run still does its work, says so on standard
// error and ends with status 0; no palette receives a byte of the report.
TEST_F(Win32Tool, WithoutStandardOutput) {
  const CHILD_RESULT r = run_without_output(tool_path(), {"1.5"}, game);
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.out.find("lumentor: could not write to standard output"), std::string::npos) << r.out;
  expect_adjusted(1.5f, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9});
}

// A game folder whose path holds letters beyond ASCII, and a CD folder too.
TEST_F(Win32Tool, AGameUnderANonAsciiPath) {
  const std::string home = tmp / "J\xC3\xB6rg\\Spi\xC3\xA9le";
  make_game(home + "\\DAGGER");
  const FILES made = snapshot_of(home + "\\DAGGER");
  const CHILD_RESULT r = run_program(tool_path(), {"1.5"}, home + "\\DAGGER");
  EXPECT_EQ(r.out, full_run_output());
  EXPECT_EQ(r.status, 1);
  FILES expected = made;
  for (const GAME_FILE& f : game_files()) {
    expected[f.disk_path] = reference_adjusted(made.at(f.disk_path), 1.5f);
  }
  add_kept_entries(expected, made, ALL_TEN);
  EXPECT_EQ(snapshot_of(home + "\\DAGGER"), expected);

  const std::string cd = tmp / "CD \xE2\x80\x94 Daggerfall";
  make_game(cd + "/DAGGER", 100);
  ASSERT_TRUE(MoveFileW(wide(cd + "/DAGGER/DATA").c_str(), wide(cd + "/DATA").c_str()));
  const CHILD_RESULT u =
      run_program(tool_path(), {"/ue"}, home + "\\DAGGER", "", {"DOSDRIVE_E=" + cd});
  std::string copied;
  for (const GAME_FILE& f : game_files()) copied += copy_line(f);
  EXPECT_EQ(u.out, copied);
  EXPECT_EQ(u.status, 1);
  EXPECT_EQ(read_whole(home + "\\DAGGER\\ARENA2\\PAL.PAL"),
            read_whole(cd + "\\DAGGER\\ARENA2\\PAL.PAL"));
}

// A factor beyond ASCII is the bytes given, as on every system: a
// full-width digit is no digit to atof, where the ANSI code page would have
// made it one.
TEST_F(Win32Tool, AFactorBeyondAscii) {
  for (const char* arg : {"\xEF\xBC\x92", "\xEF\xBC\x91.5"}) {
    const CHILD_RESULT r = run({arg});
    EXPECT_EQ(r.out, format(FACTOR_REFUSED, "0.000000")) << arg;
    EXPECT_EQ(r.status, 0) << arg;
    expect_untouched();
  }
}

// ---- Restore from the CD ----------------------------------------------------

// A fake CD (make_cd) mapped as drive E:.
class Win32Restore : public Win32Tool {
 protected:
  std::string cd = tmp / "cd";
  std::vector<std::string> drive_e = {"DOSDRIVE_E=" + cd};

  void SetUp() override {
    Win32Tool::SetUp();
    make_cd(cd, 100);
  }

  std::string on_cd(const GAME_FILE& f) { return read_on_cd(cd, f); }

  // The files with the given indices hold the CD's bytes, the others their
  // own; the CD's bytes are kept as the originals of those copied.
  void expect_restored(const std::vector<int>& done) {
    FILES expected = before, cd_bytes;
    for (int i : done) {
      const GAME_FILE& f = game_files()[i];
      expected[f.disk_path] = cd_bytes[f.disk_path] = on_cd(f);
    }
    add_kept_entries(expected, cd_bytes, done);
    EXPECT_EQ(snapshot_of(game), expected);
  }
};

TEST_F(Win32Restore, CopiesAllTenFromBothPlacesOnTheCd) {
  for (const char* arg : {"/ue", "/UEXTRA"}) {
    SetUp();
    set_attributes(game + "/ARENA2/PAL.PAL", FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE);
    const CHILD_RESULT r = run({"0", arg}, "", drive_e);
    std::string out;
    for (const GAME_FILE& f : game_files()) out += copy_line(f);
    EXPECT_EQ(r.out, out) << arg;  // no closing line break in this mode
    EXPECT_EQ(r.status, 1);
    expect_restored({0, 1, 2, 3, 4, 5, 6, 7, 8, 9});
    EXPECT_EQ(attributes_of(game + "/ARENA2/PAL.PAL") & 0xFF,
              static_cast<uint32_t>(FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE));
  }
}

// A read-only palette, a directory in a palette's place, and a file another
// program holds open each stop the copy as a failed copy; the game keeps
// its bytes.
TEST_F(Win32Restore, DestinationsThatCannotBeWritten) {
  struct CASE {
    const char* name;
    int at;  // the file whose copy fails
  } cases[] = {{"read-only", 0}, {"directory", 2}, {"held open", 4}};
  for (const CASE& c : cases) {
    SetUp();
    const GAME_FILE& f = game_files()[c.at];
    const std::string path = game + "/" + f.disk_path;
    if (c.at == 0) set_attributes(path, FILE_ATTRIBUTE_READONLY);
    if (c.at == 2) {
      ASSERT_TRUE(DeleteFileW(wide(path).c_str()));
      make_dirs(path);
    }
    before = snapshot_of(game);
    CHILD_RESULT r;
    {
      std::unique_ptr<HELD_FILE> held;
      if (c.at == 4) held = std::make_unique<HELD_FILE>(path, FILE_SHARE_READ);
      r = run({"/ue"}, "", drive_e);
    }
    std::string out;
    for (int i = 0; i <= c.at; ++i) out += copy_line(game_files()[i]);
    EXPECT_EQ(r.out, out + COPY_FAILED) << c.name;
    EXPECT_EQ(r.status, 0) << c.name;
    std::vector<int> done;
    for (int i = 0; i < c.at; ++i) done.push_back(i);
    expect_restored(done);  // nothing kept for the copy that failed
  }
}

// A drive that is there and ready is the system's own, whatever a DOSBox
// configuration beside the game mounts as it; a letter without one is the
// configuration's.
TEST_F(Win32Restore, AReadyDriveWinsOverAConfiguration) {
  write_whole(tmp / "dosbox.conf", "[autoexec]\r\nmount C cd\r\nmount M cd\r\n");
  const CHILD_RESULT r = run({"/uc"});
  EXPECT_EQ(r.out,
            "  Error: File 'c:\\dagger\\arena2\\pal.raw' not found!\n"
            "     Make sure you specify the correct CD-ROM path and that the Daggerfall\n"
            "     CD is in the drive.\n\n");
  EXPECT_EQ(r.status, 0);
  expect_restored({});
  const CHILD_RESULT m = run({"/um"});
  std::string out;
  for (const GAME_FILE& f : game_files()) out += copy_line(f);
  EXPECT_EQ(m.out, out);
  EXPECT_EQ(m.status, 1);
  expect_restored({0, 1, 2, 3, 4, 5, 6, 7, 8, 9});
}

}  // namespace
