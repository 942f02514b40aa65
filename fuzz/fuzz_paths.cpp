// The wildcard matcher and the path resolution on arbitrary names.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "fuzz_support.h"
#include "platform.h"

namespace {

std::string upper(std::string s) {
  for (char& c : s) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return s;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  const std::string dir = fuzz_temp_dir("paths");
  if (chdir(dir.c_str()) != 0) abort();
  mkdir("ARENA2", 0755);
  mkdir("arena2x", 0755);
  mkdir("Data", 0755);
  FILE* f = fopen("ARENA2/PAL.RAW", "wb");
  if (f) fclose(f);
  // The link leads back to the parent, so a name such as ARENA2/up/ARENA2/up can go round without
  // end. Where links can't be made, the runs go on without it.
  if (symlink("..", "ARENA2/up") != 0) {
  }
  setenv("DOSDRIVE_E", dir.c_str(), 1);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  // The functions under test take C strings, so the input ends at its first NUL.
  const std::string name = bytes.substr(0, strnlen(bytes.c_str(), bytes.size()));
  const size_t cut = name.find('|');
  // "PAL*|pal.raw" gives the pattern "PAL*" and the name "pal.raw"; without a bar the whole input
  // serves as both.
  const std::string pattern = name.substr(0, cut);
  const std::string other = cut == std::string::npos ? name : name.substr(cut + 1);

  plat_wildmatch(pattern.c_str(), other.c_str());
  if (pattern.find_first_of("*?") == std::string::npos &&
      !plat_wildmatch(upper(pattern).c_str(), pattern.c_str())) {
    abort();  // a name without wildcards matches itself in any case
  }
  if (!plat_wildmatch("*.*", other.c_str()) || !plat_wildmatch("*", other.c_str())) abort();

  // Resolving twice must give the same answer and the same path, on failure too.
  PLAT_STRING first, second;
  const bool ok = plat_resolve_path(name.c_str(), first);
  if (ok != plat_resolve_path(name.c_str(), second) || first != second) abort();
  FILE* f = plat_fopen(name.c_str(), "rb");
  if (f) fclose(f);
  PLAT_FFBLK block;
  if (plat_findfirst(name.c_str(), &block, 0x10) == 0) {
    // The cap of 64 bounds the time one input can spend listing a folder.
    for (int n = 0; n < 64 && plat_findnext(&block) == 0; ++n) {
    }
  }
  plat_findclose(&block);
  return 0;
}
