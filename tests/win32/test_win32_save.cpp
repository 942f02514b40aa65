// Saving over a file and the restore's copy on Windows: a temporary file
// beside the target, flushed and moved over it. The read-only attribute is
// refused, attributes are kept, a file another program holds open fails
// cleanly, another file put under the name is not overwritten, leftovers of
// killed runs go (this user's only), permissions of the file's own are kept,
// a link of this user's is followed, a CD folder of any path length serves,
// and no command is ever run.
#include <gtest/gtest.h>
#include <windows.h>
// after windows.h, which they need
#include <aclapi.h>
#include <sddl.h>

#include <algorithm>
#include <string>
#include <vector>

#include "cd_copy.h"
#include "child.h"
#include "dagpal.h"
#include "generr.h"
#include "place_save.h"
#include "platform.h"
#include "win32_support.h"

namespace {

std::string palette(int seed, size_t size = 768) {
  std::string bytes(size, '\0');
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 7 + seed) % 64);
  return bytes;
}

// Every name in a directory, hidden ones included, "." and ".." aside.
std::vector<std::string> entries_of(const std::string& dir) {
  std::vector<std::string> names;
  WIN32_FIND_DATAW d;
  HANDLE f = FindFirstFileW(wide(dir + "\\*").c_str(), &d);
  if (f == INVALID_HANDLE_VALUE) return names;
  do {
    const std::string name = utf8(d.cFileName);
    if (name != "." && name != "..") names.push_back(name);
  } while (FindNextFileW(f, &d));
  FindClose(f);
  std::sort(names.begin(), names.end());
  return names;
}

using NAMES = std::vector<std::string>;

// The form of a path that the system takes at any length.
std::string long_form(std::string path) {
  std::replace(path.begin(), path.end(), '/', '\\');
  return "\\\\?\\" + path;
}

// A file's DACL as text (SDDL), and whether it holds anything of the file's
// own: protected from inheritance, or an entry that was not inherited.
struct DACL_TEXT {
  std::string sddl;
  bool own = false;
};
DACL_TEXT dacl_of(const std::string& path) {
  PACL acl = nullptr;
  PSECURITY_DESCRIPTOR sd = nullptr;
  DACL_TEXT t;
  if (GetNamedSecurityInfoW(wide(path).c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION,
                            nullptr, nullptr, &acl, nullptr, &sd) != ERROR_SUCCESS) {
    ADD_FAILURE() << "no DACL of " << path;
    return t;
  }
  SECURITY_DESCRIPTOR_CONTROL control = 0;
  DWORD revision = 0;
  GetSecurityDescriptorControl(sd, &control, &revision);
  t.own = (control & SE_DACL_PROTECTED) || !acl;
  for (DWORD i = 0; acl && i < acl->AceCount; ++i) {
    void* ace = nullptr;
    if (GetAce(acl, i, &ace) && !(static_cast<ACE_HEADER*>(ace)->AceFlags & INHERITED_ACE)) {
      t.own = true;
    }
  }
  LPWSTR text = nullptr;
  if (ConvertSecurityDescriptorToStringSecurityDescriptorW(sd, SDDL_REVISION_1,
                                                           DACL_SECURITY_INFORMATION, &text, nullptr)) {
    t.sddl = utf8(text);
    LocalFree(text);
  }
  LocalFree(sd);
  return t;
}

void set_written(const std::string& path, int64_t seconds_ago) {
  HANDLE h = CreateFileW(wide(path).c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ, nullptr,
                         OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE) << path;
  FILETIME now;
  GetSystemTimeAsFileTime(&now);
  ULARGE_INTEGER t;
  t.LowPart = now.dwLowDateTime;
  t.HighPart = now.dwHighDateTime;
  t.QuadPart -= static_cast<uint64_t>(seconds_ago) * 10000000ULL;
  FILETIME then = {t.LowPart, t.HighPart};
  EXPECT_TRUE(SetFileTime(h, nullptr, nullptr, &then));
  CloseHandle(h);
}

class Win32SaveTest : public ::testing::Test {
 protected:
  TEMP_DIR dir;
  CWD_GUARD cwd{dir.path()};
  ENV_GUARD drive{"DOSDRIVE_E", dir / "CD"};
  const std::string on_cd = palette(1);
  const std::string installed = palette(2);
  const std::string game_file = dir / "GAME/ARENA2/PAL.RAW";

  void SetUp() override {
    make_dirs(dir / "CD/DAGGER/ARENA2");
    make_dirs(dir / "GAME/ARENA2");
    write_whole(dir / "CD/DAGGER/ARENA2/PAL.RAW", on_cd);
    write_whole(game_file, installed);
  }

  int copy(const std::string& source, const std::string& destination) {
    return cd_copy(source.c_str(), destination.c_str());
  }

  // The palette record loaded from the game's file and brightened.
  void load_and_modify() {
    ASSERT_EQ(pal.load_palette("game\\arena2\\pal.raw"), 1);
    pal.modify(1.5f);
  }
};

// ---- The restore's copy ---------------------------------------------------------

TEST_F(Win32SaveTest, CopyReplacesTheFileKeepingItsAttributes) {
  set_attributes(game_file, FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE);
  EXPECT_EQ(copy("e:\\dagger\\arena2\\pal.raw", "GAME\\arena2\\pal.raw"), 0);
  EXPECT_EQ(read_whole(game_file), on_cd);
  EXPECT_EQ(attributes_of(game_file) & 0xFF,
            static_cast<uint32_t>(FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                                  FILE_ATTRIBUTE_ARCHIVE));
  EXPECT_EQ(entries_of(dir / "GAME/ARENA2"), NAMES{"PAL.RAW"});

  // A new file is an ordinary one, not hidden as the temporary file was.
  EXPECT_EQ(copy("E:\\DAGGER\\ARENA2\\PAL.RAW", "GAME\\ARENA2\\NEW.RAW"), 0);
  EXPECT_EQ(read_whole(dir / "GAME/ARENA2/NEW.RAW"), on_cd);
  EXPECT_EQ(attributes_of(dir / "GAME/ARENA2/NEW.RAW") & 0xFF,
            static_cast<uint32_t>(FILE_ATTRIBUTE_ARCHIVE));
}

// ---- Saving over a file ---------------------------------------------------------

TEST_F(Win32SaveTest, AReadOnlyPaletteIsRefused) {
  load_and_modify();
  set_attributes(game_file, FILE_ATTRIBUTE_READONLY);
  EXPECT_EQ(pal.save_palette("game\\arena2\\pal.raw"), 0);
  EXPECT_EQ(err_code, 1);
  EXPECT_EQ(read_whole(game_file), installed);
  EXPECT_EQ(attributes_of(game_file) & FILE_ATTRIBUTE_READONLY,
            static_cast<uint32_t>(FILE_ATTRIBUTE_READONLY));
  EXPECT_EQ(entries_of(dir / "GAME/ARENA2"), NAMES{"PAL.RAW"});
}

TEST_F(Win32SaveTest, ARewrittenPaletteKeepsItsAttributes) {
  set_attributes(game_file, FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE);
  load_and_modify();
  ASSERT_EQ(pal.save_palette("game\\arena2\\pal.raw"), 1);
  EXPECT_NE(read_whole(game_file), installed);
  EXPECT_EQ(read_whole(game_file).size(), 768u);
  EXPECT_EQ(attributes_of(game_file) & 0xFF,
            static_cast<uint32_t>(FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE));
  EXPECT_EQ(entries_of(dir / "GAME/ARENA2"), NAMES{"PAL.RAW"});
}

// Another program holds the palette open: against writers (the save cannot
// open it, code 1), or against its removal (the file cannot be replaced,
// code 3). Either way the original stays whole and nothing is left beside it.
TEST_F(Win32SaveTest, AFileHeldOpenByAnotherProgramFailsCleanly) {
  struct CASE {
    uint32_t share;
    uint16_t code;
  } cases[] = {{FILE_SHARE_READ, 1}, {FILE_SHARE_READ | FILE_SHARE_WRITE, 3}};
  for (const CASE& c : cases) {
    load_and_modify();
    {
      HELD_FILE held(game_file, c.share);
      EXPECT_EQ(pal.save_palette("game\\arena2\\pal.raw"), 0) << c.share;
      EXPECT_EQ(err_code, c.code) << c.share;
      EXPECT_NE(copy("e:\\dagger\\arena2\\pal.raw", "GAME\\arena2\\pal.raw"), 0) << c.share;
    }
    EXPECT_EQ(read_whole(game_file), installed) << c.share;
    EXPECT_EQ(entries_of(dir / "GAME/ARENA2"), NAMES{"PAL.RAW"}) << c.share;
  }
  load_and_modify();
  EXPECT_EQ(pal.save_palette("game\\arena2\\pal.raw"), 1);  // let go, it saves
}

// The file a save replaces is the one that was loaded: another file put
// under the name since is not overwritten (code 3).
TEST_F(Win32SaveTest, AnotherFileUnderTheNameIsNotOverwritten) {
  load_and_modify();
  const std::string other = palette(9);
  // Made beside while the loaded file lives, so that it cannot take over
  // that file's index, as a new file may once the old one is gone.
  write_whole(game_file + ".NEW", other);
  ASSERT_TRUE(MoveFileExW(wide(game_file + ".NEW").c_str(), wide(game_file).c_str(),
                          MOVEFILE_REPLACE_EXISTING));
  EXPECT_EQ(pal.save_palette("game\\arena2\\pal.raw"), 0);
  EXPECT_EQ(err_code, 3);
  EXPECT_EQ(read_whole(game_file), other);
  EXPECT_EQ(entries_of(dir / "GAME/ARENA2"), NAMES{"PAL.RAW"});
}

// Temporary files of the layer's naming that a killed run left, older than
// a minute, go with the next save in their directory; nothing else does.
TEST_F(Win32SaveTest, LeftoversOfKilledRunsAreRemoved) {
  const std::string a2 = dir / "GAME/ARENA2/";
  for (const char* name :
       {".lumentor-Ab12Cd", ".lumentor-Xy34Zw", ".lumentor-toolong", ".lumentor-ab", "other.tmp"}) {
    write_whole(a2 + name, "left");
  }
  make_dirs(a2 + ".lumentor-Dir123");
  write_whole(a2 + ".lumentor-RdOnly", "left");
  for (const char* name : {".lumentor-Ab12Cd", ".lumentor-toolong", ".lumentor-ab", "other.tmp",
                           ".lumentor-Dir123", ".lumentor-RdOnly"}) {
    set_written(a2 + name, 120);
  }
  // Made read-only once its time is set: Wine lays the attribute on the
  // file's mode, and then opens it for no write of its times unless the
  // test runs as root.
  set_attributes(a2 + ".lumentor-RdOnly", FILE_ATTRIBUTE_READONLY);
  set_written(a2 + ".lumentor-Xy34Zw", 10);  // a run may be using it still
  load_and_modify();
  ASSERT_EQ(pal.save_palette("game\\arena2\\pal.raw"), 1);
  EXPECT_EQ(entries_of(dir / "GAME/ARENA2"),
            (NAMES{".lumentor-Dir123", ".lumentor-RdOnly", ".lumentor-Xy34Zw", ".lumentor-ab",
                   ".lumentor-toolong", "PAL.RAW", "other.tmp"}));
}

// A CD folder (DOSDRIVE_) whose path is longer than the classic limit of
// 259 characters: the restore copies from it and the preview reads it.
TEST_F(Win32SaveTest, ACdFolderOfAnyPathLength) {
  std::string deep = dir / "LONG";
  while (deep.size() < 300) deep += "\\" + std::string(40, 'd');
  make_dirs(long_form(deep + "\\DAGGER\\ARENA2"));
  write_whole(long_form(deep + "\\DAGGER\\ARENA2\\PAL.RAW"), on_cd);
  {
    ENV_GUARD mapped{"DOSDRIVE_F", deep};
    EXPECT_EQ(copy("f:\\dagger\\arena2\\pal.raw", "GAME\\arena2\\pal.raw"), 0);
    EXPECT_EQ(read_whole(game_file), on_cd);
    char bytes[800];
    size_t size = 0;
    PLAT_CD cd;
    EXPECT_TRUE(plat_cd_open('F', cd) &&
                plat_cd_read(cd, "F:\\DAGGER\\ARENA2\\PAL.RAW", bytes, sizeof bytes, size));
    plat_cd_close(cd);
    EXPECT_EQ(std::string(bytes, size), on_cd);
  }
  remove_tree(long_form(dir / "LONG"));
}

// A file whose permissions are all inherited from its folder gets its
// folder's afresh; one with permissions of its own keeps those.
TEST_F(Win32SaveTest, PermissionsOfTheFileItselfAreKept) {
  const DACL_TEXT fresh = dacl_of(game_file);
  load_and_modify();
  ASSERT_EQ(pal.save_palette("game\\arena2\\pal.raw"), 1);
  const DACL_TEXT saved = dacl_of(game_file);
  EXPECT_EQ(saved.own, fresh.own) << fresh.sddl << " became " << saved.sddl;
  if (!fresh.own) {
    EXPECT_EQ(saved.sddl, fresh.sddl);
  }

  PSECURITY_DESCRIPTOR sd = nullptr;
  ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorW(
      L"D:P(A;;FA;;;WD)", SDDL_REVISION_1, &sd, nullptr));
  BOOL present = FALSE, defaulted = FALSE;
  PACL acl = nullptr;
  ASSERT_TRUE(GetSecurityDescriptorDacl(sd, &present, &acl, &defaulted));
  ASSERT_EQ(SetNamedSecurityInfoW(wide(game_file).data(), SE_FILE_OBJECT,
                                  DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION,
                                  nullptr, nullptr, acl, nullptr),
            static_cast<DWORD>(ERROR_SUCCESS));
  LocalFree(sd);
  const DACL_TEXT own = dacl_of(game_file);
  ASSERT_TRUE(own.own);
  load_and_modify();
  ASSERT_EQ(pal.save_palette("game\\arena2\\pal.raw"), 1);
  EXPECT_EQ(dacl_of(game_file).sddl, own.sddl);
}

// A leftover of the temporary naming that belongs to another user is not
// this user's to remove.
TEST_F(Win32SaveTest, LeftoversOfOthersStay) {
  const std::string left = dir / "GAME/ARENA2/.lumentor-Ot4er1";
  write_whole(left, "theirs");
  PSID admins = nullptr;
  SID_IDENTIFIER_AUTHORITY nt = SECURITY_NT_AUTHORITY;
  ASSERT_TRUE(AllocateAndInitializeSid(&nt, 2, SECURITY_BUILTIN_DOMAIN_RID,
                                       DOMAIN_ALIAS_RID_ADMINS, 0, 0, 0, 0, 0, 0, &admins));
  const DWORD given = SetNamedSecurityInfoW(wide(left).data(), SE_FILE_OBJECT,
                                            OWNER_SECURITY_INFORMATION, admins, nullptr, nullptr,
                                            nullptr);
  PSID owner = nullptr;
  PSECURITY_DESCRIPTOR sd = nullptr;
  const bool taken = given == ERROR_SUCCESS &&
                     GetNamedSecurityInfoW(wide(left).c_str(), SE_FILE_OBJECT,
                                           OWNER_SECURITY_INFORMATION, &owner, nullptr, nullptr,
                                           nullptr, &sd) == ERROR_SUCCESS &&
                     EqualSid(owner, admins);
  LocalFree(sd);
  FreeSid(admins);
  if (!taken) GTEST_SKIP() << "this system lets no file be given away";
  set_written(left, 120);
  load_and_modify();
  ASSERT_EQ(pal.save_palette("game\\arena2\\pal.raw"), 1);
  EXPECT_EQ(entries_of(dir / "GAME/ARENA2"), (NAMES{".lumentor-Ot4er1", "PAL.RAW"}));
}

// A link on the way that this user made is followed: the file it leads to
// is rewritten, and the link stays a link.
TEST_F(Win32SaveTest, AnOwnLinkOnTheWayIsFollowed) {
  const std::string link = dir / "GAME/LINKED";
  const DWORD unprivileged = 0x2;  // SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE
  if (!CreateSymbolicLinkW(wide(link).c_str(), wide(dir / "GAME/ARENA2").c_str(),
                           SYMBOLIC_LINK_FLAG_DIRECTORY | unprivileged) ||
      read_whole(link + "\\PAL.RAW") != installed) {
    GTEST_SKIP() << "no symbolic links that lead anywhere here";
  }
  ASSERT_EQ(pal.load_palette("game\\linked\\pal.raw"), 1);
  pal.modify(1.5f);
  ASSERT_EQ(pal.save_palette("game\\linked\\pal.raw"), 1);
  EXPECT_NE(read_whole(game_file), installed);
  EXPECT_EQ(entries_of(dir / "GAME/ARENA2"), NAMES{"PAL.RAW"});
  EXPECT_TRUE(attributes_of(link) & FILE_ATTRIBUTE_REPARSE_POINT);
}

// The stream of a save takes any amount: the file is the whole of it.
TEST_F(Win32SaveTest, ASaveOfAnySizeIsWhole) {
  const std::string big = palette(5, 3u << 20);
  PLAT_PLACE place;
  PLAT_SAVE save;
  ASSERT_EQ(place_save("GAME\\BIG.DAT", place, save), PLAT_SAVE_RESULT::OPEN);
  EXPECT_TRUE(plat_save_write(save, big.data(), big.size()));
  PLAT_FILE_ID written;
  ASSERT_TRUE(plat_save_commit(save, &written));
  plat_place_close(place);
  EXPECT_EQ(read_whole(dir / "GAME/BIG.DAT"), big);
  FILE* f = plat_fopen("GAME\\BIG.DAT", "rb");
  ASSERT_NE(f, nullptr);
  PLAT_FILE_ID now;
  EXPECT_TRUE(stream_id(f, &now));
  fclose(f);
  EXPECT_TRUE(now == written);  // the identity handed back is the new file's

  ASSERT_EQ(place_save("GAME\\BIG.DAT", place, save), PLAT_SAVE_RESULT::OPEN);
  plat_save_write(save, "dropped", 7);
  plat_save_discard(save);
  plat_place_close(place);
  EXPECT_EQ(read_whole(dir / "GAME/BIG.DAT"), big);
  EXPECT_EQ(entries_of(dir / "GAME"), (NAMES{"ARENA2", "BIG.DAT"}));
}

}  // namespace
