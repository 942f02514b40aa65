// The palette record on arbitrary file contents and sizes: a load then a
// save without the curve gives the file back exactly; the curve keeps every
// component within its format's range.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>

#include "fuzz_support.h"
#include "dagpal.h"
#include "generr.h"

namespace {

// Set once at start-up and shared by every run. Each input rewrites the file whole, so nothing
// left on disk by one input reaches the next.
std::string work_file;

std::string read_back() {
  std::string out;
  FILE* f = fopen(work_file.c_str(), "rb");
  if (!f) abort();
  char buf[1024];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
  fclose(f);
  return out;
}

// The first input byte picks the factor modulo the table's 14 entries, so 23 gives index 9,
// infinity. The extremes are deliberate: the reciprocal of the smallest denormal no longer fits a
// float.
const float FACTORS[] = {1.0f, 1.2f, 1.5f, 2.0f, 0.5f, 0.001f, 0.0001f, 1e-30f, 3.0e38f,
                         std::numeric_limits<float>::infinity(),
                         std::numeric_limits<float>::denorm_min(), 10000.0f, 0.9999f, 63.0f};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  const std::string dir = fuzz_temp_dir("pal");
  work_file = dir + "/PAL.PAL";
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const float factor = FACTORS[data[0] % (sizeof FACTORS / sizeof FACTORS[0])];
  const std::string contents(reinterpret_cast<const char*>(data + 1), size - 1);
  FILE* f = fopen(work_file.c_str(), "wb");
  if (!f) abort();
  fwrite(contents.data(), 1, contents.size(), f);
  fclose(f);

  const bool known = contents.size() == 768 || contents.size() == 776;
  if (pal.load_palette(work_file.c_str()) != (known ? 1 : 0)) abort();
  // A size that is neither 768 nor 776 must fail with code 150 and leave the file's bytes as they
  // were.
  if (!known) {
    if (err_code != 150 || read_back() != contents) abort();
    return 0;
  }
  // The round trip has to come before the curve, which may rightly change the bytes.
  if (pal.save_palette(work_file.c_str()) != 1 || read_back() != contents) abort();
  pal.modify(factor);
  if (pal.save_palette(work_file.c_str()) != 1) abort();
  const std::string saved = read_back();
  if (saved.size() != contents.size()) abort();
  const size_t header = contents.size() == 776 ? 8 : 0;
  if (saved.compare(0, header, contents, 0, header) != 0) abort();
  // Only the 768-byte format needs the test: 63 passes and 64 aborts. A component of the 776-byte
  // format fills its byte, so no value there can be out of range.
  for (size_t i = header; i < saved.size(); ++i) {
    if (header == 0 && static_cast<unsigned char>(saved[i]) > 63) abort();
  }
  return 0;
}
