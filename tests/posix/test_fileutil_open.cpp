// Logged opening and the module's critical stop.
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "child.h"
#include "log_lines.h"
#include "fileutil.h"
#include "generr.h"

// Opening a missing file is checked both ways: with a last argument of 0 it gives a null pointer
// and a log entry, with 1 it stops the program with a report. The stops run in a child process,
// whose output and exit status, 0 even here, are then compared.
TEST(OpenFile, LogsTheAttemptAndTheFailure) {
  TEMP_DIR t;
  write_whole(t / "there.dat", "abc");
  std::string there = t / "there.dat", missing = t / "missing.dat";
  auto entries = logged([&] {
    FILE* f = openfile(there.c_str(), "rb", 0);
    ASSERT_NE(f, nullptr);
    fclose(f);
    EXPECT_EQ(openfile(missing.c_str(), "rt", 0), nullptr);
  });
  // Three entries for two calls: the successful open logs just its attempt.
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0], "Attempting to open file '" + there + "' in mode 'rb'");
  EXPECT_EQ(entries[1], "Attempting to open file '" + missing + "' in mode 'rt'");
  EXPECT_TRUE(shaped(entries[2], "     Failed to open file " + missing + ", Mem = # (Heap is ~)"))
      << entries[2];
}

TEST(OpenFile, FatalFailureStopsNamingTheModule) {
  // The %s in the name would act as a conversion if the name became part of a format string.
  CHILD_RESULT r = run_child([] { openfile("no%such.file", "rb", 1); });
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.out.find("     Program FILEUTIL, version 0.7\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Error Message: Bad filename or file does not exist\n"
                       "    Filename = 'no%such.file'\n   Mode = 'rb'\n\n"),
            std::string::npos)
      << r.out;
}

TEST(OpenFile, FileBugCutsALongDetail) {
  const std::string name(300, 'n');
  CHILD_RESULT r = run_child([&] { file_bug("Too long", "Filename = '%s'", name.c_str()); });
  EXPECT_EQ(r.status, 0);
  std::string detail = "Filename = '" + name;
  // The prefix takes 12 characters, so 89 of the 300 n's remain and no closing quote follows.
  detail.resize(101);
  EXPECT_NE(r.out.find("Error Message: Too long\n    " + detail + "\n\n"), std::string::npos)
      << r.out;
}
