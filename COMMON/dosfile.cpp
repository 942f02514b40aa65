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

// fopen's modes: "r", "w" or "a", then any of "+", "b", "t", "x", "e" ("t"
// and no letter are text, "e" is every stream of the layer's own).
bool parse_mode(const char* mode, OS_OPEN& open) {
  if (mode[0] != 'r' && mode[0] != 'w' && mode[0] != 'a') return false;
  open.how = mode[0];
  open.plus = strchr(mode, '+') != nullptr;
  open.exclusive = strchr(mode, 'x') != nullptr;
  open.binary = strchr(mode, 'b') != nullptr;
  return true;
}

bool writes(const OS_OPEN& open) { return open.how != 'r' || open.plus; }

void close_keeping_errno(intptr_t file) {
  const int saved = errno;
  os_close(file);
  errno = saved;
}

// A directory is no file to DOS, and a named pipe's stream would wait for a
// peer at its first read.
FILE* stream_of(intptr_t file, const OS_OPEN& open) {
  OS_FILE_TYPE type;
  if (!os_file_type(file, type)) {
    close_keeping_errno(file);
    return nullptr;
  }
  if (type != OS_FILE_TYPE::PLAIN) {
    os_close(file);
    errno = type == OS_FILE_TYPE::DIRECTORY ? EISDIR : ENXIO;
    return nullptr;
  }
  return os_stream_over(file, open);
}

}  // namespace

FILE* plat_fopen(const char* name, const char* mode) {
  return guarded<FILE*>(nullptr, [&]() -> FILE* {
    DOS_NAME r;
    if (!dos_resolve(name, r)) {
      errno = ENOENT;
      return nullptr;
    }
    OS_OPEN open;
    if (!parse_mode(mode, open)) {
      errno = EINVAL;
      return nullptr;
    }
    if (writes(open) && os_is_read_only(r.path)) {
      errno = EACCES;
      return nullptr;
    }
    intptr_t file;
    if (!os_open_file(r.path, open, file)) return nullptr;
    return stream_of(file, open);
  });
}
