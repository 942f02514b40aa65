#include "smallfile.h"

#include "os.h"

namespace {

SMALL_READ kind_of(const OS_ENTRY& entry, bool foreign, size_t limit) {
  if (entry.kind == OS_KIND::LINK) return SMALL_READ::LINK;
  if (entry.kind != OS_KIND::REGULAR) return SMALL_READ::NOT_PLAIN;
  if (foreign) return SMALL_READ::OTHERS;
  return entry.size <= limit ? SMALL_READ::READ : SMALL_READ::TOO_LARGE;
}

// A file that grew meanwhile beyond the limit is refused as well.
bool read_within(intptr_t file, size_t limit, PLAT_STRING& text) {
  char buffer[4096];
  text.clear();
  for (;;) {
    size_t got = 0;
    if (!os_read(file, buffer, sizeof buffer, got)) return false;
    if (got == 0) return true;
    if (text.size() + got > limit) return false;
    text.append(buffer, got);
  }
}

// The open file held to the rule; then read whole.
SMALL_READ read_open(intptr_t file, size_t limit, PLAT_STRING& text) {
  OS_ENTRY entry;
  bool foreign = false;
  if (!os_small_describe(file, entry, foreign)) return SMALL_READ::UNREADABLE;
  SMALL_READ read = kind_of(entry, foreign, limit);
  OS_OWNER owner;
  bool shared = false;
  if (read == SMALL_READ::READ && (!os_guard(file, owner, shared) || shared)) {
    read = shared ? SMALL_READ::SHARED : SMALL_READ::UNREADABLE;
  }
  if (read == SMALL_READ::READ && !read_within(file, limit, text)) read = SMALL_READ::UNREADABLE;
  return read;
}

SMALL_READ read_closing(intptr_t file, size_t limit, PLAT_STRING& text) {
  SMALL_READ read = SMALL_READ::UNREADABLE;
  try {
    read = read_open(file, limit, text);
  } catch (...) {
    os_close(file);
    throw;
  }
  os_close(file);
  return read;
}

}  // namespace

// Looked at before the open, so that no device is opened by a name that
// leads to one; then opened without following a link, and held to the same
// rule on the open file: a file swapped meanwhile for a link fails to open,
// one swapped for another's file or a device fails the check.
SMALL_READ read_small_file(const PLAT_STRING& path, size_t limit, PLAT_STRING& text) {
  OS_ENTRY entry;
  bool foreign = false;
  if (!os_small_look(path, entry, foreign)) return SMALL_READ::UNREADABLE;
  const SMALL_READ looked = kind_of(entry, foreign, limit);
  if (looked != SMALL_READ::READ) return looked;
  intptr_t file = -1;
  bool link = false;
  if (!os_small_open(path, file, link)) return link ? SMALL_READ::LINK : SMALL_READ::UNREADABLE;
  return read_closing(file, limit, text);
}

// Looked at first, a link not followed, so that a link is named as one;
// the open never follows one either.
SMALL_READ read_small_at(const OS_DIR& dir, const PLAT_STRING& name, size_t limit,
                         PLAT_STRING& text) {
  OS_ENTRY entry;
  if (!os_entry_at(dir, name, entry)) return SMALL_READ::UNREADABLE;
  if (entry.kind == OS_KIND::LINK) return SMALL_READ::LINK;
  if (entry.kind != OS_KIND::REGULAR) return SMALL_READ::NOT_PLAIN;
  intptr_t file = -1;
  if (!os_open_read(dir, name, file, entry)) return SMALL_READ::UNREADABLE;
  return read_closing(file, limit, text);
}
