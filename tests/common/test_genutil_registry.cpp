// The module registry: building on first use, registering, listing.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "child.h"
#include "faults.h"
#include "generr.h"
#include "genmem.h"
#include "genutil.h"

namespace {

// Returns what fwrite_modules writes for the given fields. The position after writing is the
// length, so it is taken before the rewind. Without a temporary file it returns a text that
// matches no expected listing.
std::string listing(REG_TYPE& reg, int16_t fields) {
  FILE* out = tmpfile();
  if (!out) return "no temporary file";
  reg.fwrite_modules(out, fields);
  std::string result(static_cast<size_t>(ftell(out)), '\0');
  rewind(out);
  result.resize(fread(result.data(), 1, result.size(), out));
  fclose(out);
  return result;
}

// The entry for one module with all four fields shown; the date and author are the same for the
// five built-in modules.
std::string module(int n, const char* name, const char* version) {
  return "     " + std::to_string(n) + ") Program: " + name + "\n         Version: " + version +
         "\n         Date: 19 May 1998\n         Created By: Orvandel\n";
}

// Reads the program's shared registry, so anything else registered there would change this
// listing. Modules are numbered from 1 in slot order.
TEST(Registry, ListsTheFiveModulesAfterStartUp) {
  EXPECT_EQ(listing(registry, 15), "5 Modules currently in use.\n" +
                                       module(1, "GENUTIL", "1.0") +
                                       module(2, "FILEUTIL", "0.7") +
                                       module(3, "GENSTRIN", "0.2b") +
                                       module(4, "GENMEM", "0.1b") + module(5, "GENERR", "0.1b"));
  EXPECT_EQ(err_code, 0);
}

// Built with ZERO_INIT the registry is still unbuilt. The first add_program builds it, which puts
// GENUTIL in slot 0 and FIRST in slot 1; a later build() must not add GENUTIL a second time.
TEST(Registry, FirstRegistrationBuildsTheRegistry) {
  REG_TYPE reg(ZERO_INIT);
  EXPECT_EQ(reg.initialized, 0);
  ASSERT_EQ(reg.add_program("FIRST", "1", "me", "today"), 1);
  EXPECT_EQ(reg.initialized, 1);
  ASSERT_EQ(reg.num_programs, 2);
  EXPECT_STREQ(reg.get_program(0)->name, "GENUTIL");
  EXPECT_STREQ(reg.get_program(1)->name, "FIRST");
  reg.build();  // the registry's own start-up step, coming later
  EXPECT_EQ(reg.num_programs, 2);
}

TEST(Registry, HoldsTwentyModules) {
  REG_TYPE reg;
  // A new registry already holds GENUTIL, so 19 more fill it.
  for (int i = 1; i < 20; ++i) ASSERT_EQ(reg.add_program("M", "1", "a", "d"), 1) << i;
  // Cleared so that the 7 below can only come from the refused registration.
  err_code = 0;
  EXPECT_EQ(reg.add_program("ONE MORE", "1", "a", "d"), 0);
  EXPECT_EQ(err_code, 7);
  EXPECT_EQ(reg.num_programs, 20);
  EXPECT_EQ(listing(reg, 0), "20 Modules currently in use.\n");
}

// Valid indexes run from 0 to the count less one. With GENUTIL alone, 1 is just past the end: null
// and err_code 5. A successful call sets err_code back to 0.
TEST(Registry, GetProgramChecksTheIndex) {
  REG_TYPE reg;
  EXPECT_EQ(reg.get_program(1), nullptr);
  EXPECT_EQ(err_code, 5);
  ASSERT_NE(reg.get_program(0), nullptr);
  EXPECT_EQ(err_code, 0);
  EXPECT_STREQ(reg.get_program(0)->name, "GENUTIL");
}

// The fields are bits: 1 is the program's name, 2 the version, and 4 and 8 together the date and
// author, so 15 shows everything. A null text is listed as NULL.
TEST(Registry, ListingSelectsFieldsAndShowsNull) {
  REG_TYPE reg;
  // Takes GENUTIL out, so A is listed as number 1.
  reg.destroy();
  reg.add_program("A", nullptr, nullptr, "d");
  reg.add_program("B", "2", "x", nullptr);
  EXPECT_EQ(listing(reg, 2),
            "2 Modules currently in use.\n     1)          Version: NULL\n"
            "     2)          Version: 2\n");
  EXPECT_EQ(listing(reg, 12),
            "2 Modules currently in use.\n     1)          Date: d\n         Created By: NULL\n"
            "     2)          Date: NULL\n         Created By: x\n");
  // 16 selects none of the four fields, yet the numbers are written, with no line breaks; 0 writes
  // the heading alone.
  EXPECT_EQ(listing(reg, 16), "2 Modules currently in use.\n     1)      2) ");
  err_code = 0;
  reg.fwrite_modules(nullptr, 15);
  EXPECT_EQ(err_code, 8);
}

// A destroyed registry does not count as unbuilt: the next registration does not bring GENUTIL
// back, and Y takes slot 0. Equal names are not merged, so both records stay.
TEST(Registry, DestroyStartsAgainAtSlotZero) {
  REG_TYPE reg;
  reg.add_program("X", "1", "a", "d");
  reg.destroy();
  EXPECT_EQ(listing(reg, 15), "0 Modules currently in use.\n");
  reg.add_program("Y", "1", "a", "d");
  reg.add_program("Y", "1", "a", "d");
  EXPECT_EQ(reg.num_programs, 2);
  EXPECT_STREQ(reg.get_program(0)->name, "Y");
  EXPECT_STREQ(reg.get_program(1)->name, "Y");
}

TEST(Registry, ReusesARecordWhenSlotsAndCountDisagree) {
  REG_TYPE reg;
  reg.add_program("OLD", "1", "a", "d");
  // Lowers the count from 2 to 1 by hand. The next registration goes by the count, so it meets the
  // record left in slot 1 and must replace its texts.
  reg.num_programs = 1;  // slot 1 still holds OLD
  ASSERT_EQ(reg.add_program("NEW", "2", "b", "e"), 1);
  EXPECT_EQ(reg.num_programs, 2);
  EXPECT_STREQ(reg.get_program(1)->name, "NEW");
  EXPECT_STREQ(reg.get_program(1)->author, "b");
}

// A program of one's own makes and drops records with plain new and delete,
// one or an array; every block still comes from the allocation table.
TEST(Registry, RecordsWithPlainNewAndDelete) {
  // Used here to count allocations; none is made to fail. The count runs on through the test.
  FAULT_INJECTOR count(fault_set({FC_ALLOC}), 0, FAULT_ONCE);
  REG_PROGRAM* one = new REG_PROGRAM("NAME", "1.0", "Me", "Today");
  EXPECT_EQ(count.calls(FC_ALLOC), 5);  // the record and its four texts
  EXPECT_STREQ(one->name, "NAME");
  EXPECT_STREQ(one->date, "Today");
  delete one;
  REG_PROGRAM* three = new REG_PROGRAM[3];
  // One block for the whole array, 5 + 1; records made without texts allocate nothing more and
  // hold null.
  EXPECT_EQ(count.calls(FC_ALLOC), 6);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(three[i].name, nullptr) << i;
  three[1].name = create_ptr("OWN");
  delete[] three;  // each record's destroy frees what it holds
}

// A record that cannot be had ends in the critical stop, as every failed
// allocation of the library does, one record or an array.
TEST(Registry, RecordRefusedEndsInTheCriticalStop) {
  for (bool array : {false, true}) {
    const CHILD_RESULT r = run_child([&] {
      // Refuses the first allocation, which is the record's own block, before any of its texts is
      // copied.
      FAULT_INJECTOR refuse(fault_set({FC_ALLOC}), 1, FAULT_ONCE);
      if (array) {
        delete[] new REG_PROGRAM[2];
      } else {
        delete new REG_PROGRAM("NAME", "1.0", "Me", "Today");
      }
      // Reached only if the refused allocation came back; the output would then not begin with the
      // critical error.
      printf("not stopped\n");
    });
    EXPECT_EQ(r.status, 0) << array;
    // rfind from position 0 can match only at the start, so this asks whether the output begins
    // with that line.
    EXPECT_EQ(r.out.rfind("Critical Error: Program Terminated\n", 0), 0u) << r.out;
    EXPECT_NE(r.out.find("Error Message: Not enough memory to allocate pointer!\n"
                         "    REG_PROGRAM::operator new() ("),
              std::string::npos)
        << r.out;
  }
}

}  // namespace
