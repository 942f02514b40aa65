// The error table and the critical stop's report, byte for byte.
#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "child.h"
#include "generr.h"
#include "platform.h"

namespace {

// Checks the table of error codes and the report that bug() prints before it ends the process.
// Table tests mostly use a table of their own, leaving the global error_handler as it started.
// Report tests pass a body to stop(), which clears the error state and runs it in a child; the
// captured output then goes through normalise() and is compared with a text put together by
// report(). Changes to the global table, errno and the error codes are made in those child bodies.
TEST(ErrorTable, StartsWithTheStandardCodes) {
  EXPECT_EQ(error_handler.num_errors, 14);
  EXPECT_STREQ(error_handler.get_error(0), "No error generated.");
  EXPECT_STREQ(error_handler.get_error(13), "Keyboard related error.");
  EXPECT_EQ(error_handler.error_exists(13), 1);
  EXPECT_EQ(error_handler.error_exists(14), 0);
  EXPECT_STREQ(error_handler.program, "GENERR");
  EXPECT_STREQ(error_handler.version, "0.1b");
}

TEST(ErrorTable, LookupsTakeTheFirstRecordAndFallBack) {
  // A fresh table already holds the standard codes, so the tests add codes outside 0 to 13.
  ERROR_TYPE table;
  EXPECT_STREQ(table.get_error(99), "Specified Error code not found.");
  ASSERT_EQ(table.add_error(40, "first"), 1);
  // A duplicate code is accepted and takes a record, but lookups keep returning the first.
  ASSERT_EQ(table.add_error(40, "second"), 1);
  EXPECT_EQ(table.error_exists(40), 1);
  EXPECT_STREQ(table.get_error(40), "first");
  ASSERT_EQ(table.add_error(41, nullptr), 1);
  EXPECT_EQ(table.error_exists(41), 1);
  // A record may have a null message. It is returned as null, not as the fallback text, so a
  // caller has to allow for it.
  EXPECT_EQ(table.get_error(41), nullptr);
}

TEST(ErrorTable, HoldsFiftyRecords) {
  ERROR_TYPE table;
  const uint16_t before = err_code;
  // The loop starts at the records already present. Adding the same code again is enough to fill
  // the table, since duplicates count.
  for (int i = table.num_errors; i < 50; ++i) ASSERT_EQ(table.add_error(200, "x"), 1) << i;
  EXPECT_EQ(table.add_error(201, "y"), 0);
  EXPECT_EQ(table.num_errors, 50);
  EXPECT_EQ(table.error_exists(201), 0);
  // A full table is reported by the result 0 alone; the global error code stays as it was.
  EXPECT_EQ(err_code, before);
}

TEST(ErrorTable, ChangeProgramReplacesOnlyWhatIsGiven) {
  ERROR_TYPE table;
  // Null means keep the current value, so name and version can be changed separately.
  table.change_program(nullptr, "2.0");
  EXPECT_STREQ(table.program, "GENERR");
  EXPECT_STREQ(table.version, "2.0");
  table.change_program("TOOL", nullptr);
  EXPECT_STREQ(table.program, "TOOL");
  EXPECT_STREQ(table.version, "2.0");
}

TEST(ErrorTable, DestroyEmptiesAndCanRepeat) {
  ERROR_TYPE table;
  table.destroy();
  table.destroy();
  EXPECT_EQ(table.num_errors, 0);
  EXPECT_EQ(table.program, nullptr);
  EXPECT_EQ(table.version, nullptr);
  // The standard codes are gone as well, so even code 0 gives the fallback. The table remains
  // usable, as the next add shows.
  EXPECT_STREQ(table.get_error(0), "Specified Error code not found.");
  EXPECT_EQ(table.add_error(1, "again"), 1);
  EXPECT_STREQ(table.get_error(1), "again");
}

// ---- The stop report -------------------------------------------------------

const char* const PREAMBLE =
    "\nA critical error has occured and the program was terminated.  You may\n"
    "wish to record this error information along with conditions before the\n"
    "crash (what you were doing), system info (OS, config files) and send a\n"
    "bug report to the appropiate individuals.\n\n"
    "      Heap Status: Empty\n"
    "      Used/Free/Total Memory: U / F / T bytes\n";

// Joins the parts in the order in which they are printed. An empty program_line leaves out that
// line, and the preamble then follows the title directly.
std::string report(const std::string& program_line, const std::string& system_line,
                   const std::string& internal_line, const std::string& tail) {
  return "Critical Error: Program Terminated\n" + program_line + PREAMBLE + system_line +
         internal_line + tail;
}

// These strings must stay above REPORT_CASES: objects at namespace level in one source file are
// initialised in the order of their definitions, and the cases copy them.
const std::string GENERR_LINE = "     Program GENERR, version 0.1b\n";
const std::string NO_SYSTEM = "     No System Error Registered\n";
const std::string NO_INTERNAL = "     No Internal Error Registered\n\n";

// The memory figures vary from run to run: they are checked for their
// relation and replaced by letters.
std::string normalise(std::string out) {
  const std::string head = "Memory: ";
  // If either mark is missing the text is returned unchanged, and the comparison then fails
  // showing the real output. A search starting at npos finds nothing, so the second find needs no
  // guard.
  const size_t at = out.find(head);
  const size_t end = out.find(" bytes\n", at);
  if (at == std::string::npos || end == std::string::npos) return out;
  unsigned long long used = 0, left = 0, total = 0;
  const std::string figures = out.substr(at + head.size(), end - at - head.size());
  EXPECT_EQ(sscanf(figures.c_str(), "%llu / %llu / %llu", &used, &left, &total), 3) << out;
  EXPECT_EQ(total, used + left) << out;
  return out.replace(at + head.size(), end - at - head.size(), "U / F / T");
}

CHILD_RESULT stop(const std::function<void()>& body) {
  return run_child([&] {
    // A value left in errno would replace the expected "No System Error Registered". The clearing
    // happens inside the child, just before the body sets its own values.
    errno = 0;
    err_code = 0;
    body();
  });
}

struct REPORT_CASE {
  // It becomes part of the test's name, so it must be unique and, by GoogleTest's rules, hold just
  // letters, digits and underscores.
  const char* name;
  std::function<void()> body;
  std::string expected;
};

class StopReport : public ::testing::TestWithParam<REPORT_CASE> {};

TEST_P(StopReport, IsWrittenExactlyAndEndsWithStatusZero) {
  const CHILD_RESULT r = stop(GetParam().body);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(normalise(r.out), GetParam().expected);
}

// The type of the first argument picks the form: text is printed as the message, a uint16_t is
// looked up in the table. Without a format the message form prints no detail line, while the code
// form still prints its four blanks. Arguments are not formatted a second time, so "a%d.txt"
// appears as it is, and a detail of 300 characters in the code form is cut to 200.
const REPORT_CASE REPORT_CASES[] = {
    {"MessageFormWithFormat", [] { bug("Something broke", "count = %d, name = %s", 42, "x"); },
     report(GENERR_LINE, NO_SYSTEM, NO_INTERNAL,
            "Error Message: Something broke\n    count = 42, name = x\n\n")},
    {"MessageFormWithoutFormatOrMessage", [] { bug(static_cast<const char*>(nullptr), nullptr); },
     report(GENERR_LINE, NO_SYSTEM, NO_INTERNAL, "Error Message: None\n\n\n")},
    {"CodeFormWithFormat", [] { bug(uint16_t{3}, "File = '%s' (%d%%)", "a%d.txt", 50); },
     report(GENERR_LINE, NO_SYSTEM, NO_INTERNAL,
            "Error Message: Could not write to file!\n    File = 'a%d.txt' (50%)\n\n")},
    {"CodeFormWithoutFormat", [] { bug(uint16_t{13}, nullptr); },
     report(GENERR_LINE, NO_SYSTEM, NO_INTERNAL,
            "Error Message: Keyboard related error.\n    \n\n")},
    {"CodeFormUnknownCode", [] { bug(uint16_t{77}, "d"); },
     report(GENERR_LINE, NO_SYSTEM, NO_INTERNAL,
            "Error Message: Specified Error code not found.\n    d\n\n")},
    {"CodeFormCutsALongDetail", [] { bug(uint16_t{0}, "%s", std::string(300, 'z').c_str()); },
     report(GENERR_LINE, NO_SYSTEM, NO_INTERNAL,
            "Error Message: No error generated.\n    " + std::string(200, 'z') + "\n\n")},
    {"ProgramWithoutVersion",
     [] {
       // Emptying the table first removes the default version, which change_program() would
       // otherwise keep, as ChangedProgramKeepsVersion shows.
       error_handler.destroy();
       error_handler.change_program("TOOL", nullptr);
       bug("m", nullptr);
     },
     report("     Program TOOL\n", NO_SYSTEM, NO_INTERNAL, "Error Message: m\n\n\n")},
    {"NoProgramLineWithVersionAlone",
     [] {
       error_handler.destroy();
       // A version without a program name prints nothing, so the expected program line is empty.
       error_handler.change_program(nullptr, "9");
       bug("m", nullptr);
     },
     report("", NO_SYSTEM, NO_INTERNAL, "Error Message: m\n\n\n")},
    {"ChangedProgramKeepsVersion",
     [] {
       error_handler.change_program("TOOL", nullptr);
       bug("m", nullptr);
     },
     report("     Program TOOL, version 0.1b\n", NO_SYSTEM, NO_INTERNAL,
            "Error Message: m\n\n\n")},
    {"SystemErrorInRange",
     [] {
       // Set right before the stop so that no other call can change it. The report gives number
       // and text, here 13 and what strerror() returns.
       errno = EACCES;
       bug("m", nullptr);
     },
     report(GENERR_LINE, "     System Error(13): " + std::string(strerror(EACCES)) + "\n",
            NO_INTERNAL, "Error Message: m\n\n\n")},
    {"SystemErrorOutOfRange",
     [] {
       // The first number past the known system errors is printed without a text.
       errno = plat_sys_nerr();
       bug("m", nullptr);
     },
     report(GENERR_LINE, "     System Error: " + std::to_string(plat_sys_nerr()) + "\n",
            NO_INTERNAL, "Error Message: m\n\n\n")},
    {"InternalErrorOfTheTool",
     [] {
       error_handler.add_error(150, "File is not a known COL or PAL format!");
       // Setting err_code makes the report look up its text in the table, separately from the
       // message given to bug().
       err_code = 150;
       bug("m", nullptr);
     },
     report(GENERR_LINE, NO_SYSTEM,
            "     Internal Error(150,0): File is not a known COL or PAL format!\n\n",
            "Error Message: m\n\n\n")},
    {"InternalErrorWithExtendedCode",
     [] {
       err_code = 2;
       // The second number in the brackets, hence "(2,7)"; the other cases do not set it and
       // expect 0.
       ext_err_code = 7;
       bug("m", nullptr);
     },
     report(GENERR_LINE, NO_SYSTEM, "     Internal Error(2,7): Could not read from file!\n\n",
            "Error Message: m\n\n\n")},
    {"InternalErrorWithoutMessage",
     [] {
       // A record with a null message prints "None", unlike a code with no record, which prints
       // the fallback text.
       error_handler.add_error(60, nullptr);
       err_code = 60;
       bug("m", nullptr);
     },
     report(GENERR_LINE, NO_SYSTEM, "     Internal Error(60,0): None\n\n",
            "Error Message: m\n\n\n")},
    {"InternalErrorNotInTable",
     [] {
       err_code = 99;
       bug("m", nullptr);
     },
     report(GENERR_LINE, NO_SYSTEM, "     Internal Error(99,0): Specified Error code not found.\n\n",
            "Error Message: m\n\n\n")},
};

// Names the tests after their cases; without this function GoogleTest would number them.
INSTANTIATE_TEST_SUITE_P(Cases, StopReport, ::testing::ValuesIn(REPORT_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(StopReportExit, RunsAtexitFunctionsBeforeTheLibraryIsTornDown) {
  const CHILD_RESULT r = run_child([] {
    // Without buffering, the report and the line from the exit function reach the output in the
    // order they are printed. C allows this call only before other operations on the stream.
    setvbuf(stdout, nullptr, _IONBF, 0);
    // Registered before bug(), so it runs during the exit that bug() causes. It reads two global
    // objects, which must still be intact then. The lambda captures nothing, as atexit() takes a
    // plain function pointer.
    atexit([] {
      printf("at exit: %u modules, %d errors\n", static_cast<unsigned>(registry.num_programs),
             error_handler.num_errors);
    });
    bug("m", nullptr);
  });
  EXPECT_EQ(r.status, 0);
  // The three newlines are the end of a report without details, so the exit line must follow it
  // directly.
  EXPECT_NE(r.out.find("\n\n\nat exit: 5 modules, 14 errors\n"), std::string::npos) << r.out;
}

}  // namespace
