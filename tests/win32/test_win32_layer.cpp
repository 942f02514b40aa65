// The Windows platform layer on its own: DOS names as full paths, real drive
// letters and DOSDRIVE_ folders, the current directory of each drive, the
// disk check, the file system's own attributes in the search, names beyond
// ASCII, text and binary modes, file identities, key events, heap figures,
// and what the kept originals rest on: owners and DACLs, folders made
// private first, write taken away from others.
#include <gtest/gtest.h>
#include <windows.h>
// after windows.h, which they need
#include <sddl.h>
#include <winioctl.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "child.h"
#include "faults.h"
#include "fileutil.h"
#include "genmem.h"
#include "keptcopy.h"
#include "os.h"
#include "platform.h"
#include "platform_win32.h"
#include "runlock.h"
#include "win32_support.h"

namespace {

std::string resolved(const std::string& name) {
  PLAT_STRING path;
  EXPECT_TRUE(plat_resolve_path(name.c_str(), path)) << name;
  return std::string(path.c_str());
}

using LISTING = std::vector<std::pair<std::string, int>>;

// Every entry a search returns, with its attribute byte, in order.
LISTING listing(const std::string& pattern, uint8_t set) {
  LISTING out;
  PLAT_FFBLK b;
  for (int16_t r = plat_findfirst(pattern.c_str(), &b, set); r == 0; r = plat_findnext(&b)) {
    out.emplace_back(b.name, b.attrib);
  }
  plat_findclose(&b);
  return out;
}

LISTING sorted(LISTING l) {
  std::sort(l.begin(), l.end());
  return l;
}

// The parent of a full path.
std::string parent_of(const std::string& path) { return path.substr(0, path.rfind('\\')); }

}  // namespace

// ---- Names and drives -----------------------------------------------------------

TEST(Win32Paths, NamesBecomeFullPathsInTheSpellingGiven) {
  TEMP_DIR t;
  make_dirs(t / "arena2");
  write_whole(t / "arena2/pal.raw", "x");
  CWD_GUARD cwd(t.path());
  const std::string T = t.path();
  const std::string root = T.substr(0, 2);  // the drive of the temporary directory
  const std::pair<std::string, std::string> cases[] = {
      {"ARENA2\\PAL.RAW", T + "\\ARENA2\\PAL.RAW"},  // the file system finds any case
      {"arena2/pal.raw", T + "\\arena2\\pal.raw"},
      {"Arena2\\\\pal.RAW", T + "\\Arena2\\pal.RAW"},
      {".\\ARENA2\\..\\NEW\\", T + "\\NEW\\"},
      {"..", parent_of(T)},
      {"\\WINDOWS", root + "\\WINDOWS"},  // the current drive's root
      {"c:\\Windows\\..\\..\\..", "C:\\"},
      {"z:/tmp", "Z:\\tmp"},
  };
  for (const auto& [name, path] : cases) EXPECT_EQ(resolved(name), path) << name;
  FILE* f = plat_fopen("ARENA2\\PAL.RAW", "rb");
  ASSERT_NE(f, nullptr);
  fclose(f);
}

// A letter the system has no drive for, and no folder stands for, names
// nothing: nothing on it is found or made.
TEST(Win32Paths, ADriveThatDoesNotExistHasNothing) {
  PLAT_STRING path = "unchanged";
  for (const char* name : {"q:\\FILE.TXT", "Q:FILE.TXT", "y:\\"}) {
    EXPECT_FALSE(plat_resolve_path(name, path)) << name;
    EXPECT_EQ(plat_fopen(name, "rb"), nullptr) << name;
    EXPECT_EQ(plat_fopen(name, "wb"), nullptr) << name;
  }
  EXPECT_FALSE(plat_setdisk(16));
  EXPECT_FALSE(plat_setdisk(26));
  EXPECT_FALSE(plat_setdisk(-1));
  EXPECT_EQ(search_file("Q:\\*.*"), 0);
}

// DOSDRIVE_E makes a folder the drive E:, even for a letter the system has
// (C:): its root lists no "." or "..", and ".." at its root stays there.
TEST(Win32Paths, AMappedDriveIsAFolderOfItsOwn) {
  TEMP_DIR t;
  make_dirs(t / "cd/DAGGER/ARENA2");
  make_dirs(t / "cdrive");
  write_whole(t / "cd/DAGGER/ARENA2/PAL.RAW", "x");
  write_whole(t / "outside.txt", "not on the drive");
  ENV_GUARD e("DOSDRIVE_E", t / "cd");
  ENV_GUARD c("DOSDRIVE_C", t / "cdrive");
  CWD_GUARD cwd(t.path());
  const std::string cd = t.path() + "\\cd";
  const std::pair<std::string, std::string> cases[] = {
      {"e:\\dagger\\ARENA2\\pal.raw", cd + "\\dagger\\ARENA2\\pal.raw"},
      {"E:\\..\\outside.txt", cd + "\\outside.txt"},
      {"E:\\DAGGER\\..\\..\\..\\x", cd + "\\x"},
      {"E:", cd + "\\"},
      {"C:\\WINDOWS", t.path() + "\\cdrive\\WINDOWS"},
  };
  for (const auto& [name, path] : cases) EXPECT_EQ(resolved(name), path) << name;
  EXPECT_EQ(plat_fopen("E:\\..\\outside.txt", "rb"), nullptr);
  EXPECT_EQ(search_dir("E:\\.."), 0);
  EXPECT_EQ(search_dir("E:\\."), 0);
  EXPECT_EQ(search_file("E:\\..\\*.TXT"), 0);
  EXPECT_EQ(listing("E:\\*.*", PLAT_FA_DIREC), (LISTING{{"DAGGER", 0x10}}));
  const LISTING below = listing("E:\\DAGGER\\*.*", PLAT_FA_DIREC);
  EXPECT_EQ(below, (LISTING{{".", 0x10}, {"..", 0x10}, {"ARENA2", 0x10}}));
}

// Each drive keeps its own current directory, as DOS kept one per drive;
// changing another drive's leaves this one's, and the current drive.
TEST(Win32Paths, EachDriveKeepsItsCurrentDirectory) {
  TEMP_DIR t;
  make_dirs(t / "cd/DAGGER/ARENA2");
  make_dirs(t / "game");
  ENV_GUARD e("DOSDRIVE_E", t / "cd");
  CWD_GUARD cwd(t / "game");
  const int16_t start = plat_getdisk();
  EXPECT_EQ(start,
            toupper(t.path()[0]) - 'A');  // the drive the program stands on

  ASSERT_TRUE(plat_chdir("E:\\DAGGER"));
  EXPECT_EQ(current_dir(), t.path() + "\\game");
  EXPECT_EQ(plat_getdisk(), start);
  EXPECT_EQ(resolved("E:ARENA2"), t.path() + "\\cd\\DAGGER\\ARENA2");
  EXPECT_EQ(resolved("E:.."), t.path() + "\\cd\\");

  ASSERT_TRUE(plat_setdisk(4));
  EXPECT_EQ(plat_getdisk(), 4);
  EXPECT_EQ(current_dir(), t.path() + "\\cd\\DAGGER");
  EXPECT_EQ(resolved("..\\..\\.."), t.path() + "\\cd\\");
  ASSERT_TRUE(plat_chdir("ARENA2"));
  EXPECT_EQ(current_dir(), t.path() + "\\cd\\DAGGER\\ARENA2");

  ASSERT_TRUE(plat_setdisk(start));  // back where this drive was left
  EXPECT_EQ(current_dir(), t.path() + "\\game");
  EXPECT_EQ(resolved("E:"), t.path() + "\\cd\\DAGGER\\ARENA2");
  ASSERT_TRUE(plat_setdisk(4));
  EXPECT_EQ(current_dir(), t.path() + "\\cd\\DAGGER\\ARENA2");
  ASSERT_TRUE(plat_setdisk(start));
}

// A ready drive stays current; one that does not exist, or whose folder is
// gone, yields 0 and the drive and directory of before are current again.
// No dialog box appears for any of them (the test would hang on one).
TEST(Win32Drives, CheckDiskProbesTheDrive) {
  TEMP_DIR t;
  make_dirs(t / "cd/DAGGER");
  make_dirs(t / "empty");
  make_dirs(t / "game");
  ENV_GUARD e("DOSDRIVE_E", t / "cd");
  ENV_GUARD m("DOSDRIVE_M", t / "gone");
  ENV_GUARD n("DOSDRIVE_N", t / "empty");
  CWD_GUARD cwd(t / "game");
  const int16_t start = plat_getdisk();
  for (int16_t drive : {3, 12, 16, 23}) {  // D:, M: (gone), Q:, X:
    EXPECT_EQ(check_disk(drive), 0) << drive;
    EXPECT_EQ(plat_getdisk(), start) << drive;
    EXPECT_EQ(current_dir(), t.path() + "\\game") << drive;
  }
  EXPECT_EQ(check_disk(13), 1);  // an empty drive is ready
  EXPECT_EQ(plat_getdisk(), 13);
  EXPECT_EQ(check_disk(4), 1);
  EXPECT_EQ(plat_getdisk(), 4);
  EXPECT_EQ(current_dir(), t.path() + "\\cd");
  EXPECT_EQ(check_disk(start), 1);  // the real drive the test started on
  EXPECT_EQ(plat_getdisk(), start);
  EXPECT_EQ(current_dir(), t.path() + "\\game");
}

// ---- Attributes and search ------------------------------------------------------

// The file system's own attribute bits: read-only, hidden, system, archive,
// directory. Set 0 gives ordinary files (read-only and archive ones too),
// 0x10 adds directories that are not hidden; only a plain directory (0x10
// alone) is one for search_dir and search_dirfile.
TEST(Win32Search, TheFileSystemsOwnAttributes) {
  TEMP_DIR t;
  make_dirs(t / "dir");
  make_dirs(t / "hiddendir");
  make_dirs(t / "archived");
  write_whole(t / "plain.txt", "12345");
  write_whole(t / "ro.txt", "x");
  write_whole(t / "hidden.txt", "x");
  write_whole(t / "system.txt", "x");
  set_attributes(t / "ro.txt", FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_ARCHIVE);
  set_attributes(t / "hidden.txt", FILE_ATTRIBUTE_HIDDEN);
  set_attributes(t / "system.txt", FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_HIDDEN);
  set_attributes(t / "hiddendir", FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_HIDDEN);
  set_attributes(t / "archived", FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_ARCHIVE);
  CWD_GUARD cwd(t.path());
  // Wine keeps no archive bit on a directory; Windows does.
  const int archived = static_cast<int>(attributes_of(t / "archived") & 0x3F);

  EXPECT_EQ(sorted(listing("*.*", 0)), (LISTING{{"plain.txt", 0x20}, {"ro.txt", 0x21}}));
  const LISTING all = listing("*.*", PLAT_FA_DIREC);
  ASSERT_GE(all.size(), 2u);
  EXPECT_EQ(all[0], std::make_pair(std::string("."), 0x10));
  EXPECT_EQ(all[1], std::make_pair(std::string(".."), 0x10));
  EXPECT_EQ(sorted(all), (LISTING{{".", 0x10},
                                  {"..", 0x10},
                                  {"archived", archived},
                                  {"dir", 0x10},
                                  {"plain.txt", 0x20},
                                  {"ro.txt", 0x21}}));
  EXPECT_EQ(
      sorted(listing("*.TXT", PLAT_FA_HIDDEN | PLAT_FA_SYSTEM)),
      (LISTING{{"hidden.txt", 0x22}, {"plain.txt", 0x20}, {"ro.txt", 0x21}, {"system.txt", 0x26}}));

  EXPECT_EQ(search_file("RO.TXT"), 1);
  EXPECT_EQ(search_file("HIDDEN.TXT"), 0);
  EXPECT_EQ(search_file("DIR"), 0);
  EXPECT_EQ(search_dir("DIR"), 1);
  EXPECT_EQ(search_dir("HIDDENDIR"), 0);
  // Archive and directory is not a plain directory.
  EXPECT_EQ(search_dir("ARCHIVED"), archived == 0x10 ? 1 : 0);

  PLAT_FFBLK b;
  ASSERT_EQ(plat_findfirst("PLAIN.TXT", &b, 0), 0);
  EXPECT_STREQ(b.name, "plain.txt");
  EXPECT_EQ(b.size, 5);
  EXPECT_NE(b.date, 0);
  plat_findclose(&b);
  plat_findclose(&b);  // twice is harmless
  EXPECT_GT(plat_findfirst("NOWHERE\\*.*", &b, PLAT_FA_DIREC), 0);
  EXPECT_EQ(plat_findnext(&b), plat_findnext(&b));
  plat_findclose(&b);
}

// The search matches names itself, as DOS matched them: Windows' own
// wildcards would also match the short 8.3 names.
TEST(Win32Search, WildcardsMatchTheLongNamesOnly) {
  TEMP_DIR t;
  write_whole(t / "LONGNAME.PALETTE", "x");
  write_whole(t / "PAL.PAL", "x");
  write_whole(t / "README", "x");
  CWD_GUARD cwd(t.path());
  EXPECT_EQ(listing("*.PAL", 0), (LISTING{{"PAL.PAL", 0x20}}));
  EXPECT_EQ(sorted(listing("*.*", 0)).size(), 3u);
  EXPECT_EQ(listing("README.*", 0), (LISTING{{"README", 0x20}}));
}

// A game folder under C:\Users\Jörg: names are UTF-8 inside the program
// and reach the system whole; a name that is no UTF-8 names nothing.
TEST(Win32Search, NamesBeyondAscii) {
  TEMP_DIR t;
  const std::string jorg = "J\xC3\xB6rg";
  const std::string dream = "Tr\xC3\xA4ume.PAL";
  make_dirs(t / jorg);
  write_whole(t / (jorg + "/" + dream), "palette");
  CWD_GUARD cwd(t.path());
  EXPECT_EQ(listing(jorg + "\\*.pal", 0), (LISTING{{dream, 0x20}}));
  EXPECT_EQ(search_dir(jorg.c_str()), 1);
  FILE* f = plat_fopen((jorg + "\\" + dream).c_str(), "rb");
  ASSERT_NE(f, nullptr);
  fclose(f);
  ASSERT_TRUE(plat_chdir(jorg.c_str()));
  EXPECT_EQ(current_dir(), t.path() + "\\" + jorg);
  PLAT_STRING path;
  EXPECT_FALSE(plat_resolve_path("J\xF6rg", path));  // Latin-1, not UTF-8
}

// ---- Files ----------------------------------------------------------------------

// "t" and no letter are text mode, as on DOS: CR LF on disk, LF in the
// program, and Ctrl-Z ends a text read; "b" leaves every byte as it is.
TEST(Win32Files, TextModeIsTextAndBinaryIsBinary) {
  TEMP_DIR t;
  make_dirs(t / "Docs");
  write_whole(t / "Docs/Readme.Txt",
              "first line\r\nsecond\n\x1A"
              "after the end");
  CWD_GUARD cwd(t.path());
  char* text = read_textfile("DOCS\\README.TXT");
  ASSERT_NE(text, nullptr);
  EXPECT_STREQ(text, "first line\nsecond\n");
  delete[] text;
  unsigned char* raw = read_file("docs\\readme.txt");
  ASSERT_NE(raw, nullptr);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(raw)),
            "first line\r\nsecond\n\x1A"
            "after the end");
  delete[] raw;

  EXPECT_EQ(write_textfile("OUT.TXT", "one\ntwo\n"), 1);
  EXPECT_EQ(read_whole(t / "OUT.TXT"), "one\r\ntwo\r\n");
  FILE* f = plat_fopen("OUT.BIN", "wb");
  ASSERT_NE(f, nullptr);
  fputs("one\ntwo\n", f);
  fclose(f);
  EXPECT_EQ(read_whole(t / "OUT.BIN"), "one\ntwo\n");
  EXPECT_EQ(get_filesize("OUT.TXT"), 10);
}

// A directory never opens as a file; a file with the read-only attribute
// opens for reading only, whoever runs the program.
TEST(Win32Files, DirectoriesAndReadOnlyFiles) {
  TEMP_DIR t;
  make_dirs(t / "SUB");
  write_whole(t / "LOCKED.PAL", "kept");
  set_attributes(t / "LOCKED.PAL", FILE_ATTRIBUTE_READONLY);
  CWD_GUARD cwd(t.path());
  for (const char* mode : {"r", "rb", "wb", "a"})
    EXPECT_EQ(plat_fopen("sub", mode), nullptr) << mode;
  for (const char* mode : {"wb", "wt", "ab", "r+b"}) {
    EXPECT_EQ(plat_fopen("locked.pal", mode), nullptr) << mode;
  }
  FILE* f = plat_fopen("locked.pal", "rb");
  ASSERT_NE(f, nullptr);
  fclose(f);
  EXPECT_EQ(read_whole(t / "LOCKED.PAL"), "kept");
  EXPECT_EQ(
      save_pal("LOCKED.PAL", reinterpret_cast<const unsigned char*>(std::string(768, 'x').data())),
      0);
  EXPECT_EQ(read_whole(t / "LOCKED.PAL"), "kept");
}

// The identity a save compares: the same file through any name, another
// file once the name has been given to one.
TEST(Win32Files, StreamIdentity) {
  TEMP_DIR t;
  write_whole(t / "A.PAL", "a");
  write_whole(t / "B.PAL", "b");
  CWD_GUARD cwd(t.path());
  auto id_of = [](const char* name) {
    PLAT_FILE_ID id;
    FILE* f = plat_fopen(name, "rb");
    EXPECT_NE(f, nullptr) << name;
    EXPECT_TRUE(f && stream_id(f, &id)) << name;
    if (f) fclose(f);
    return id;
  };
  const PLAT_FILE_ID a = id_of("A.PAL");
  EXPECT_TRUE(a == id_of("a.pal"));
  EXPECT_TRUE(a == id_of((t.path() + "\\.\\A.PAL").c_str()));
  EXPECT_FALSE(a == id_of("B.PAL"));
  ASSERT_TRUE(DeleteFileW(wide(t / "A.PAL").c_str()));
  ASSERT_TRUE(MoveFileW(wide(t / "B.PAL").c_str(), wide(t / "A.PAL").c_str()));
  EXPECT_FALSE(a == id_of("A.PAL"));
}

// ---- Keys -----------------------------------------------------------------------

// What one console event is to getch.
TEST(Win32Keys, KeyEventDecoding) {
  const DWORD ALT = LEFT_ALT_PRESSED, CTRL = LEFT_CTRL_PRESSED;
  struct CASE {
    PLAT_KEY_EVENT event;
    int key;
  } cases[] = {
      {{true, 1, 'Y', L'y', 0}, 'y'},
      {{true, 1, 'Y', L'Y', SHIFT_PRESSED}, 'Y'},
      {{true, 1, 'Q', L'q', CAPSLOCK_ON}, 'q'},
      {{true, 1, VK_ESCAPE, 27, 0}, 27},
      {{true, 1, VK_RETURN, L'\r', 0}, '\r'},
      {{true, 1, VK_SPACE, L' ', 0}, ' '},
      {{true, 1, 'A', 1, CTRL}, 1},                 // Ctrl+A types 1
      {{false, 1, 'Y', L'y', 0}, -1},               // a release is no key
      {{true, 1, VK_SHIFT, 0, SHIFT_PRESSED}, -1},  // nor Shift, Ctrl, Alt alone
      {{true, 1, VK_CONTROL, 0, CTRL}, -1},
      {{true, 1, VK_MENU, 0, ALT}, -1},
      {{true, 1, VK_CAPITAL, 0, CAPSLOCK_ON}, -1},
      {{true, 1, VK_LWIN, 0, 0}, -1},
      {{true, 1, VK_UP, 0, ENHANCED_KEY}, PLAT_KEY_UNKNOWN},  // arrows and function keys
      {{true, 1, VK_LEFT, 0, ENHANCED_KEY}, PLAT_KEY_UNKNOWN},
      {{true, 1, VK_F1, 0, 0}, PLAT_KEY_UNKNOWN},
      {{true, 1, VK_F12, 0, 0}, PLAT_KEY_UNKNOWN},
      {{true, 1, VK_HOME, 0, ENHANCED_KEY}, PLAT_KEY_UNKNOWN},
      {{true, 1, VK_DELETE, 0, ENHANCED_KEY}, PLAT_KEY_UNKNOWN},
      {{true, 1, 'Y', L'y', ALT}, PLAT_KEY_UNKNOWN},          // Alt+Y: an extended key on DOS
      {{true, 1, 'Q', L'@', RIGHT_ALT_PRESSED | CTRL}, '@'},  // AltGr types its character
      {{true, 1, 0xDE, 0xE4, 0}, PLAT_KEY_UNKNOWN},           // a letter beyond ASCII
      {{true, 3, 'N', L'n', 0}, 'n'},
  };
  for (const CASE& c : cases) {
    EXPECT_EQ(plat_win32_decode_key(c.event), c.key)
        << "vk " << c.event.virtual_key << " char " << static_cast<int>(c.event.character);
  }
}

// The console mode a key is read in, whatever mode the shell (or a program
// before) left: an arrow key comes as one key event, never as Esc [ A from
// virtual-terminal input; Ctrl-C stays the console's; the rest is kept.
TEST(Win32Keys, TheReadModeGivesKeyEvents) {
  const DWORD COOKED = ENABLE_PROCESSED_INPUT | ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT;
  struct CASE {
    DWORD before, read;
  } cases[] = {
      {COOKED, ENABLE_PROCESSED_INPUT},
      {COOKED | ENABLE_VIRTUAL_TERMINAL_INPUT, ENABLE_PROCESSED_INPUT},
      {ENABLE_VIRTUAL_TERMINAL_INPUT, ENABLE_PROCESSED_INPUT},
      {0, ENABLE_PROCESSED_INPUT},
      {COOKED | ENABLE_MOUSE_INPUT | ENABLE_EXTENDED_FLAGS | ENABLE_QUICK_EDIT_MODE,
       ENABLE_PROCESSED_INPUT | ENABLE_MOUSE_INPUT | ENABLE_EXTENDED_FLAGS |
           ENABLE_QUICK_EDIT_MODE},
  };
  for (const CASE& c : cases) {
    EXPECT_EQ(plat_win32_key_read_mode(c.before), c.read) << std::hex << c.before;
  }
}

// Off a console (a pipe or a file), every byte is a key, Esc included; the
// end of input answers Q.
TEST(Win32Keys, PipeBytesThenEndOfInput) {
  HANDLE read_end, write_end;
  ASSERT_TRUE(CreatePipe(&read_end, &write_end, nullptr, 0));
  DWORD n = 0;
  ASSERT_TRUE(WriteFile(write_end, "y\x1b[A", 4, &n, nullptr));
  CloseHandle(write_end);
  HANDLE before = GetStdHandle(STD_INPUT_HANDLE);
  SetStdHandle(STD_INPUT_HANDLE, read_end);
  std::vector<int> keys;
  for (int i = 0; i < 6; ++i) keys.push_back(plat_getch());
  SetStdHandle(STD_INPUT_HANDLE, before);
  CloseHandle(read_end);
  EXPECT_EQ(keys, (std::vector<int>{'y', 27, '[', 'A', 'Q', 'Q'}));
}

// ---- Heap figures and the system error list -------------------------------------

TEST(Win32Heap, FiguresFromTheRunTimesHeapWalk) {
  EXPECT_EQ(plat_heap_check(), 2);
  EXPECT_STREQ(get_heapstring(),
               "Empty");  // the far heap's status: there is none
  const uint64_t used = plat_heap_used();
  void* block = malloc(200000);
  ASSERT_NE(block, nullptr);
  EXPECT_GE(plat_heap_used(), used + 200000);
  free(block);
  EXPECT_EQ(static_cast<uint64_t>(get_memtotal()),
            static_cast<uint64_t>(get_memused()) + get_memleft());
  EXPECT_EQ(plat_sys_nerr(), _sys_nerr);
  EXPECT_GT(plat_sys_nerr(), ENOSPC);
}

// ---- Keeping --------------------------------------------------------------------

namespace {



// The DACL of a descriptor as bytes; "null" for none (everyone may do anything).
std::string dacl_bytes(PSECURITY_DESCRIPTOR sd) {
  BOOL present = FALSE, defaulted = FALSE;
  PACL acl = nullptr;
  if (!GetSecurityDescriptorDacl(sd, &present, &acl, &defaulted) || !present || !acl) {
    return "null";
  }
  return std::string(reinterpret_cast<const char*>(acl), acl->AclSize);
}

// The parts what of the security descriptor at path, as the system has
// them; empty when it cannot be read.
std::vector<BYTE> security_at(const std::string& path, SECURITY_INFORMATION what) {
  DWORD size = 0;
  GetFileSecurityW(wide(path).c_str(), what, nullptr, 0, &size);
  std::vector<BYTE> sd(size);
  if (size == 0 || !GetFileSecurityW(wide(path).c_str(), what, sd.data(), size, &size)) sd.clear();
  return sd;
}

HANDLE open_security(const std::string& path, DWORD access) {
  return CreateFileW(wide(path).c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                     OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT,
                     nullptr);
}

// Gives the file or folder the DACL of an SDDL text as it stands (no
// inheritance worked out), or for null no DACL at all (everyone may do
// anything); true when the system keeps it so, as Windows does, false where
// it derives DACLs of its own (Wine: from the file mode, for the owner and
// everyone alone).
bool give_dacl(const std::string& path, const char* sddl) {
  SECURITY_DESCRIPTOR none;
  PSECURITY_DESCRIPTOR sd = &none;
  if (!sddl) {
    InitializeSecurityDescriptor(&none, SECURITY_DESCRIPTOR_REVISION);
    SetSecurityDescriptorDacl(&none, TRUE, nullptr, FALSE);
  } else {
    EXPECT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorW(
        wide(as_me(sddl)).c_str(), SDDL_REVISION_1, &sd, nullptr))
        << sddl;
  }
  HANDLE h = open_security(path, READ_CONTROL | WRITE_DAC);
  EXPECT_NE(h, INVALID_HANDLE_VALUE) << path;
  EXPECT_TRUE(SetKernelObjectSecurity(h, DACL_SECURITY_INFORMATION, sd)) << path;
  CloseHandle(h);
  std::vector<BYTE> now = security_at(path, DACL_SECURITY_INFORMATION);
  const bool kept = !now.empty() && dacl_bytes(now.data()) == dacl_bytes(sd);
  if (sd != &none) LocalFree(sd);
  return kept;
}

std::string dacl_now(const std::string& path) {
  std::vector<BYTE> sd = security_at(path, DACL_SECURITY_INFORMATION);
  return sd.empty() ? "unreadable" : dacl_bytes(sd.data());
}

// The owner and DACL at path as SDDL, for the messages.
std::string dacl_sddl(const std::string& path) {
  const SECURITY_INFORMATION what = OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION;
  std::vector<BYTE> sd = security_at(path, what);
  LPWSTR text = nullptr;
  std::string out;
  if (!sd.empty() && ConvertSecurityDescriptorToStringSecurityDescriptorW(
                         sd.data(), SDDL_REVISION_1, what, &text, nullptr)) {
    out = utf8(text);
    LocalFree(text);
  }
  return out;
}

// Reading what a file holds, its attributes and its extended attributes.
const ACCESS_MASK READS = FILE_READ_DATA | FILE_READ_ATTRIBUTES | FILE_READ_EA;

// What the entries of the DACL at path that apply to it grant one trustee
// (an SDDL SID: "WD" everyone, "BU" the users, or one as text), generic
// rights spelt out; everything for no DACL.
ACCESS_MASK granted(const std::string& path, const std::string& trustee) {
  std::vector<BYTE> sd = security_at(path, DACL_SECURITY_INFORMATION);
  BOOL present = FALSE, defaulted = FALSE;
  PACL acl = nullptr;
  PSID who = nullptr;
  ACCESS_MASK mask = 0;
  const std::wstring name = wide(trustee == "ME" ? me() : trustee);
  if (sd.empty() || !GetSecurityDescriptorDacl(sd.data(), &present, &acl, &defaulted) ||
      !ConvertStringSidToSidW(name.c_str(), &who)) {
    ADD_FAILURE() << path << " " << trustee;
  } else if (!acl) {
    mask = FILE_ALL_ACCESS;
  } else {
    GENERIC_MAPPING files = {FILE_GENERIC_READ, FILE_GENERIC_WRITE, FILE_GENERIC_EXECUTE,
                             FILE_ALL_ACCESS};
    for (DWORD i = 0; i < acl->AceCount; ++i) {
      void* ace = nullptr;
      GetAce(acl, i, &ace);
      auto* a = static_cast<ACCESS_ALLOWED_ACE*>(ace);
      if (a->Header.AceType == ACCESS_ALLOWED_ACE_TYPE &&
          !(a->Header.AceFlags & INHERIT_ONLY_ACE) && EqualSid(&a->SidStart, who)) {
        ACCESS_MASK m = a->Mask;
        MapGenericMask(&m, &files);
        mask |= m;
      }
    }
  }
  LocalFree(who);
  return mask;
}

// A junction at link that leads to target; false where the system makes none.
bool make_junction(const std::string& link, const std::string& target) {
  if (!CreateDirectoryW(wide(link).c_str(), nullptr)) return false;
  const std::wstring to = L"\\??\\" + wide(target);
  const WORD bytes = static_cast<WORD>(to.size() * sizeof(wchar_t));
  struct MOUNT_POINT {
    DWORD tag;
    WORD length, reserved, name_offset, name_length, print_offset, print_length;
    wchar_t names[512];
  } point = {IO_REPARSE_TAG_MOUNT_POINT, static_cast<WORD>(8 + bytes + 4), 0, 0, bytes,
             static_cast<WORD>(bytes + 2), 0, {}};
  to.copy(point.names, to.size());
  HANDLE h = CreateFileW(wide(link).c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                         FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  DWORD done = 0;
  const bool made = h != INVALID_HANDLE_VALUE &&
                    DeviceIoControl(h, FSCTL_SET_REPARSE_POINT, &point, 8u + point.length,
                                    nullptr, 0, &done, nullptr);
  if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
  if (!made) RemoveDirectoryW(wide(link).c_str());
  return made && (attributes_of(link) & FILE_ATTRIBUTE_REPARSE_POINT);
}

// A folder of the layer's, held open while it lives.
struct HELD {
  OS_DIR dir;
  HELD() = default;
  explicit HELD(const std::string& path) { EXPECT_TRUE(os_open_dir(path.c_str(), dir)) << path; }
  HELD(const HELD&) = delete;
  HELD& operator=(const HELD&) = delete;
  ~HELD() { os_close_dir(dir); }
};

// Who may write, as the DACLs are given: "ME" the user running the tests,
// null no DACL. Where the system keeps only the owner's and everyone's
// entries (Wine), the cases of other trustees cannot be given and are
// passed over.
struct GUARD_CASE {
  const char* dacl;
  bool shared;
  bool owner_and_everyone;  // the verdict stands where only those are kept
};
const GUARD_CASE GUARD_CASES[] = {
    {"D:P(A;;FA;;;ME)(A;;FR;;;WD)", false, true},
    {"D:P(A;;FA;;;ME)(A;;FA;;;WD)", true, true},
    {"D:P(A;;FA;;;ME)(A;;FW;;;WD)", true, true},
    {nullptr, true, true},
    {"D:P(A;;FA;;;ME)(A;;FA;;;SY)(A;;FA;;;BA)(A;;FR;;;WD)", false, true},
    {"D:P(A;;FA;;;ME)(A;;GW;;;BU)", true, false},
    {"D:P(A;;FA;;;ME)(A;;SD;;;AU)", true, false},  // DELETE alone
    {"D:P(A;;FA;;;ME)(A;;WD;;;WD)", true, false},  // WRITE_DAC alone
    {"D:P(A;;FR;;;ME)(A;;FA;;;S-1-5-21-1-2-3-1005)", true, false},  // another user
    // Entries only for what is made inside are for nothing here.
    {"D:P(A;;FA;;;ME)(A;OICIIO;GA;;;CO)(A;OICIIO;FA;;;WD)", false, false},
};

}  // namespace

// os_guard of a folder held by a walk (os_open_dir_at) and of a file opened
// for reading (os_open_read), whose handles carry READ_CONTROL; os_narrow
// then takes write from all but the owner and leaves what they may read,
// and changes nothing where nobody else may write.
TEST(Win32Keeping, WhoElseMayWriteAndNarrowing) {
  TEMP_DIR t;
  HELD top(t.path());
  int given = 0;
  for (const GUARD_CASE& c : GUARD_CASES) {
    SCOPED_TRACE(c.dacl ? c.dacl : "no DACL");
    make_dirs(t / "FOLDER");
    write_whole(t / "FILE", "x");
    const bool folder_kept = give_dacl(t / "FOLDER", c.dacl);
    const bool file_kept = give_dacl(t / "FILE", c.dacl);
    if ((folder_kept && file_kept) || c.owner_and_everyone) {
      ++given;
      OS_OWNER owner = OS_OWNER::OTHER;
      bool shared = !c.shared;
      OS_DIR folder;
      ASSERT_TRUE(os_open_dir_at(top.dir, "FOLDER", folder));
      EXPECT_TRUE(os_guard(folder.handle, owner, shared));
      os_close_dir(folder);
      EXPECT_EQ(owner, OS_OWNER::SELF);
      EXPECT_EQ(shared, c.shared) << dacl_sddl(t / "FOLDER");
      intptr_t file = -1;
      OS_ENTRY entry;
      ASSERT_TRUE(os_open_read(top.dir, "FILE", file, entry));
      shared = !c.shared;
      EXPECT_TRUE(os_guard(file, owner, shared));
      os_close(file);
      EXPECT_EQ(shared, c.shared) << dacl_sddl(t / "FILE");

      const std::string before = dacl_now(t / "FILE");
      const ACCESS_MASK everyone = granted(t / "FILE", "WD") & READS;
      const ACCESS_MASK mine = granted(t / "FILE", "ME");
      HANDLE h = open_security(t / "FILE", READ_CONTROL | WRITE_DAC);
      ASSERT_NE(h, INVALID_HANDLE_VALUE);
      EXPECT_TRUE(os_narrow(reinterpret_cast<intptr_t>(h)));
      EXPECT_TRUE(os_guard(reinterpret_cast<intptr_t>(h), owner, shared));
      CloseHandle(h);
      EXPECT_FALSE(shared) << dacl_sddl(t / "FILE");
      if (!c.shared) {
        EXPECT_EQ(dacl_now(t / "FILE"), before);
      }
      EXPECT_EQ(granted(t / "FILE", "WD") & READS, everyone) << dacl_sddl(t / "FILE");
      EXPECT_EQ(granted(t / "FILE", "ME"), mine) << dacl_sddl(t / "FILE");
    }
    remove_tree(t / "FOLDER");
    remove_tree(t / "FILE");
  }
  EXPECT_GE(given, 5);
}

// A file given to the Administrators is theirs, and not this user's own.
TEST(Win32Keeping, AFileGivenToTheAdministratorsIsTheirs) {
  TEMP_DIR t;
  write_whole(t / "MINE", "x");
  write_whole(t / "THEIRS", "x");
  PSECURITY_DESCRIPTOR admins = nullptr;
  ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorW(L"O:BA", SDDL_REVISION_1,
                                                                   &admins, nullptr));
  const SECURITY_INFORMATION what = OWNER_SECURITY_INFORMATION;
  bool taken = SetFileSecurityW(wide(t / "THEIRS").c_str(), what, admins);
  std::vector<BYTE> now = security_at(t / "THEIRS", what);
  PSID owner = nullptr, wanted = nullptr;
  BOOL defaulted = FALSE;
  taken = taken && !now.empty() && GetSecurityDescriptorOwner(now.data(), &owner, &defaulted) &&
          GetSecurityDescriptorOwner(admins, &wanted, &defaulted) && EqualSid(owner, wanted);
  LocalFree(admins);
  if (!taken) GTEST_SKIP() << "this system lets no file be given away";
  HELD top(t.path());
  intptr_t mine = -1, theirs = -1;
  OS_ENTRY entry;
  ASSERT_TRUE(os_open_read(top.dir, "MINE", mine, entry));
  ASSERT_TRUE(os_open_read(top.dir, "THEIRS", theirs, entry));
  OS_OWNER who = OS_OWNER::OTHER;
  bool shared = true;
  EXPECT_TRUE(os_guard(theirs, who, shared));
  EXPECT_EQ(who, OS_OWNER::ADMIN);
  EXPECT_FALSE(os_same_owner(mine, theirs));
  EXPECT_TRUE(os_same_owner(mine, top.dir.handle));
  os_close(mine);
  os_close(theirs);
}

// A folder made to mirror another gets that one's DACL without others'
// write, and is held open, empty and this user's; the folder it mirrors is
// left as it was.
TEST(Win32Keeping, AMadeFolderTakesItsLikesPermissionsLessOthersWrite) {
  struct CASE {
    const char* like;
    bool owner_and_everyone;
    ACCESS_MASK everyone, users;  // what they may then read of it
  } cases[] = {
      {"D:P(A;OICI;FA;;;ME)(A;OICI;FA;;;WD)", true, READS, 0},
      {"D:P(A;OICI;FA;;;ME)", true, 0, 0},
      {nullptr, true, READS, 0},
      {"D:P(A;OICI;FA;;;ME)(A;OICI;0x1301bf;;;BU)", false, 0, READS},
  };
  TEMP_DIR t;
  make_dirs(t / "KEPT");
  HELD top(t.path());
  HELD kept(t.path() + "\\KEPT");
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.like ? c.like : "no DACL");
    make_dirs(t / "LIKE");
    if (give_dacl(t / "LIKE", c.like) || c.owner_and_everyone) {
      const std::string like_before = dacl_now(t / "LIKE");
      OS_DIR like, made;
      ASSERT_TRUE(os_open_dir_at(top.dir, "LIKE", like));
      ASSERT_TRUE(make_dir_like(kept.dir, "MADE", like, made));
      EXPECT_EQ(std::string(made.path.c_str()), t.path() + "\\KEPT\\MADE");
      OS_OWNER owner = OS_OWNER::OTHER;
      bool shared = true;
      EXPECT_TRUE(os_guard(made.handle, owner, shared));
      EXPECT_EQ(owner, OS_OWNER::SELF);
      EXPECT_FALSE(shared) << dacl_sddl(t / "KEPT/MADE");
      EXPECT_TRUE(os_same_owner(made.handle, like.handle));
      const std::string path = t / "KEPT/MADE";
      EXPECT_EQ(granted(path, "WD") & READS, c.everyone) << dacl_sddl(path);
      EXPECT_EQ(granted(path, "BU") & READS, c.users) << dacl_sddl(path);
      EXPECT_EQ(granted(path, "ME") & FILE_ALL_ACCESS, FILE_ALL_ACCESS) << dacl_sddl(path);
      EXPECT_EQ(dacl_now(t / "LIKE"), like_before);
      // Held as a walk holds its folders: it cannot be removed meanwhile.
      EXPECT_FALSE(RemoveDirectoryW(wide(path).c_str()));
      os_close_dir(made);
      os_close_dir(like);
    }
    remove_tree(t / "KEPT/MADE");
    remove_tree(t / "LIKE");
  }
}

// Nothing that stands at the name becomes the made folder: a folder (even
// one of this user's, empty) or a file. Nor does what is put there between
// the making and the check: something put inside, a file in its place, or
// permissions opened up (then the folder goes again); what another put
// there stays.
TEST(Win32Keeping, AFolderIsMadeOnlyWhereNothingStood) {
  TEMP_DIR t;
  make_dirs(t / "LIKE");
  make_dirs(t / "KEPT/FOLDER");
  write_whole(t / "KEPT/FILE", "file");
  HELD like(t / "LIKE");
  HELD kept(t / "KEPT");
  for (const char* name : {"FOLDER", "FILE"}) {
    OS_DIR made;
    const uint32_t before = attributes_of(t / "KEPT/" + name);
    EXPECT_FALSE(make_dir_like(kept.dir, name, like.dir, made)) << name;
    EXPECT_EQ(made.handle, -1) << name;
    EXPECT_EQ(attributes_of(t / "KEPT/" + name), before) << name;
  }
  EXPECT_EQ(read_whole(t / "KEPT/FILE"), "file");

  const std::string made_path = t / "KEPT/MADE";
  struct CASE {
    const char* meddling;
    std::function<void()> meddle;
    char left;  // what stands at the name then: 'd' the folder, 'f' the file, '-' nothing
  } cases[] = {
      {"something put inside", [&] { write_whole(made_path + "/INSIDE", "x"); }, 'd'},
      {"a file in its place",
       [&] {
         RemoveDirectoryW(wide(made_path).c_str());
         write_whole(made_path, "in its place");
       },
       'f'},
      {"opened up", [&] { give_dacl(made_path, "D:P(A;;FA;;;ME)(A;;FA;;;WD)"); }, '-'},
  };
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.meddling);
    OS_DIR made;
    {
      FAULT_INJECTOR none(FAULT_SET(), 0, FAULT_ONCE);
      none.after([&](FAULT_CALL kind, long) {
        if (kind == FC_CREATE_DIRECTORY) c.meddle();
      });
      EXPECT_FALSE(make_dir_like(kept.dir, "MADE", like.dir, made));
    }
    EXPECT_EQ(made.handle, -1);
    const uint32_t a = attributes_of(made_path);
    const char left = a == INVALID_FILE_ATTRIBUTES ? '-' : a & FILE_ATTRIBUTE_DIRECTORY ? 'd' : 'f';
    EXPECT_EQ(left, c.left);
    remove_tree(made_path);
  }
}

// Only an empty folder goes: not one with something in it, nor a file.
TEST(Win32Keeping, RemovingTakesAnEmptyFolderOnly) {
  TEMP_DIR t;
  make_dirs(t / "KEPT/EMPTY");
  make_dirs(t / "KEPT/FULL");
  write_whole(t / "KEPT/FULL/INSIDE", "x");
  write_whole(t / "KEPT/FILE", "x");
  HELD kept(t / "KEPT");
  for (const char* name : {"EMPTY", "FULL", "FILE", "MISSING"}) os_remove_dir_at(kept.dir, name);
  EXPECT_FALSE(path_exists(t / "KEPT/EMPTY"));
  EXPECT_EQ(read_whole(t / "KEPT/FULL/INSIDE"), "x");
  EXPECT_EQ(read_whole(t / "KEPT/FILE"), "x");
}

// A junction at the name is never made into the folder, nor removed, nor is
// what it leads to.
TEST(Win32Keeping, AJunctionIsNeitherMadeNorRemoved) {
  TEMP_DIR t;
  make_dirs(t / "LIKE");
  make_dirs(t / "KEPT");
  make_dirs(t / "ELSEWHERE");
  if (!make_junction(t.path() + "\\KEPT\\JUNCTION", t.path() + "\\ELSEWHERE")) {
    GTEST_SKIP() << "this system makes no junctions";
  }
  HELD like(t / "LIKE");
  HELD kept(t / "KEPT");
  OS_DIR made;
  EXPECT_FALSE(make_dir_like(kept.dir, "JUNCTION", like.dir, made));
  EXPECT_EQ(made.handle, -1);
  os_remove_dir_at(kept.dir, "JUNCTION");
  EXPECT_TRUE(attributes_of(t / "KEPT/JUNCTION") & FILE_ATTRIBUTE_REPARSE_POINT);
  EXPECT_TRUE(path_exists(t / "ELSEWHERE"));
}

// A new file's rename never replaces what came to stand under its name.
TEST(Win32Keeping, ARenameToANewNameReplacesNothing) {
  TEMP_DIR t;
  write_whole(t / "TAKEN", "theirs");
  HELD dir(t.path());
  for (const char* to : {"TAKEN", "FREE"}) {
    intptr_t file = -1;
    ASSERT_EQ(os_create_temp(dir.dir, "TEMP", file), OS_CREATE::CREATED);
    size_t done = 0;
    ASSERT_TRUE(os_write(file, "mine", 4, done));
    EXPECT_EQ(os_commit_temp(dir.dir, file, "TEMP", to, false), std::string(to) == "FREE") << to;
    EXPECT_EQ(file, -1);
    EXPECT_FALSE(path_exists(t / "TEMP")) << to;
  }
  EXPECT_EQ(read_whole(t / "TAKEN"), "theirs");
  EXPECT_EQ(read_whole(t / "FREE"), "mine");
}

// ---- The run lock ---------------------------------------------------------------

namespace {

// A system's delete by POSIX semantics, standing in for the real call (which
// Wine 8 refuses): it notes the file of each handle it is given (none for a
// handle no longer open), then marks the file to go as the older call does,
// or refuses as a system without POSIX semantics does.
class POSIX_DELETE {
 public:
  explicit POSIX_DELETE(bool refuses) : real_(plat_calls) {
    refuses_ = refuses;
    discard_ = real_.discard_file;
    given_.clear();
    plat_calls.unlink_file = [](void* handle) {
      PLAT_FILE_ID id;
      os_file_id(reinterpret_cast<intptr_t>(handle), id);
      given_.push_back(id);
      if (!refuses_) return discard_(handle);
      SetLastError(ERROR_INVALID_PARAMETER);
      return 0;
    };
  }
  ~POSIX_DELETE() { plat_calls = real_; }
  POSIX_DELETE(const POSIX_DELETE&) = delete;
  POSIX_DELETE& operator=(const POSIX_DELETE&) = delete;
  const std::vector<PLAT_FILE_ID>& given() const { return given_; }

 private:
  const PLAT_CALLS real_;
  static inline bool refuses_ = false;
  static inline int (*discard_)(void*) = nullptr;
  static inline std::vector<PLAT_FILE_ID> given_;
};

}  // namespace

// Where the system has POSIX semantics for a delete, the lock file is marked
// by them through the lock's own open handle, so that its name goes the
// moment the handle closes whoever else holds the file open: when the lock
// is dropped, and when a lock file an earlier run left is taken over.
// Where the system refuses them, the file goes all the same, as it was
// marked when taken.
TEST(Win32Lock, TheNameGoesByPosixSemanticsWhereTheSystemHasThem) {
  TEMP_DIR t;
  CWD_GUARD cwd(t.path());
  for (const bool refuses : {false, true}) {
    for (const bool left : {false, true}) {
      SCOPED_TRACE(std::string(refuses ? "refused" : "had") + (left ? ", a file left" : ""));
      if (left) write_whole(t / ".lumentor-lock", "");
      POSIX_DELETE posix(refuses);
      OS_LOCK lock;
      ASSERT_EQ(lock_try(".lumentor-lock", lock), LOCK_TRY::TAKEN);
      PLAT_FILE_ID id;
      ASSERT_TRUE(os_file_id(lock.file, id));
      using IDS = std::vector<PLAT_FILE_ID>;
      EXPECT_EQ(posix.given(), left ? IDS{id} : IDS{});
      os_lock_drop(lock, ".lumentor-lock");
      EXPECT_EQ(posix.given(), (left ? IDS{id, id} : IDS{id}));
      EXPECT_EQ(lock.file, -1);
      EXPECT_FALSE(path_exists(t / ".lumentor-lock"));
    }
  }
}
