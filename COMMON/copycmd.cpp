// The command interpreter's one command, "copy SRC DST /Y > NUL", carried out
// without a shell, and what a CD of the game may give: a regular file of one
// of the tool's CD sizes, on its drive, not reached through a link leading
// out of the drive's folder.
#include <cerrno>
#include <cstring>
#include <new>

#include "dospath.h"
#include "guarded.h"
#include "os.h"
#include "platform.h"
#include "safesave.h"
#include "walk.h"

namespace {

// The command's words, split at blanks; false when there are not exactly
// the six of the copy form.
const int COPY_WORDS = 6;
bool split_blanks(const char* text, PLAT_STRING (&words)[COPY_WORDS]) {
  int count = 0;
  for (const char* p = text; *p;) {
    while (*p == ' ') ++p;
    if (!*p) break;
    const char* begin = p;
    while (*p && *p != ' ') ++p;
    if (count == COPY_WORDS) return false;
    words[count++].assign(begin, p);
  }
  return count == COPY_WORDS;
}

bool is_cd_size(uint64_t size, size_t capacity) {
  if (size > capacity) return false;
  for (size_t s : tool_files().cd_sizes) {
    if (s != 0 && s == size) return true;
  }
  return false;
}

// The source's directory and name, walked from its drive's folder without
// leaving it.
bool walk_to_source(const char* source, HELD_DIR& dir, PLAT_STRING& base) {
  if (!dos_is_drive_prefix(source)) return false;
  const char drive[] = {source[0], ':', '\\', 0};
  PLAT_STRING root, from;
  if (!plat_resolve_path(drive, root) || !plat_resolve_path(source, from)) return false;
  while (root.size() > os_root_length(root) && os_is_separator(root.back())) root.pop_back();
  if (!os_within(from, root)) return false;
  return walk_inside(root, from.substr(root.size()), dir.get(), base);
}

bool read_source(const char* source, char* buffer, size_t capacity, size_t& size,
                 PLAT_FILE_ID* id) {
  HELD_DIR dir;
  PLAT_STRING base;
  if (!walk_to_source(source, dir, base)) return false;
  HELD_FILE in;
  OS_ENTRY e;
  if (!os_open_read(dir.get(), base, in.get(), e) || e.kind != OS_KIND::REGULAR ||
      !is_cd_size(e.size, capacity)) {
    return false;
  }
  const size_t expected = static_cast<size_t>(e.size);
  for (size = 0; size < expected;) {
    size_t done = 0;
    if (!os_read(in.get(), buffer + size, expected - size, done) || done == 0) return false;
    size += done;
  }
  if (id) *id = e.id;
  return true;
}

size_t largest_cd_size() {
  size_t largest = 0;
  for (size_t s : tool_files().cd_sizes) largest = s > largest ? s : largest;
  return largest;
}

// The copy goes through a save over the destination, so a failure leaves
// the destination as it was. A file is not copied onto itself, as the
// command interpreter refuses it: a "CD" whose folder is the game's own
// would have the restore keep the palettes as they are now as their
// originals.
int copy_file(const char* source, const char* destination) {
  PLAT_STRING buffer(largest_cd_size(), '\0');
  size_t size = 0;
  PLAT_FILE_ID from;
  if (buffer.empty() || !read_source(source, buffer.data(), buffer.size(), size, &from)) {
    return 1;
  }
  PLAT_SAVE save;
  if (save_open(destination, save, nullptr) != PLAT_SAVE_RESULT::OPEN) return 1;
  if (save.replaced == from || !plat_save_write(save, buffer.data(), size)) {
    plat_save_discard(save);
    return 1;
  }
  return plat_save_commit(save) ? 0 : 1;
}

int run_command(const char* command) {
  PLAT_STRING w[COPY_WORDS];
  if (!split_blanks(command, w) || !dos_iequal(w[0], "copy") || !dos_iequal(w[3], "/Y") ||
      w[4] != ">" || !dos_iequal(w[5], "NUL")) {
    return 1;
  }
  return copy_file(w[1].c_str(), w[2].c_str());
}

}  // namespace

// No command interpreter is ever started: the one form is carried out here,
// anything else is refused, so no "&", "|" or ";" in a name can run a second
// command.
int plat_system(const char* command) {
  if (!command) return 1;
  return guarded(1, [&] { return run_command(command); });
}

bool plat_read_cd_file(const char* source, char* buffer, size_t capacity, size_t& size,
                       PLAT_FILE_ID* id) {
  size = 0;
  if (guarded(false, [&] { return read_source(source, buffer, capacity, size, id); })) return true;
  size = 0;
  return false;
}
