// An allocation that really fails: the process's address space capped.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "child.h"
#include "genmem.h"
#include "under_asan.h"

namespace {

// A real allocation failure: the child's address space is capped just above
// what it uses, and blocks are taken until one cannot be had.
TEST(CreatePtr, FailedAllocationEndsInTheStopReport) {
#ifdef UNDER_ASAN
  GTEST_SKIP() << "the sanitizer's allocator reserves its space up front";
#else
  const CHILD_RESULT r = run_child([] {
    static char out_buffer[8192];
    setvbuf(stdout, out_buffer, _IOFBF, sizeof out_buffer);
    unsigned long pages = 0;
    FILE* statm = fopen("/proc/self/statm", "r");
    if (!statm || fscanf(statm, "%lu", &pages) != 1) _exit(98);
    fclose(statm);
    struct rlimit cap = {pages * 4096 + (8u << 20), pages * 4096 + (8u << 20)};
    if (setrlimit(RLIMIT_AS, &cap) != 0) _exit(97);
    for (;;) create_ptr(uint16_t{60000});
  });
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.out.find("Critical Error: Program Terminated\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("System Error(12): "), std::string::npos) << r.out;
  const size_t at = r.out.find("Error Message: ");
  EXPECT_EQ(at == std::string::npos ? r.out : r.out.substr(at),
            "Error Message: Could not allocate memory for pointer!\n"
            "    create_ptr() - *temp_ptr (60000)\n\n");
#endif
}

}  // namespace
