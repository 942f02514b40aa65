// lumentor.exe run in temporary game directories under Windows: what it
// prints (CR LF read as LF), its exit status, and every file of the game
// byte for byte afterwards. The expectations are those of the POSIX
// end-to-end tests; where Windows differs by nature (attributes for
// permission bits, a file held open, its own C run-time's atof), its own
// counterpart is tested.
#include <gtest/gtest.h>
#include <windows.h>
// after windows.h, which they need
#include <aclapi.h>
#include <sddl.h>
#include <winioctl.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <iostream>
#include <limits>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "child.h"
#include "held_run.h"
#include "lumentor_reference.h"
#include "tree.h"
#include "win32_support.h"

namespace {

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
    expect_kept(expected, before, kept);
  }
  // expected, with the files of the given indices kept as they are in was,
  // and the kept folders.
  void expect_kept(FILES expected, const FILES& was, const std::vector<int>& kept) {
    add_kept_entries(expected, was, kept);
    EXPECT_EQ(snapshot_of(game), expected);
  }
  void expect_untouched() { EXPECT_EQ(snapshot_of(game), before); }
};

// A palette that another program holds open against writers gets its
// documented failure line, its bytes stay, and the other nine are
// processed; a hidden and a system palette are rewritten and keep those
// attributes. A directory or a read-only file in a palette's place is the
// same on both systems (common/test_obstacles).
TEST_F(Win32Tool, ObstaclesAmongTheTen) {
  set_attributes(game + "/ARENA2/PAL.PAL", FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE);
  set_attributes(game + "/DATA/DAGGER.COL", FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE);
  // As the file system holds them: one may add the archive bit of its own.
  const char* const marked[] = {"/ARENA2/PAL.PAL", "/DATA/DAGGER.COL"};
  uint32_t marks[2];
  for (int i = 0; i < 2; ++i) marks[i] = attributes_of(game + marked[i]) & 0xFF;
  EXPECT_NE(marks[0] & FILE_ATTRIBUTE_HIDDEN, 0u);
  EXPECT_NE(marks[1] & FILE_ATTRIBUTE_SYSTEM, 0u);
  before = snapshot_of(game);
  CHILD_RESULT r;
  {
    HELD_FILE held(game + "/ARENA2/OLDMAP.PAL", FILE_SHARE_READ);
    r = run({"1.5"});
  }
  std::string out;
  for (int i = 0; i < 10; ++i) {
    const GAME_FILE& f = game_files()[i];
    out += i == 7 ? format(SAVE_FAILED, f.tool_path) : saved_line(f);
  }
  EXPECT_EQ(r.out, out + "\n");
  EXPECT_EQ(r.status, 1);
  expect_adjusted(1.5f, {0, 1, 2, 3, 4, 5, 6, 8, 9});  // a refused save keeps nothing
  for (int i = 0; i < 2; ++i)
    EXPECT_EQ(attributes_of(game + marked[i]) & 0xFF, marks[i]) << marked[i];
}

// ---- The run lock ---------------------------------------------------------------

// A program that holds the lock file open only to look at its attributes
// (which the lock's sharing does not bar: a virus scanner, an indexer)
// while the run that held it ends keeps no later run waiting: each takes the
// lock at once, and once the reader is gone nothing of the lock is left.
TEST_F(Win32Tool, AReaderOfTheLockKeepsNoRunWaiting) {
  DWORD ended;
  HANDLE reader;
  {
    HELD_RUN holder(tool_path(), game, {"/p", "1.5"});
    ASSERT_TRUE(holder.wait_for("(Y/N/A/Q)?\n")) << holder.output();
    reader = CreateFileW(wide(game + "\\.lumentor-lock").c_str(), FILE_READ_ATTRIBUTES,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    ASSERT_NE(reader, INVALID_HANDLE_VALUE);
    ended = holder.finish("q");
  }
  EXPECT_EQ(ended, 0u);
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    const CHILD_RESULT r = run({"1.5"}, "", {"LUMENTOR_LOCK_WAIT=10"});
    EXPECT_EQ(lf_lines(r.out), saved_all());  // no wait said
    EXPECT_EQ(r.status, 1);
  }
  CloseHandle(reader);
  expect_adjusted(1.5f, ALL_TEN, 2);
}

// Without standard output the run still does its work, says so on standard
// error and ends with status 0; no palette receives a byte of the report.
// A pipe whose reader has gone is said as on POSIX.
TEST_F(Win32Tool, WithoutStandardOutput) {
  const CHILD_RESULT r = run_without_output(tool_path(), {"1.5"}, game);
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.out.find("lumentor: could not write to standard output"), std::string::npos) << r.out;
  expect_adjusted(1.5f, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9});
  const CHILD_RESULT gone = run_into_closed_pipe(tool_path(), {"--version"}, game);
  EXPECT_EQ(gone.out, "lumentor: could not write to standard output: Broken pipe\n");
  EXPECT_EQ(gone.status, 0);
}

// A game folder whose path holds letters beyond ASCII, and a CD folder too.
TEST_F(Win32Tool, AGameUnderANonAsciiPath) {
  const std::string home = tmp / "J\xC3\xB6rg\\Spi\xC3\xA9le";
  make_game(home + "\\DAGGER");
  const FILES made = snapshot_of(home + "\\DAGGER");
  const CHILD_RESULT r = run_program(tool_path(), {"1.5"}, home + "\\DAGGER");
  EXPECT_EQ(r.out, saved_all());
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
using Win32Restore = RESTORE_TEST<Win32Tool>;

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

// A drive that is there and ready stands for the CD only where it holds the
// CD's files; otherwise the letter is what a DOSBox configuration beside the
// game mounts (C: is ready here, and holds no game).
TEST_F(Win32Restore, AReadyDriveCountsOnlyWithTheCdsFiles) {
  write_whole(tmp / "dosbox.conf", "[autoexec]\r\nmount C cd\r\nmount M cd\r\n");
  for (const char* arg : {"/uc", "/um"}) {
    SetUp();
    const CHILD_RESULT r = run({arg});
    std::string out;
    for (const GAME_FILE& f : game_files()) out += copy_line(f);
    EXPECT_EQ(r.out, out) << arg;
    EXPECT_EQ(r.status, 1) << arg;
    expect_restored({0, 1, 2, 3, 4, 5, 6, 7, 8, 9});
  }
}

// What cmd's "set DOSDRIVE_E="C:\Games\Dagger CD"" gives, quotes and all,
// and a blank typed after the closing quote; a configuration saved in the
// ANSI code page, as DOSBox for Windows reads it, naming a folder beyond
// ASCII; and a mount of a path rooted on the current drive, the game's.
TEST_F(Win32Restore, QuotedVariablesAndAnsiConfigurations) {
  struct CASE {
    const char* what;
    std::string conf;
    std::vector<std::string> env;
    std::string arg;
  };
  const CASE cases[] = {
      {"a quoted variable", "", {"DOSDRIVE_E=\"" + sys(cd) + "\""}, "/ue"},
      {"a blank after the quotes", "", {"DOSDRIVE_E= \"" + sys(cd) + "\" "}, "/ue"},
      {"a path without its drive", "[autoexec]\r\nmount M \"" + sys(cd).substr(2) + "\"\r\n", {},
       "/um"},
      {"a Windows-1252 line", "[autoexec]\r\nmount M \"caf\xE9\"\r\n", {}, "/um"},
  };
  for (const CASE& c : cases) {
    SetUp();
    // The helpers spell names in the ANSI code page: the folder is made in
    // ASCII and given its name through the wide API.
    remove_tree(tmp / "cafe");
    make_cd(tmp / "cafe", 100);
    const std::string from = sys(tmp / "cafe");
    const std::wstring wide_from(from.begin(), from.end());
    RemoveDirectoryW((wide_from.substr(0, wide_from.size() - 1) + L"\u00e9").c_str());
    MoveFileW(wide_from.c_str(), (wide_from.substr(0, wide_from.size() - 1) + L"\u00e9").c_str());
    if (!c.conf.empty()) write_whole(tmp / "dosbox.conf", c.conf);
    const CHILD_RESULT r = run({c.arg}, "", c.env);
    std::string out;
    for (const GAME_FILE& f : game_files()) out += copy_line(f);
    EXPECT_EQ(r.out, out) << c.what;
    expect_restored({0, 1, 2, 3, 4, 5, 6, 7, 8, 9});
  }
}

// ---- Kept originals ---------------------------------------------------------

// Reading what a file holds, its attributes and its extended attributes;
// every right that changes an entry, what it holds, who may use it or
// whether it is there at all.
const ACCESS_MASK READS = FILE_READ_DATA | FILE_READ_ATTRIBUTES | FILE_READ_EA;
const ACCESS_MASK WRITES = FILE_WRITE_DATA | FILE_APPEND_DATA | FILE_WRITE_EA |
                           FILE_WRITE_ATTRIBUTES | FILE_DELETE_CHILD | DELETE | WRITE_DAC |
                           WRITE_OWNER;


// Gives the file or folder at path the DACL of an SDDL text ("ME" the test's
// user) through its own handle, so that nothing inside takes it over.
void give_dacl(const std::string& path, std::string sddl) {
  sddl = as_me(sddl);
  PSECURITY_DESCRIPTOR sd = nullptr;
  ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorW(wide(sddl).c_str(),
                                                                   SDDL_REVISION_1, &sd, nullptr))
      << sddl;
  HANDLE h = CreateFileW(wide(path).c_str(), READ_CONTROL | WRITE_DAC,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  EXPECT_NE(h, INVALID_HANDLE_VALUE) << path;
  EXPECT_TRUE(SetKernelObjectSecurity(h, DACL_SECURITY_INFORMATION, sd)) << path;
  CloseHandle(h);
  LocalFree(sd);
}

// What the entries of the DACL at path that apply to it grant, generic
// rights spelt out (no DACL grants everything): to trustee, an SDDL SID
// ("WD" everyone, "BU" the users), or for "others" to anyone but its owner,
// SYSTEM and the Administrators.
ACCESS_MASK granted(const std::string& path, const std::string& trustee) {
  PSID owner = nullptr, who = nullptr;
  PACL acl = nullptr;
  PSECURITY_DESCRIPTOR sd = nullptr;
  std::wstring name = wide(path);
  if (GetNamedSecurityInfoW(name.data(), SE_FILE_OBJECT,
                            OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, &owner, nullptr,
                            &acl, nullptr, &sd) != ERROR_SUCCESS ||
      (trustee != "others" && !ConvertStringSidToSidW(wide(trustee).c_str(), &who))) {
    ADD_FAILURE() << path << " " << trustee;
    return 0;
  }
  ACCESS_MASK mask = acl ? 0 : FILE_ALL_ACCESS;
  GENERIC_MAPPING files = {FILE_GENERIC_READ, FILE_GENERIC_WRITE, FILE_GENERIC_EXECUTE,
                           FILE_ALL_ACCESS};
  for (DWORD i = 0; acl && i < acl->AceCount; ++i) {
    void* ace = nullptr;
    GetAce(acl, i, &ace);
    auto* a = static_cast<ACCESS_ALLOWED_ACE*>(ace);
    if (a->Header.AceType != ACCESS_ALLOWED_ACE_TYPE || (a->Header.AceFlags & INHERIT_ONLY_ACE)) {
      continue;
    }
    PSID sid = &a->SidStart;
    const bool counts = who ? EqualSid(sid, who)
                            : !EqualSid(sid, owner) && !IsWellKnownSid(sid, WinLocalSystemSid) &&
                                  !IsWellKnownSid(sid, WinBuiltinAdministratorsSid);
    if (counts) {
      ACCESS_MASK m = a->Mask;
      MapGenericMask(&m, &files);
      mask |= m;
    }
  }
  LocalFree(who);
  LocalFree(sd);
  return mask;
}

// A junction at link that leads to target; false where the system makes none.
bool make_junction(const std::string& link, const std::string& target) {
  if (!CreateDirectoryW(wide(link).c_str(), nullptr)) return false;
  std::wstring to = L"\\??\\" + wide(target);
  std::replace(to.begin(), to.end(), L'/', L'\\');
  const WORD bytes = static_cast<WORD>(to.size() * sizeof(wchar_t));
  struct MOUNT_POINT {
    DWORD tag;
    WORD length, reserved, name_offset, name_length, print_offset, print_length;
    wchar_t names[512];
  } point = {};
  point.tag = IO_REPARSE_TAG_MOUNT_POINT;
  point.length = static_cast<WORD>(8 + bytes + 4);  // offsets and lengths, the name, two nulls
  point.name_length = bytes;
  point.print_offset = static_cast<WORD>(bytes + 2);  // an empty name after the name's null
  to.copy(point.names, to.size());
  HANDLE h = CreateFileW(wide(link).c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                         FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  DWORD done = 0;
  const bool made =
      h != INVALID_HANDLE_VALUE && DeviceIoControl(h, FSCTL_SET_REPARSE_POINT, &point,
                                                   8u + point.length, nullptr, 0, &done, nullptr);
  if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
  if (!made) RemoveDirectoryW(wide(link).c_str());
  return made && (attributes_of(link) & FILE_ATTRIBUTE_REPARSE_POINT);
}

const int RAW = 0;  // arena2\pal.raw, a PAL file
const int MAP = 6;  // ARENA2\MAP.PAL
const std::vector<int> ONLY_RAW = {RAW};
const std::vector<int> IN_ARENA2 = {0, 1, 2, 3, 4, 6, 7, 8, 9};

class Win32Keep : public Win32Tool {
 protected:
  std::string kept(int i) const { return game + "/" + KEPT + game_files()[i].disk_path; }
  std::string at(int i) const { return game + "/" + game_files()[i].disk_path; }

  // What a run prints when the palettes of refused get the kept line for
  // reason and the others done(file).
  static std::string output_but(const std::vector<int>& refused, const std::string& reason,
                                const std::function<std::string(const GAME_FILE&)>& done) {
    std::string out;
    for (int k = 0; k < 10; ++k) {
      const bool refuses = std::find(refused.begin(), refused.end(), k) != refused.end();
      out += refuses ? kept_line(game_files()[k], reason) : done(game_files()[k]);
    }
    return out + "\n";
  }
  static std::string restored_line(const GAME_FILE& f) {
    return format("     Palette '%s' restored from the kept original.\n", f.tool_path);
  }

  // The palettes but those of refused, by index.
  static std::vector<int> all_but(const std::vector<int>& refused) {
    std::vector<int> rest;
    for (int k = 0; k < 10; ++k) {
      if (std::find(refused.begin(), refused.end(), k) == refused.end()) rest.push_back(k);
    }
    return rest;
  }

  // A run of 1.5, one of 1.5 over the originals and an undo, each passing
  // over the palettes of refused, and leaving them, and what stands at their
  // kept names, as they were: the run of 1.5 with the save's error and why
  // the original cannot be kept (why, or reason's words after "cannot be
  // used: "), the others with the kept line for reason.
  void expect_passed_over(const std::vector<int>& refused, const std::string& reason,
                          std::string why = "") {
    const std::string used = "cannot be used: ";
    if (why.empty()) why = reason.substr(used.size());
    const std::vector<int> rest = all_but(refused);
    for (const auto& args : {std::vector<std::string>{"1.5"}, {"1.5", "/o"}}) {
      SCOPED_TRACE(args.back());
      const CHILD_RESULT r = run(args);
      std::string out;
      for (int k = 0; k < 10; ++k) {
        const GAME_FILE& f = game_files()[k];
        const bool refuses = std::find(refused.begin(), refused.end(), k) != refused.end();
        out += !refuses                ? saved_line(f)
               : args.size() == 2      ? kept_line(f, reason)
                                       : not_kept_lines(f, OPEN_FAILED, why);
      }
      EXPECT_EQ(r.out, out + "\n");
      EXPECT_EQ(r.status, 1);
      expect_adjusted(1.5f, rest);
    }
    const CHILD_RESULT u = run({"--undo"});
    EXPECT_EQ(u.out, output_but(refused, reason, restored_line));
    EXPECT_EQ(u.status, 1);
    expect_adjusted(1.5f, {}, 1, rest);
  }
};

// What stands at a kept name and is no kept original of the palette's own
// (a folder, a file of another size, anything others may write) decides
// nothing: the palette is left as it is with a line that says why, and /o
// and --undo pass it over. Where the system keeps no such DACL as given
// (Wine keeps the owner's and everyone's entries alone), a case is passed
// over.
TEST_F(Win32Keep, WhatIsNoKeptOriginalIsPassedOver) {
  const std::string raw = kept_dos_name(game_files()[RAW].disk_path);
  const std::string others = "cannot be used: others may write '";
  const struct CASE {
    const char* what;
    size_t size;         // of what is kept for arena2\pal.raw; 0: a folder in its place
    const char* opened;  // the entry of the kept tree others may write, or null
    const char* writer;  // who, as SDDL names them, with what rights
    const char* rights;
    std::string reason;
    std::vector<int> refused;
    std::string why = "";  // where the adjust run says it otherwise
  } cases[] = {
      {"a folder at the file's name", 0, nullptr, nullptr, nullptr,
       "cannot be used: '" + raw + "' is not a plain folder or file", ONLY_RAW},
      {"a file of another size", 100, nullptr, nullptr, nullptr,
       "cannot be used: it is not of the palette's size", ONLY_RAW,
       "'" + raw + "' is not of the palette's size"},
      {"a COL file kept for a PAL file", 776, nullptr, nullptr, nullptr,
       "cannot be used: it is not of the palette's size", ONLY_RAW,
       "'" + raw + "' is not of the palette's size"},
      {"a file everyone may write", 768, "LUMENTOR.ORG/ARENA2/PAL.RAW", "WD", "FA",
       others + raw + "'", ONLY_RAW},
      {"a folder everyone may write", 768, "LUMENTOR.ORG/ARENA2", "WD", "FA",
       others + "LUMENTOR.ORG\\ARENA2'", IN_ARENA2},
      {"a folder the users may write", 768, "LUMENTOR.ORG/ARENA2", "BU", "0x1301bf",
       others + "LUMENTOR.ORG\\ARENA2'", IN_ARENA2},
      {"the keep folder everyone may write", 768, "LUMENTOR.ORG", "WD", "FW",
       others + "LUMENTOR.ORG'", ALL_TEN},
  };
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.what);
    SetUp();
    make_dirs(game + "/LUMENTOR.ORG/ARENA2");
    if (c.size == 0) {
      make_dirs(kept(RAW));
    } else {
      write_whole(kept(RAW), std::string(c.size, 'K'));
    }
    if (c.opened) {
      const std::string opened = game + "/" + c.opened;
      give_dacl(opened, std::string("D:P(A;;FA;;;ME)(A;;") + c.rights + ";;;" + c.writer + ")");
      if (!(granted(opened, c.writer) & FILE_WRITE_DATA)) {
        std::cout << "[  SKIPPED ] " << c.what << ": this system keeps no such DACL\n";
        continue;
      }
    }
    before = snapshot_of(game);
    expect_passed_over(c.refused, c.reason, c.why);
  }
}

// A kept file is as open as its palette was, less write for anyone but
// the owner, and each kept folder as the folder it mirrors: what everyone
// and the users may read of it stays, and nobody else may write it, for a
// keep by the adjust run and by the restore.
TEST_F(Win32Keep, NeverMoreOpenThanThePalette) {
  for (const char* arg : {"1.5", "/ue"}) {
    SCOPED_TRACE(arg);
    SetUp();
    make_cd(tmp / "cd", 100);
    give_dacl(game + "/ARENA2", "D:P(A;OICI;FA;;;ME)");
    give_dacl(at(RAW), "D:P(A;;FA;;;ME)(A;;FA;;;WD)");
    give_dacl(at(MAP), "D:P(A;;FA;;;ME)");
    struct MIRROR {
      std::string copy;
      ACCESS_MASK everyone, users;  // what they may read of what it mirrors
    };
    std::vector<MIRROR> mirrors;
    const auto mirror = [&](const std::string& of, const std::string& copy) {
      mirrors.push_back({copy, granted(of, "WD") & READS, granted(of, "BU") & READS});
    };
    mirror(game, game + "/LUMENTOR.ORG");
    for (const char* dir : {"/ARENA2", "/DATA"}) mirror(game + dir, game + "/LUMENTOR.ORG" + dir);
    for (int i = 0; i < 10; ++i) mirror(at(i), kept(i));
    const CHILD_RESULT r = run({arg}, "", {"DOSDRIVE_E=" + tmp / "cd"});
    EXPECT_EQ(r.status, 1) << r.out;
    for (const MIRROR& m : mirrors) {
      SCOPED_TRACE(m.copy);
      EXPECT_EQ(granted(m.copy, "others") & WRITES, 0u);
      EXPECT_EQ(granted(m.copy, "WD") & READS, m.everyone);
      EXPECT_EQ(granted(m.copy, "BU") & READS, m.users);
    }
  }
}

const char INSIDE[] =
    "   Error: This directory lies within LUMENTOR.ORG, where Lumentor keeps the originals;\n"
    "     run it in the game's directory. Nothing was changed.\n";

// path by its short (8.3) name, where the system gives one.
std::string short_form(const std::string& path) {
  std::wstring out(32768, L'\0');
  const DWORD n = GetShortPathNameW(wide(path).c_str(), out.data(), static_cast<DWORD>(out.size()));
  out.resize(n);
  return n ? utf8(out) : path;
}

// The kept tree is the tool's own however Windows lets the name be spelt
// besides (a trailing dot or blank, a full path, the game folder's short
// name, a drive standing for the game, a folder's other case): no preview
// is written into it nor over the run lock, and no run goes on inside it.
// The spellings of both systems are tested on both (common/test_kept_tree).
TEST_F(Win32Keep, TheKeptTreeIsTheToolsOwn) {
  ASSERT_EQ(run({"1.5"}).status, 1);
  before = snapshot_of(game);
  const std::vector<std::string> drive_g = {"DOSDRIVE_G=" + game};
  const std::string view = run({"--preview", "1.5"}, "", drive_g).out;
  const std::string targets[] = {"LUMENTOR.ORG.\\x.png",
                                 "LUMENTOR.ORG \\ARENA2\\x.png",
                                 game + "\\LUMENTOR.ORG\\ARENA2\\x.png",
                                 short_form(game) + "\\LUMENTOR.ORG\\x.png",
                                 "g:\\lumentor.org\\x.png",
                                 "G:LUMENTOR.ORG/DATA/x.png",
                                 ".lumentor-lock.",
                                 ".lumentor-lock "};
  for (const std::string& target : targets) {
    const CHILD_RESULT r = run({"--preview=" + target, "1.5"}, "", drive_g);
    EXPECT_EQ(r.out, view + "   Error: Could not write preview '" + target + "'!\n") << target;
    EXPECT_EQ(r.status, 0) << target;
  }
  for (const char* inside : {"lumentor.org\\arena2", "LUMENTOR.ORG."}) {
    for (const auto& args : {std::vector<std::string>{"1.5"}, {"--undo"}, {"--preview=x.png"}}) {
      const CHILD_RESULT r = run_program(tool_path(), args, game + "\\" + inside);
      EXPECT_EQ(r.out, INSIDE) << inside << " " << args[0];
      EXPECT_EQ(r.status, 0) << inside << " " << args[0];
    }
  }
  EXPECT_EQ(snapshot_of(game), before);
}

// A symbolic link at link that leads to target, made as an unprivileged
// user may where the system allows it; false where it makes none (Wine 8
// says it made one and makes nothing).
bool make_symlink(const std::string& link, const std::string& target, bool folder) {
  const DWORD flags =
      SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE | (folder ? SYMBOLIC_LINK_FLAG_DIRECTORY : 0);
  std::wstring to = wide(target);
  std::replace(to.begin(), to.end(), L'/', L'\\');
  return CreateSymbolicLinkW(wide(link).c_str(), to.c_str(), flags) &&
         attributes_of(link) != INVALID_FILE_ATTRIBUTES &&
         (attributes_of(link) & FILE_ATTRIBUTE_REPARSE_POINT);
}

// A reparse point on the way to a kept original is no part of the kept
// tree, whatever it leads to (here a tree of palettes of the right sizes):
// the palettes behind it are left as they are and what it leads to is
// neither read nor written. Nor is a preview written through a junction
// into the kept tree, nor does a run go on in a kept folder reached through
// one. Cases that the system cannot make are passed over.
TEST_F(Win32Keep, AReparsePointInTheKeptTree) {
  const std::string elsewhere = tmp / "elsewhere";
  struct CASE {
    const char* what;
    const char* at;  // its name in the game directory
    std::function<bool(const std::string& at)> make;
    std::vector<int> refused;
  } cases[] = {
      {"a junction as the keep folder", "LUMENTOR.ORG",
       [&](const std::string& at) { return make_junction(at, elsewhere); }, ALL_TEN},
      {"a junction as a kept folder", "LUMENTOR.ORG/ARENA2",
       [&](const std::string& at) { return make_junction(at, elsewhere + "\\ARENA2"); }, IN_ARENA2},
      {"a symbolic link to a folder as a kept folder", "LUMENTOR.ORG/ARENA2",
       [&](const std::string& at) { return make_symlink(at, elsewhere + "\\ARENA2", true); },
       IN_ARENA2},
      {"a symbolic link as a kept file", "LUMENTOR.ORG/ARENA2/PAL.RAW",
       [&](const std::string& at) {
         return make_symlink(at, elsewhere + "\\ARENA2\\PAL.RAW", false);
       },
       ONLY_RAW},
  };
  int made = 0;
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.what);
    SetUp();
    remove_tree(elsewhere);
    make_game(elsewhere, 50);
    std::string name = c.at;
    const size_t slash = name.rfind('/');
    if (slash != std::string::npos) make_dirs(game + "/" + name.substr(0, slash));
    if (!c.make(game + "/" + name)) {
      std::cout << "[  SKIPPED ] " << c.what << ": this system makes none\n";
      continue;
    }
    ++made;
    before = snapshot_of(game);
    const FILES there = snapshot_of(elsewhere);
    std::replace(name.begin(), name.end(), '/', '\\');
    expect_passed_over(c.refused, "cannot be used: '" + name + "' is a link");
    EXPECT_EQ(snapshot_of(elsewhere), there);
  }
  if (made == 0) {
    GTEST_SKIP() << "this system makes no reparse points (Wine 8 makes neither junctions nor "
                    "symbolic links)";
  }
  SetUp();
  ASSERT_EQ(run({"1.5"}).status, 1);
  if (!make_junction(game + "/shortcut", game + "\\LUMENTOR.ORG")) {
    std::cout << "[  SKIPPED ] a junction into the kept tree: this system makes none\n";
    return;
  }
  before = snapshot_of(game);
  const std::string view = run({"--preview", "1.5"}).out;
  const CHILD_RESULT r = run({"--preview=shortcut\\ARENA2\\x.png", "1.5"});
  EXPECT_EQ(r.out, view + "   Error: Could not write preview 'shortcut\\ARENA2\\x.png'!\n");
  EXPECT_EQ(r.status, 0);
  const CHILD_RESULT in = run_program(tool_path(), {"1.5"}, game + "\\shortcut");
  EXPECT_EQ(in.out, INSIDE);
  EXPECT_EQ(in.status, 0);
  EXPECT_EQ(snapshot_of(game), before);
}

// ---- A palette over 4 GiB ---------------------------------------------------

// 768 bytes beyond what 32 bits count: cut to 32 bits, the size of a PAL file.
const uint64_t OVER_4_GIB = (uint64_t{1} << 32) + 768;

// Which file stands at path, and its size.
struct SEEN {
  uint64_t index = 0, size = 0;
  bool operator==(const SEEN&) const = default;
};
SEEN seen(const std::string& path) {
  HANDLE h = CreateFileW(wide(path).c_str(), FILE_READ_ATTRIBUTES,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, 0, nullptr);
  BY_HANDLE_FILE_INFORMATION info;
  SEEN s;
  if (h != INVALID_HANDLE_VALUE && GetFileInformationByHandle(h, &info)) {
    s.index = uint64_t{info.nFileIndexHigh} << 32 | info.nFileIndexLow;
    s.size = uint64_t{info.nFileSizeHigh} << 32 | info.nFileSizeLow;
  }
  if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
  return s;
}

// path made a file of size zero bytes that takes next to no room on disk (a
// sparse file; under Wine the host's own, through ftruncate); false, nothing
// left at path, where the file system would give it the room. The room is
// the smaller of what the compressed size and the allocation say: Wine
// gives it in the allocation alone.
bool make_sparse(const std::string& path, uint64_t size) {
  HANDLE h = CreateFileW(wide(path).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                         CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  DWORD done = 0;
  DeviceIoControl(h, FSCTL_SET_SPARSE, nullptr, 0, nullptr, 0, &done, nullptr);
  LARGE_INTEGER end;
  end.QuadPart = static_cast<LONGLONG>(size);
  FILE_STANDARD_INFO standard;
  bool made = SetFilePointerEx(h, end, nullptr, FILE_BEGIN) && SetEndOfFile(h) &&
              GetFileInformationByHandleEx(h, FileStandardInfo, &standard, sizeof standard);
  CloseHandle(h);
  ULARGE_INTEGER compressed;
  SetLastError(NO_ERROR);
  compressed.LowPart = GetCompressedFileSizeW(wide(path).c_str(), &compressed.HighPart);
  if (compressed.LowPart == INVALID_FILE_SIZE && GetLastError() != NO_ERROR) made = false;
  const uint64_t room =
      made ? std::min(compressed.QuadPart, static_cast<uint64_t>(standard.AllocationSize.QuadPart))
           : 0;
  made = made && seen(path).size == size && room < (uint64_t{1} << 24);
  if (!made) DeleteFileW(wide(path).c_str());
  return made;
}

// arena2\pal.raw of 2^32 + 768 bytes, in the game or on the CD, is taken
// by the run, its preview, the restore's copy and the restore's preview as
// they take a file of no known size (here 100 bytes): the same output and
// the same files after. It is never taken for a PAL file, never read,
// replaced or kept.
TEST_F(Win32Restore, APaletteOver4GiBIsOfNoKnownSize) {
  std::string adjusted =
      "   Error loading palette 'arena2\\pal.raw'       File is not a known COL or PAL format!\n";
  for (int i = 1; i < 10; ++i) adjusted += saved_line(game_files()[i]);
  const struct CASE {
    std::vector<std::string> args;
    bool on_cd;
    std::string part;  // of the output
  } cases[] = {
      {{"1.5"}, false, adjusted + "\n"},
      {{"--preview", "1.5"}, false, "File is not a known COL or PAL format!"},
      {{"/ue"}, true, copy_line(game_files()[0]) + COPY_FAILED},
      {{"--preview", "/ue"}, true, "Failed to open file!"},
  };
  for (const CASE& c : cases) {
    const std::string at = (c.on_cd ? cd + "/DAGGER/" : game + "/") + game_files()[0].disk_path;
    std::string run_of;
    for (const std::string& arg : c.args) run_of += arg + " ";
    SCOPED_TRACE(run_of + "with " + at);
    SetUp();
    if (!make_sparse(at, OVER_4_GIB)) {
      GTEST_SKIP() << "this file system makes no sparse file of 4 GiB at " << at;
    }
    const SEEN made = seen(at);
    const CHILD_RESULT big = run(c.args, "", drive_e);
    EXPECT_EQ(seen(at), made);
    EXPECT_FALSE(path_exists(game + "/" + KEPT + game_files()[0].disk_path));
    write_whole(at, std::string(100, 'x'));  // the game can be read whole again
    const FILES after = snapshot_of(game);

    SetUp();
    write_whole(at, std::string(100, 'x'));
    const CHILD_RESULT small = run(c.args, "", drive_e);
    EXPECT_NE(big.out.find(c.part), std::string::npos) << big.out;
    EXPECT_EQ(big.out, small.out);
    EXPECT_EQ(big.status, small.status);
    EXPECT_EQ(after, snapshot_of(game));
  }
}

}  // namespace
