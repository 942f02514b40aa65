// Allocation that never hands a failure back, and the heap figures.
// A real failed allocation is POSIX's own (test_genmem_posix).
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "child.h"
#include "generr.h"
#include "genmem.h"
#include "under_asan.h"

namespace {

TEST(CreatePtr, CopiesTexts) {
  char* empty = create_ptr("");
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(empty[0], '\0');
  delete[] empty;
  char* copy = create_ptr("palette");
  EXPECT_STREQ(copy, "palette");
  delete[] copy;
  EXPECT_EQ(create_ptr(static_cast<const char*>(nullptr)), nullptr);
}

TEST(CreatePtr, GivesZeroedBlocks) {
  EXPECT_EQ(create_ptr(uint16_t{0}), nullptr);
  unsigned char* block = create_ptr(uint16_t{16});
  ASSERT_NE(block, nullptr);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(block[i], 0) << i;
  delete[] block;
  unsigned char* largest = create_ptr(uint16_t{65535});
  EXPECT_EQ(largest[65534], 0);
  delete[] largest;
}

TEST(CreatePtr, DoesNotTouchErrCode) {
  err_code = 9;
  delete[] create_ptr("x");
  delete[] create_ptr(uint16_t{3});
  EXPECT_EQ(err_code, 9);
}

std::string stop_tail(const std::string& out) {
  const size_t at = out.find("Error Message: ");
  return at == std::string::npos ? out : out.substr(at);
}

// A text of 65535 characters or more does not fit a block: it must end the
// program as an allocation that fails, never wrap to a short block.
TEST(CreatePtr, TextTooLongForABlockEndsTheProgram) {
  const std::string longest(65534, 'a');
  char* copy = create_ptr(longest.c_str());
  EXPECT_EQ(strlen(copy), 65534u);
  delete[] copy;

  const CHILD_RESULT r = run_child([] {
    const std::string text(65535, 'a');
    create_ptr(text.c_str());
  });
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(stop_tail(r.out),
            "Error Message: Could not allocate memory for pointer!\n"
            "    create_ptr() - *temp_ptr (65536)\n\n");
}

TEST(HeapFigures, TotalIsUsedPlusFree) {
  const uint32_t used = get_memused(), left = get_memleft(), total = get_memtotal();
  EXPECT_EQ(total, used + left);
  EXPECT_EQ(get_heapcheck(), 1);
  EXPECT_STREQ(get_heapstring(), "Empty");
}

TEST(HeapFigures, UsedGrowsWithABlock) {
#ifdef UNDER_ASAN
  GTEST_SKIP() << "the sanitizer's allocator keeps its own figures";
#else
  const uint32_t before = get_memused();
  unsigned char* block = create_ptr(uint16_t{60000});
  EXPECT_GE(get_memused(), before + 60000u);
  delete[] block;
#endif
}

}  // namespace
