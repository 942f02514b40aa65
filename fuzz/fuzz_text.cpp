// The line and word readers on arbitrary streams and limits, and the whole
// file and shade-table readers on arbitrary files.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "fileutil.h"

namespace {

std::string work_file;

void write_file(const uint8_t* data, size_t size) {
  FILE* f = fopen(work_file.c_str(), "wb");
  if (!f) abort();
  if (size) fwrite(data, 1, size, f);
  fclose(f);
}

// Each third call passes a null target, to exercise reading without storing. The buffer has one
// byte beyond limit for the terminator. A result of 1 ends the loop, 0, 2 and 3 carry on, and the
// guard stops it after size + 2 calls at the latest.
void read_lines(const uint8_t* data, size_t size, uint16_t limit, bool words) {
  FILE* in = fmemopen(const_cast<uint8_t*>(data), size, "rb");
  if (!in) return;
  std::vector<char> buffer(limit + 1u);
  for (int guard = 0; guard <= static_cast<int>(size) + 1; ++guard) {
    char* target = (guard % 3 == 2) ? nullptr : buffer.data();
    const int16_t result = words ? read_word(in, target, limit) : read_eol(in, target, limit);
    if (target && strlen(target) > limit) abort();
    if (result == 1) break;
    if (result != 0 && result != 2 && result != 3) abort();
  }
  fclose(in);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  const std::string dir = fuzz_temp_dir("text");
  work_file = dir + "/input.bin";
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const uint16_t limit = data[0] % 40;
  const int16_t levels = data[1] % 6;
  read_lines(data + 2, size - 2, limit, false);
  read_lines(data + 2, size - 2, limit, true);

  write_file(data + 2, size - 2);
  unsigned char* block = read_file(work_file.c_str());
  // The block must hold the file's bytes followed by one zero byte, which the file itself does not
  // contain. The caller frees it with delete[].
  if (!block || memcmp(block, data + 2, size - 2) != 0 || block[size - 2] != 0) abort();
  delete[] block;
  char* text = read_textfile(work_file.c_str());
  if (!text) abort();
  delete[] text;
  // 256 bytes per level and one more, so that zero levels still give a real address. The load must
  // return 1 even when the file is shorter than the table.
  std::vector<unsigned char> table(levels * 256u + 1);
  if (load_shadetable(work_file.c_str(), table.data(), levels) != 1) abort();
  return 0;
}
