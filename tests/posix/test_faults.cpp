// Failures where real systems fail: each allocation of a start-up, each
// write, flush, sync, rename and close of every save, each call at all of
// the palette save (the restore copy's: common/test_restore_faults), files
// that change under a read, and paths that cannot be written. Every loop
// fails the 1st call, then the 2nd, and so on until a run goes through
// untouched, and checks after every run that no palette was lost; each runs
// twice, failing one call and failing every call from that one on.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <new>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "cd_copy.h"
#include "child.h"
#include "dagpal.h"
#include "fault_loop.h"
#include "faults.h"
#include "fileutil.h"
#include "generr.h"
#include "genutil.h"
#include "lumentor_reference.h"
#include "platform.h"

namespace {

// The calls through which a save reaches the disk. (A close may also be
// that of a directory handle after the rename, which costs the save nothing:
// closes are failed in the loops over every call.)
const FAULT_SET WRITES = fault_set({FC_WRITE, FC_FSYNC, FC_RENAMEAT});

// Non-zero bytes throughout, so that a block read whole ends at its zero.
std::string filler(size_t size, int seed) {
  std::string bytes(size, '\0');
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(1 + (i * 13 + seed) % 255);
  return bytes;
}

bool temp_files_left(const std::string& dir) {
  for (const auto& e : std::filesystem::directory_iterator(dir)) {
    if (e.path().filename().string().rfind(".lumentor-", 0) == 0) return true;
  }
  return false;
}

void remove_temp_files(const std::string& dir) {
  for (const auto& e : std::filesystem::directory_iterator(dir)) {
    if (e.path().filename().string().rfind(".lumentor-", 0) == 0) std::filesystem::remove(e);
  }
}

// ---- Allocation -----------------------------------------------------------------

// The registry and the error table as they are before any start-up step.
void reset_library() {
  registry.destroy();
  new (&registry) REG_TYPE(ZERO_INIT);
  error_handler.destroy();
  new (&error_handler) ERROR_TYPE(ZERO_INIT);
  err_code = 0;
}

// The whole output is the stop report of a failed allocation: a block of
// create_ptr or a record of the registry.
bool is_allocation_stop(const CHILD_RESULT& r) {
  static const std::regex REPORT(
      "Critical Error: Program Terminated\n"
      "(     Program [A-Z]+(, version [0-9.a-z]+)?\n)?"
      "\nA critical error has occured and the program was terminated\\.  You "
      "may\n"
      "[\\s\\S]*"
      "      Heap Status: [A-Za-z]+\n"
      "      Used/Free/Total Memory: [0-9]+ / [0-9]+ / [0-9]+ bytes\n"
      "     System Error\\(12\\): Cannot allocate memory\n"
      "     (No Internal Error Registered|Internal Error\\([0-9]+,0\\): "
      "[^\n]+)\n\n"
      "(Error Message: Could not allocate memory for pointer!\n"
      "    create_ptr\\(\\) - \\*temp_ptr \\([0-9]+\\)"
      "|Error Message: [^\n]+\n"
      "    REG_TYPE::add_program\\(\\) - \\*programs\\[[0-9]+\\] "
      "\\([0-9]+\\))\n\n");
  return r.status == 0 && std::regex_match(r.out, REPORT);
}

TEST(FaultsAllocation, EveryAllocationOfTheStartUpStopsCleanly) {
  for (FAULT_MODE mode : MODES) {
    fault_loop("start-up allocation", mode, [&](long n) {
      CHILD_RESULT r = run_child([&] {
        reset_library();
        long calls;
        {
          FAULT_INJECTOR faults(fault_set({FC_ALLOC}), n, mode);
          library_startup();
          calls = faults.counted();
        }
        printf("ran through: %ld allocations, %u modules\n", calls,
               static_cast<unsigned>(registry.num_programs));
      });
      if (r.status == 99) {
        // No fault: every allocation before n went through and start-up ended
        // whole.
        const std::string whole =
            "ran through: " + std::to_string(n - 1) + " allocations, 5 modules\n";
        return RUN{0, check(r.out == whole, "start-up without a fault: " + r.out)};
      }
      return RUN{1, check(is_allocation_stop(r), "start-up stop report:\n" + r.out)};
    });
  }
}

// A log opening makes no block of its own; the stream is its one
// allocation, and a stream that cannot be had is a log that does not open.
TEST(FaultsAllocation, EveryAllocationOfALogOpening) {
  for (FAULT_MODE mode : MODES) {
    fault_loop("log opening allocation", mode, [&](long n) {
      TEMP_DIR dir;
      const std::string log = dir / "logfile.log";
      CHILD_RESULT r = run_child([&] {
        const int fds = open_fd_count();
        int16_t result;
        long injected;
        {
          FAULT_INJECTOR faults(fault_set({FC_ALLOC, FC_FDOPEN}), n, mode);
          result = open_log_file(log.c_str());
          injected = faults.injected();
        }
        printf("result %d open %d stream %d fds +%d injected %ld\n", result, log_file_open,
               log_file != nullptr, open_fd_count() - fds, injected);
      });
      if (r.out == "result 1 open 1 stream 1 fds +1 injected 0\n" && r.status == 99) {
        return RUN{0, check(read_whole(log).find("Opened Log File") != std::string::npos,
                            "the log's header")};
      }
      if (r.status == 0) return RUN{1, check(is_allocation_stop(r), "log stop:\n" + r.out)};
      return RUN{1, check(r.status == 99 && r.out == "result 0 open 0 stream 0 fds +0 injected 1\n",
                          "failed log opening: " + r.out)};
    });
  }
}

// The platform layer's own allocations (its paths, search records and
// places) that fail end in the failure result of the call, never in
// an exception: a search finds nothing, a path does not resolve, a file or
// directory does not open.
TEST(FaultsAllocation, EveryAllocationOfThePlatformLayerFailsItsCall) {
  TEMP_DIR t;
  CWD_GUARD cwd(t.path());
  // Names longer than a short text held in place, so that paths allocate.
  make_dirs("A_GAME_DIRECTORY/ANOTHER_DIRECTORY");
  write_whole("A_GAME_DIRECTORY/A_PALETTE_FILE.PAL", std::string(768, '\x03'));
  setenv("DOSDRIVE_D", t.path().c_str(), 1);
  struct OPERATION {
    const char* name;
    bool (*call)();  // true when it went through
  } operations[] = {
      {"plat_resolve_path",
       [] {
         PLAT_STRING p;
         return plat_resolve_path("a_game_directory\\a_palette_file.pal", p);
       }},
      {"plat_findfirst",
       [] {
         PLAT_FFBLK b;
         const bool found = plat_findfirst("a_game_directory\\*.*", &b, PLAT_FA_DIREC) == 0 &&
                            plat_findnext(&b) == 0;
         plat_findclose(&b);
         return found;
       }},
      {"plat_fopen",
       [] {
         FILE* f = plat_fopen("a_game_directory\\a_palette_file.pal", "rb");
         if (f) fclose(f);
         return f != nullptr;
       }},
      {"plat_chdir",
       [] { return plat_chdir("a_game_directory\\another_directory") && plat_chdir("..\\.."); }},
      {"the restore's copy",
       [] {
         return cd_copy("d:\\a_game_directory\\a_palette_file.pal",
                        "a_game_directory\\another_directory\\copy_of_the_palette.pal") == 0;
       }},
  };
  for (const OPERATION& o : operations) {
    for (FAULT_MODE mode : MODES) {
      fault_loop(std::string(o.name) + " allocation", mode, [&](long n) {
        const int fds = open_fd_count();
        bool went;
        long injected;
        {
          FAULT_INJECTOR faults(fault_set({FC_ALLOC}), n, mode);
          went = o.call();
          injected = faults.injected();
        }
        if (current_dir() != t.path()) {
          EXPECT_TRUE(plat_chdir(t.path().c_str()));
        }
        const bool held = check(open_fd_count() == fds, "descriptors left open") &&
                          check(injected > 0 || went, "the call without a fault failed");
        return RUN{injected, held};
      });
    }
  }
  unsetenv("DOSDRIVE_D");
}

// ---- The palette save -------------------------------------------------------------

class FaultsGame : public ::testing::Test {
 protected:
  TEMP_DIR game;
  TEMP_DIR cd;
  CWD_GUARD cwd{game.path()};
  const std::string original = sample_palette(true, 3);
  const std::string target = game / "ARENA2/PAL.PAL";

  void SetUp() override {
    make_dirs(game / "ARENA2");
    write_whole(target, original);
    make_dirs(cd / "dagger/arena2");
    setenv("DOSDRIVE_D", cd.path().c_str(), 1);
  }
  void TearDown() override { unsetenv("DOSDRIVE_D"); }

  template <class OPERATION>
  SAVE_RUN save_run(FAULT_SET kinds, long n, FAULT_MODE mode, OPERATION operation) {
    return ::save_run(game / "ARENA2", "PAL.PAL", original, kinds, n, mode, operation);
  }
};

// What a whole save of the record writes.
std::string saved_bytes(const std::string& dir) {
  EXPECT_EQ(pal.save_palette("ARENA2\\EXPECTED.COL"), 1);
  std::string bytes = read_whole(dir + "/ARENA2/EXPECTED.COL");
  unlink((dir + "/ARENA2/EXPECTED.COL").c_str());
  return bytes;
}

struct SAVE_CASE {
  const char* operation;
  FAULT_SET kinds;
  bool strict;  // every fault of these kinds fails the save
};

const SAVE_CASE SAVE_CASES[] = {
    {"save_palette writes", WRITES, true},
    {"save_palette every call", fault_set_except({}), false},
};

TEST_F(FaultsGame, SavePaletteLeavesTheOriginalOrTheWholeNewFile) {
  ASSERT_EQ(pal.load_palette("ARENA2\\PAL.PAL"), 1);
  pal.modify(1.5f);
  const std::string modified = saved_bytes(game.path());
  ASSERT_EQ(modified.size(), original.size());
  for (const SAVE_CASE& c : SAVE_CASES) {
    for (FAULT_MODE mode : MODES) {
      fault_loop(c.operation, mode, [&](long n) {
        const SAVE_RUN r =
            save_run(c.kinds, n, mode, [] { return pal.save_palette("ARENA2\\PAL.PAL"); });
        return RUN{r.injected, save_held(r, modified, original, c.strict)};
      });
    }
  }
}

// Where the file system can neither rename without replacing nor link (some
// FAT, exFAT and FUSE mounts), a kept original is made under its own name:
// whole, or not at all, and nothing else is left beside it.
TEST_F(FaultsGame, KeptWithoutANoReplaceRenameOrLinks) {
  const PLAT_CALLS system = plat_calls;
  plat_calls.rename_noreplace = [](int, const char*, int, const char*) {
    errno = EINVAL;
    return -1;
  };
  plat_calls.linkat = [](int, const char*, int, const char*) {
    errno = EPERM;
    return -1;
  };
  const std::string folder = game / "LUMENTOR.ORG/ARENA2";
  const auto keep = [] {
    PLAT_PLACE place;
    PLAT_KEEP keep;
    PLAT_KEPT_INFO info;
    PLAT_KEPT state = PLAT_KEPT::UNNAMED;
    if (plat_place_open("ARENA2\\PAL.PAL", place)) {
      state = plat_keep_begin(place, false, keep, info);
      if (state == PLAT_KEPT::FOUND && keep.to_write) {
        state = plat_keep_write(place, keep, "kept", 4, info);
      }
      plat_keep_end(keep, true);
    }
    plat_place_close(place);
    return state == PLAT_KEPT::FOUND ? 1 : 0;
  };
  for (FAULT_MODE mode : MODES) {
    fault_loop("keep under its own name", mode, [&](long n) {
      std::filesystem::remove_all(game / "LUMENTOR.ORG");
      const int handles = open_fd_count();
      long injected = 0, removals_failed = 0;
      int result;
      {
        FAULT_INJECTOR faults(fault_set_except({}), n, mode);
        result = keep();
        injected = faults.injected();
        const FAULT_SET removals = removal_kinds();
        for (int k = 0; k < FC_COUNT; ++k) {
          if (removals[k]) removals_failed += faults.injected(static_cast<FAULT_CALL>(k));
        }
      }
      const std::string kept = read_whole(folder + "/PAL.PAL");
      bool held = check(read_whole(target) == original, "the palette changed") &&
                  check(handles_as_before(handles, open_fd_count()), "handles left open");
      // What stands is whole, but for a file whose removal was refused too.
      held = check(result == 1 ? kept == "kept" : kept.empty() || removals_failed > 0,
                   "a kept file not whole") &&
             held;
      const bool left = std::filesystem::exists(folder) && strays_removed(folder, "PAL.PAL");
      held = check(!left || removals_failed > 0, "something left beside it") && held;
      return RUN{injected, held};
    });
  }
  plat_calls = system;
}

// A kept folder is given its owner and permissions only through the handle
// it was made under, once that handle shows the empty folder of this user
// just made: a folder put in its place meanwhile is not given away.
TEST_F(FaultsGame, AKeptFolderSwappedWhileMadeIsNotGivenAway) {
  const std::string folder = game / "LUMENTOR.ORG";
  chmod(game.path().c_str(), 0775);
  FAULT_INJECTOR faults(FAULT_SET(), 0, FAULT_ONCE);
  faults.after([&](FAULT_CALL kind, long) {
    if (kind != FC_MKDIRAT || std::filesystem::exists(game / "made")) return;
    std::filesystem::rename(folder, game / "made");
    make_dirs(folder);
    chmod(folder.c_str(), 0700);
    write_whole(folder + "/HERS", "x");
  });
  PLAT_PLACE place;
  PLAT_KEEP keep;
  PLAT_KEPT_INFO info;
  ASSERT_TRUE(plat_place_open("ARENA2\\PAL.PAL", place));
  EXPECT_EQ(plat_keep_begin(place, false, keep, info), PLAT_KEPT::UNWRITABLE);
  plat_keep_end(keep, false);
  plat_place_close(place);
  struct stat st;
  ASSERT_EQ(stat(folder.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0700u);  // not given the game folder's 0775 less write
  EXPECT_FALSE(std::filesystem::exists(folder + "/ARENA2"));
}

// The names of a directory's entries, temporary files aside.
std::vector<std::string> entries_of(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir)) {
    const std::string name = e.path().filename().string();
    if (name.rfind(".lumentor-", 0) != 0) names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  return names;
}

// A name spelt in another case than on disk is found by listing directories;
// a listing that fails must not make the save create a second file.
TEST_F(FaultsGame, FailedListingNeverMakesASecondFile) {
  ASSERT_EQ(pal.load_palette("arena2\\pal.pal"), 1);
  pal.modify(2.0f);
  const std::string modified = saved_bytes(game.path());
  for (FAULT_MODE mode : MODES) {
    fault_loop("save_palette failed listing", mode, [&](long n) {
      write_whole(target, original);
      int16_t result;
      long injected;
      {
        FAULT_INJECTOR faults(fault_set({FC_OPENDIR, FC_READDIR}), n, mode);
        result = pal.save_palette("arena2\\pal.pal");
        injected = faults.injected();
      }
      const std::string now = read_whole(target);
      remove_temp_files(game / "ARENA2");
      bool held = check(entries_of(game.path()) == std::vector<std::string>{"ARENA2"},
                        "a second directory") &&
                  check(entries_of(game / "ARENA2") == std::vector<std::string>{"PAL.PAL"},
                        "a second file");
      held = check(result == 1 ? now == modified : now == original && err_code == 1,
                   "the file is the old or the whole new one") &&
             held;
      return RUN{injected, held};
    });
  }
}

// A name that neither its own spelling nor its upper case finds is looked
// for in the folder's listing; a listing that cannot be read leaves the
// name unresolved, never taken for a new file beside the one spelt so.
TEST_F(FaultsGame, UnreadListingLeavesANameUnresolved) {
  std::filesystem::rename(target, game / "ARENA2/Pal.Pal");
  ASSERT_EQ(pal.load_palette("arena2\\pal.pal"), 1);
  const PLAT_CALLS system = plat_calls;
  plat_calls.getdents = [](int, void*, size_t) -> ptrdiff_t {
    errno = EIO;
    return -1;
  };
  pal.modify(2.0f);
  EXPECT_EQ(pal.save_palette("arena2\\pal.pal"), 0);
  plat_calls = system;
  EXPECT_EQ(entries_of(game / "ARENA2"), std::vector<std::string>{"Pal.Pal"});
  EXPECT_EQ(read_whole(game / "ARENA2/Pal.Pal"), original);
  EXPECT_EQ(pal.save_palette("arena2\\pal.pal"), 1);  // read through, it is found
  EXPECT_EQ(entries_of(game / "ARENA2"), std::vector<std::string>{"Pal.Pal"});
}

// ---- The library's writers, which write in place --------------------------------

// A log of plain stdio, outside the table, so that its entries survive the
// faults put into the writers.
class TEST_LOG {
 public:
  explicit TEST_LOG(const std::string& path) : path_(path) {
    log_file = fopen(path.c_str(), "w");
    log_file_open = log_file != nullptr;
  }
  ~TEST_LOG() { end(); }
  std::string end() {
    if (log_file) fclose(log_file);
    log_file = nullptr;
    log_file_open = 0;
    return read_whole(path_);
  }

 private:
  std::string path_;
};

struct WRITER_RUN {
  int16_t result;
  std::string log;
  long injected, writes_failed;
  int fds_added;
};

template <class WRITE>
WRITER_RUN run_writer(const std::string& log_path, long n, FAULT_MODE mode, WRITE write) {
  WRITER_RUN w;
  const int fds = open_fd_count();
  TEST_LOG log(log_path);
  {
    FAULT_INJECTOR faults(WRITES, n, mode);
    w.result = write();
    w.injected = faults.injected();
    w.writes_failed = faults.injected(FC_WRITE);
  }
  w.log = log.end();
  w.fds_added = open_fd_count() - fds;
  return w;
}

class FaultsWriters : public ::testing::Test {
 protected:
  TEMP_DIR dir;
  CWD_GUARD cwd{dir.path()};
  std::string log_path = dir / "test.log";
};

TEST_F(FaultsWriters, WriteTextfileAnswersZeroForAnyLostByte) {
  const std::string text = filler(20000, 9);  // several writes through the buffer
  for (FAULT_MODE mode : MODES) {
    fault_loop("write_textfile", mode, [&](long n) {
      WRITER_RUN w =
          run_writer(log_path, n, mode, [&] { return write_textfile("NOTES.TXT", text.c_str()); });
      bool held = check(w.fds_added == 0, "descriptors left open");
      if (w.injected == 0) {
        held = check(w.result == 1 && read_whole(dir / "NOTES.TXT") == text, "whole text") && held;
      } else {
        held = check(w.result == 0, "a failed write answered 1") && held;
      }
      return RUN{w.injected, held};
    });
  }
}

TEST_F(FaultsWriters, SavePalLogsEveryFailedWrite) {
  const std::string palette = filler(768, 2);
  const std::string warning =
      "Warning: File write came up short\n"
      "File 'PALETTE.RAW' attempted to write 768 bytes\n";
  for (FAULT_MODE mode : MODES) {
    fault_loop("save_pal", mode, [&](long n) {
      WRITER_RUN w = run_writer(log_path, n, mode, [&] {
        return save_pal("PALETTE.RAW", reinterpret_cast<const unsigned char*>(palette.data()));
      });
      std::string entries = std::regex_replace(w.log, std::regex("[0-9 ]{2}:[0-9:.]{8} - "), "");
      bool held = check(w.result == 1 && w.fds_added == 0, "result or descriptors");
      held = check((entries.find(warning) != std::string::npos) == (w.writes_failed > 0),
                   "warning iff a write failed:\n" + w.log) &&
             held;
      if (w.injected == 0) {
        held = check(read_whole(dir / "PALETTE.RAW") == palette, "whole") && held;
      }
      return RUN{w.injected, held};
    });
  }
}

TEST_F(FaultsWriters, SaveShadetableLogsEveryFailedWrite) {
  const int16_t levels = 40;  // 10241 bytes: more than one buffer's worth
  std::string table = filler(levels * 256, 4);
  const std::string warning =
      "Warning: File write came up short!\n"
      "File 'TABLE.SHD' attempted to write 10240 bytes.\n";
  for (FAULT_MODE mode : MODES) {
    fault_loop("save_shadetable", mode, [&](long n) {
      WRITER_RUN w = run_writer(log_path, n, mode, [&] {
        return save_shadetable("TABLE.SHD", reinterpret_cast<unsigned char*>(table.data()), levels);
      });
      std::string entries = std::regex_replace(w.log, std::regex("[0-9 ]{2}:[0-9:.]{8} - "), "");
      bool held = check(w.result == 1 && w.fds_added == 0, "result or descriptors");
      held = check((entries.find(warning) != std::string::npos) == (w.writes_failed > 0),
                   "warning iff a write failed:\n" + w.log) &&
             held;
      if (w.injected == 0) {
        held =
            check(read_whole(dir / "TABLE.SHD") == std::string(1, '\x28') + table, "whole") && held;
      }
      return RUN{w.injected, held};
    });
  }
}

// ---- Files that change between the size test and the read -----------------------

struct CHANGE {
  const char* name;
  void (*apply)(const std::string& path);
};

const CHANGE CHANGES[] = {
    {"emptied", [](const std::string& p) { EXPECT_EQ(truncate(p.c_str(), 0), 0); }},
    {"cut short",
     [](const std::string& p) {
       struct stat st;
       if (stat(p.c_str(), &st) == 0) {
         EXPECT_EQ(truncate(p.c_str(), st.st_size / 2), 0);
       }
     }},
    {"grown",
     [](const std::string& p) {
       FILE* f = fopen(p.c_str(), "ab");
       fputs(std::string(500, 'x').c_str(), f);
       fclose(f);
     }},
    {"vanished", [](const std::string& p) { unlink(p.c_str()); }},
};

// Runs load with the change made after the nth call of the kinds that look
// at the file's size (the seeks of a stream; or the look at the name and the
// fstat of the open file), once or at every such call from the nth on, until
// n passes the last one. After each run the file must be as the changes
// left it: the readers never write.
template <class LOAD>
void change_loop(const std::string& operation, const std::string& path, const std::string& bytes,
                 const std::vector<FAULT_CALL>& size_test, LOAD load) {
  for (const CHANGE& change : CHANGES) {
    for (FAULT_MODE mode : MODES) {
      TALLY t;
      for (long n = 1; n < 100; ++n) {
        write_whole(path, bytes);
        long changes = 0;
        std::string left = bytes;
        bool held;
        {
          FAULT_INJECTOR faults(FAULT_SET(), 0, FAULT_ONCE);
          long number = 0;
          faults.after([&](FAULT_CALL kind, long) {
            if (std::find(size_test.begin(), size_test.end(), kind) == size_test.end()) return;
            ++number;
            if (number < n || (mode == FAULT_ONCE && number != n)) return;
            change.apply(path);
            left = read_whole(path);
            ++changes;
          });
          held = load(left);
        }
        held = check(read_whole(path) == left, operation + " wrote to the file") && held;
        if (changes == 0) break;
        ++t.runs;
        t.injected += changes;
        if (check(held, operation + " " + change.name + " after size look " + std::to_string(n))) {
          t.survived += changes;
        }
      }
      report(operation + " " + change.name, mode, t);
    }
  }
}

TEST(FaultsChangingFiles, LoadPaletteGivesItsCodesAndLeavesTheFile) {
  TEMP_DIR dir;
  CWD_GUARD cwd(dir.path());
  const std::string bytes = sample_palette(true, 11);
  const std::string path = dir / "PAL.COL";
  std::set<uint16_t> codes;
  change_loop("load_palette", path, bytes, {FC_FSTATAT, FC_FSTAT}, [&](const std::string&) {
    for (auto& entry : pal.colors) entry[0] = entry[1] = entry[2] = 5;  // known before the load
    const int16_t result = pal.load_palette("PAL.COL");
    codes.insert(err_code);
    if (result == 1) {
      bool whole = err_code == 0 && pal.col_format == 1;
      for (int i = 0; i < 768; ++i) {
        whole = whole && pal.colors[i / 3][i % 3] == static_cast<unsigned char>(bytes[8 + i]);
      }
      return whole;
    }
    // Gone before it opened, short, or of another size by then.
    bool kept = err_code == 1 || err_code == 2 || err_code == ERR_NOT_PALETTE;
    for (int i = 0; i < 768; ++i) kept = kept && pal.colors[i / 3][i % 3] == 5;
    return kept;
  });
  // Both sides of the size test were reached: a change before it and one after.
  EXPECT_TRUE(codes.count(ERR_NOT_PALETTE) && codes.count(2) && codes.count(0));
}

TEST(FaultsChangingFiles, ReadFileNeverRunsPastItsBlock) {
  TEMP_DIR dir;
  CWD_GUARD cwd(dir.path());
  const std::string bytes = filler(2500, 6);
  const std::string path = dir / "DATA.BIN";
  change_loop("read_file", path, bytes, {FC_LSEEK}, [&](const std::string& left) {
    unsigned char* block = read_file("DATA.BIN");
    if (!block) return false;
    // The block ends with a zero after what was measured; what came before it
    // is the start of the file as it was read (a file unlinked while open
    // still reads as it was).
    const std::string got(reinterpret_cast<char*>(block));
    delete[] block;
    return left.compare(0, got.size(), got) == 0 || bytes.compare(0, got.size(), got) == 0;
  });
}

// ---- Paths that cannot be written -----------------------------------------------

TEST_F(FaultsGame, DirectoriesAndReadOnlyPlacesAreRefused) {
  write_whole(cd / "dagger/arena2/PAL.PAL", sample_palette(true, 8));
  make_dirs(game / "ARENA2/SUB.COL");
  make_dirs(game / "LOCKED");
  write_whole(game / "LOCKED/PAL.PAL", original);
  ASSERT_EQ(chmod((game / "LOCKED/PAL.PAL").c_str(), 0444), 0);

  // A palette path that is a directory.
  EXPECT_EQ(pal.load_palette("ARENA2\\SUB.COL"), 0);
  EXPECT_EQ(err_code, 1);
  EXPECT_STREQ(error_handler.get_error(err_code), "Failed to open file!");
  ASSERT_EQ(pal.load_palette("ARENA2\\PAL.PAL"), 1);
  EXPECT_EQ(pal.save_palette("ARENA2\\SUB.COL"), 0);
  EXPECT_EQ(err_code, 1);
  EXPECT_TRUE(std::filesystem::is_directory(game / "ARENA2/SUB.COL"));
  EXPECT_NE(cd_copy("D:\\dagger\\arena2\\PAL.PAL", "ARENA2\\SUB.COL"), 0);
  EXPECT_NE(cd_copy("D:\\dagger\\arena2", "ARENA2\\PAL.PAL"), 0);
  EXPECT_EQ(read_whole(target), original);

  // A read-only palette: refused whoever runs the program.
  EXPECT_EQ(pal.save_palette("LOCKED\\PAL.PAL"), 0);
  EXPECT_EQ(err_code, 1);
  EXPECT_NE(cd_copy("D:\\dagger\\arena2\\PAL.PAL", "LOCKED\\PAL.PAL"), 0);
  EXPECT_EQ(read_whole(game / "LOCKED/PAL.PAL"), original);

  // A directory that cannot be written: no temporary file can be made in it.
  // An administrator writes there all the same; the fault loops above make
  // the temporary file fail for every user.
  ASSERT_EQ(chmod((game / "ARENA2").c_str(), 0555), 0);
  if (geteuid() != 0) {
    EXPECT_EQ(pal.save_palette("ARENA2\\PAL.PAL"), 0);
    EXPECT_EQ(err_code, 1);
    EXPECT_NE(cd_copy("D:\\dagger\\arena2\\PAL.PAL", "ARENA2\\PAL.PAL"), 0);
    EXPECT_EQ(read_whole(target), original);
    EXPECT_FALSE(temp_files_left(game / "ARENA2"));
  }
  chmod((game / "ARENA2").c_str(), 0755);
}

}  // namespace
