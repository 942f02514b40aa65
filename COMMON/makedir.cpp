// Making a directory where a save may write: its way walked as a save's is,
// so that no link of another user leads it elsewhere, and made beside its
// siblings with their parent's owner and permissions.
#include <cerrno>
#include <new>

#include "os.h"
#include "platform.h"
#include "walk.h"

namespace {

bool make_dir(const char* name) {
  PLAT_STRING path, base;
  if (!plat_resolve_path(name, path) || path.empty()) return false;
  HELD_DIR dir;
  if (!walk_path(path, dir.get(), base)) return false;
  OS_ENTRY e;
  if (base == ".") return true;
  if (!os_entry_at(dir.get(), base, e)) return false;
  if (e.kind == OS_KIND::DIRECTORY) return true;
  if (e.kind != OS_KIND::MISSING) {
    errno = EEXIST;
    return false;
  }
  return os_make_dir_at(dir.get(), base);
}

}  // namespace

bool plat_make_dir(const char* name) {
  try {
    return make_dir(name);
  } catch (const std::bad_alloc&) {
    errno = ENOMEM;
    return false;
  }
}
