// Opening a DOS name as a C stream, the same on every system: the name
// resolved as every name is, and a file with the DOS read-only attribute
// refused for writing whoever runs the program (root and the administrators
// included), as DOS refused it.
#include <cerrno>
#include <cstring>

#include "dosname.h"
#include "guarded.h"
#include "os.h"
#include "platform.h"

namespace {

// fopen's modes: "r", "w" or "a", then any of "+", "b", "t", "x", "e".
bool valid_mode(const char* mode) { return mode[0] == 'r' || mode[0] == 'w' || mode[0] == 'a'; }

bool writes(const char* mode) { return mode[0] != 'r' || strchr(mode, '+') != nullptr; }

}  // namespace

FILE* plat_fopen(const char* name, const char* mode) {
  return guarded<FILE*>(nullptr, [&]() -> FILE* {
    DOS_NAME r;
    if (!dos_resolve(name, r)) {
      errno = ENOENT;
      return nullptr;
    }
    if (!valid_mode(mode)) {
      errno = EINVAL;
      return nullptr;
    }
    if (writes(mode) && os_is_read_only(r.path)) {
      errno = EACCES;
      return nullptr;
    }
    return os_open_stream(r.path, mode);
  });
}
