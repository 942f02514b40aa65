// Saving over a file: the rules of platform.h's saving section, over the
// primitives of os.h. The new contents go to a temporary file beside the
// target, flushed to disk and renamed over it; until the rename the target
// stands as it was.
#include "safesave.h"

#include <cerrno>
#include <cstring>
#include <new>

#include "guarded.h"
#include "interrupts.h"
#include "os.h"
#include "walk.h"

namespace {

constinit PLAT_TOOL_FILES tool;

const size_t TEMP_SUFFIX_LENGTH = 6;
const int64_t STALE_SECONDS = 60;
const char LETTERS[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";

bool is_letter_or_digit(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

bool is_temp_name(const char* name) {
  const size_t prefix = strlen(tool.temp_prefix);
  if (strncmp(name, tool.temp_prefix, prefix) != 0) return false;
  const char* suffix = name + prefix;
  if (strlen(suffix) != TEMP_SUFFIX_LENGTH) return false;
  for (const char* c = suffix; *c; ++c) {
    if (!is_letter_or_digit(*c)) return false;
  }
  return true;
}

struct STALE {
  const OS_DIR* dir;
  int64_t now;
};

// A leftover of a killed run of this user: a regular file of the temporary
// naming, writable, untouched for a minute. Nothing else is removed.
void remove_if_stale(void* context, const char* name) {
  const STALE& s = *static_cast<STALE*>(context);
  if (!is_temp_name(name)) return;
  try {
    const PLAT_STRING entry_name(name);
    OS_ENTRY e;
    OS_OWNER owner;
    if (os_entry_at(*s.dir, entry_name, e) && e.kind == OS_KIND::REGULAR && !e.read_only &&
        e.modified + STALE_SECONDS < s.now && os_owner_at(*s.dir, entry_name, owner) &&
        owner == OS_OWNER::SELF) {
      os_remove_at(*s.dir, entry_name);
    }
  } catch (const std::bad_alloc&) {  // the listing goes on, and is closed
  }
}

// Whether dir was swept already in this run, remembering it if not. A run
// lasts seconds and a leftover must be a minute old to go, so sweeping a
// directory once per run removes what sweeping it at every save would; what
// is left over meanwhile goes in a later run. A directory that cannot be
// told or remembered is swept again. A directory is known by its identity
// and its path together: a process that outlives a directory (a test's)
// may meet its identity again in a new one. Plain storage, so that a save
// from an exit function still finds it.
struct SWEPT {
  PLAT_FILE_ID id;
  uint64_t path_hash = 0;
  bool operator==(const SWEPT&) const = default;
};

uint64_t hash_of(const PLAT_STRING& path) {
  uint64_t h = 0xCBF29CE484222325ULL;  // FNV-1a
  for (char c : path) h = (h ^ static_cast<unsigned char>(c)) * 0x100000001B3ULL;
  return h;
}

bool swept_before(const OS_DIR& dir) {
  static constinit SWEPT swept[16];
  static constinit size_t count = 0;
  SWEPT d;
  if (!os_file_id(dir.handle, d.id)) return false;
  d.path_hash = hash_of(dir.path);
  for (size_t i = 0; i < count; ++i) {
    if (swept[i] == d) return true;
  }
  if (count < std::size(swept)) swept[count++] = d;
  return false;
}

void remove_stale_temps(const OS_DIR& dir) {
  if (!tool.temp_prefix || swept_before(dir)) return;
  STALE s{&dir, os_now()};
  os_each_name(dir, tool.temp_prefix, remove_if_stale, &s);
}

// Where a new file takes who may use it from.
intptr_t source_of(const PLAT_SAVE& save) { return save.like != -1 ? save.like : save.original; }

// A new temporary file in dir, its name in name; names are tried until one
// is free.
intptr_t create_temp(const OS_DIR& dir, PLAT_STRING& name) noexcept try {
  static uint64_t counter = 0;
  const uint64_t seed = static_cast<uint64_t>(os_now()) ^ reinterpret_cast<uintptr_t>(&name);
  for (int attempt = 0; attempt < 100; ++attempt) {
    uint64_t x = seed + ++counter * 0x9E3779B97F4A7C15ULL;
    x ^= x >> 31;
    x *= 0xBF58476D1CE4E5B9ULL;
    x ^= x >> 29;
    name = tool.temp_prefix;
    for (size_t i = 0; i < TEMP_SUFFIX_LENGTH; ++i, x /= 62) name += LETTERS[x % 62];
    intptr_t file = -1;
    switch (os_create_temp(dir, name, file)) {
      case OS_CREATE::CREATED:
        return file;
      case OS_CREATE::TAKEN:
        continue;
      case OS_CREATE::FAILED:
        return -1;
    }
  }
  return -1;
} catch (const std::bad_alloc&) {
  return -1;
}

// The file a save would replace, if any: a regular file whose owner may
// write it, that this user may open for writing in place, held open until
// the save ends.
PLAT_SAVE_RESULT check_target(const OS_DIR& dir, const PLAT_STRING& base,
                              const PLAT_FILE_ID* loaded, bool only_new, PLAT_SAVE& save) {
  OS_ENTRY e;
  if (!os_entry_at(dir, base, e)) return PLAT_SAVE_RESULT::REFUSED;
  if (e.kind == OS_KIND::MISSING) return loaded ? PLAT_SAVE_RESULT::MOVED : PLAT_SAVE_RESULT::OPEN;
  if (only_new) {  // a save that never replaces: anything there refuses it
    errno = EEXIST;
    return PLAT_SAVE_RESULT::REFUSED;
  }
  if (e.kind != OS_KIND::REGULAR || e.read_only) return PLAT_SAVE_RESULT::REFUSED;
  HELD_FILE original;
  if (!os_open_in_place(dir, base, original.get(), e) || e.kind != OS_KIND::REGULAR || e.read_only) {
    return PLAT_SAVE_RESULT::REFUSED;
  }
  save.exists = true;
  save.replaced = e.id;
  if (loaded && !(save.replaced == *loaded)) return PLAT_SAVE_RESULT::MOVED;
  save.original = original.release();
  return PLAT_SAVE_RESULT::OPEN;
}

// Closes what the save holds and forgets it; the interrupts go free.
void end_save(PLAT_SAVE& save) {
  if (save.original != -1) os_close(save.original);
  OS_DIR dir;
  if (!save.dir_borrowed) dir.handle = save.dir;
  os_close_dir(dir);
  save = PLAT_SAVE();
  release_interrupts();
}

PLAT_SAVE_RESULT open_temp(const OS_DIR& dir, PLAT_SAVE& save, PLAT_STRING& temp) {
  remove_stale_temps(dir);
  hold_interrupts();
  HELD_FILE file(create_temp(dir, temp));
  if (file.get() == -1 || !os_take_over(file.get(), source_of(save)) ||
      (save.narrow && !os_narrow(file.get()))) {
    if (file.get() != -1) os_discard_temp(dir, temp, file.get());
    release_interrupts();
    return PLAT_SAVE_RESULT::REFUSED;
  }
  save.file = file.release();
  return PLAT_SAVE_RESULT::OPEN;
}

// Whether the target is still what the open found there.
bool target_unchanged(const OS_DIR& dir, const PLAT_SAVE& save) {
  OS_ENTRY e;
  if (!os_entry_at(dir, save.target, e)) return false;
  if (e.kind == OS_KIND::MISSING) return !save.exists;
  return save.exists && e.kind == OS_KIND::REGULAR && e.id == save.replaced;
}

// The save's directory, lent to the primitives without a copy (which could
// fail for want of memory) and given back when it goes.
class SAVE_DIR {
 public:
  explicit SAVE_DIR(PLAT_SAVE& save) : save_(save) {
    dir_.handle = save.dir;
    dir_.path.swap(save.dir_path);
  }
  ~SAVE_DIR() { save_.dir_path.swap(dir_.path); }
  SAVE_DIR(const SAVE_DIR&) = delete;
  SAVE_DIR& operator=(const SAVE_DIR&) = delete;
  const OS_DIR& get() const { return dir_; }

 private:
  PLAT_SAVE& save_;
  OS_DIR dir_;
};

bool commit(PLAT_SAVE& save, PLAT_FILE_ID* written) {
  const SAVE_DIR lent(save);
  const OS_DIR& dir = lent.get();
  PLAT_FILE_ID id;
  bool ok = !save.failed && os_flush(save.file) && os_file_id(save.file, id);
  ok = ok && target_unchanged(dir, save) && os_keep_attributes(save.file, source_of(save)) &&
       (!save.narrow || os_narrow(save.file));
  // The file replaced is let go only now, just before the rename.
  if (save.original != -1 && !os_close(std::exchange(save.original, -1))) ok = false;
  if (!ok) {
    os_discard_temp(dir, save.temp, save.file);
    return false;
  }
  ok = os_commit_temp(dir, save.file, save.temp, save.target, save.exists);
  if (ok && written) *written = id;
  return ok;
}

}  // namespace

const PLAT_TOOL_FILES& tool_files() { return tool; }

void plat_set_tool_files(const PLAT_TOOL_FILES& files) { tool = files; }

void save_sweep(const OS_DIR& dir) { remove_stale_temps(dir); }

PLAT_SAVE_RESULT save_open_at(const OS_DIR& dir, const PLAT_STRING& base, const SAVE_HOW& how,
                              PLAT_SAVE& save) {
  save = PLAT_SAVE();
  if (!tool.temp_prefix) return PLAT_SAVE_RESULT::REFUSED;
  PLAT_STRING target(base), dir_path(dir.path), temp;
  const PLAT_SAVE_RESULT checked = check_target(dir, base, how.loaded, how.only_new, save);
  HELD_FILE original(std::exchange(save.original, -1));  // closed should anything throw
  if (checked != PLAT_SAVE_RESULT::OPEN) return checked;
  save.original = original.get();
  save.like = how.like;
  save.narrow = how.narrow;
  const PLAT_SAVE_RESULT opened = open_temp(dir, save, temp);
  save.original = -1;
  if (opened != PLAT_SAVE_RESULT::OPEN) return opened;
  save.original = original.release();
  save.temp.swap(temp);
  save.target.swap(target);
  save.dir_path.swap(dir_path);
  save.dir = dir.handle;
  save.dir_borrowed = true;
  return PLAT_SAVE_RESULT::OPEN;
}

bool plat_save_write(PLAT_SAVE& save, const void* bytes, size_t size) {
  if (save.file == -1) return false;
  const char* p = static_cast<const char*>(bytes);
  while (!save.failed && size > 0) {
    size_t done = 0;
    if (!os_write(save.file, p, size, done) || done == 0) {
      save.failed = true;
    }
    p += done;
    size -= done;
  }
  return !save.failed;
}

bool plat_save_commit(PLAT_SAVE& save, PLAT_FILE_ID* written) {
  if (save.file == -1) return false;
  // Once renamed the new file stands, whatever closing the directory says;
  // a failure keeps its own errno.
  const bool ok = commit(save, written);
  const int error = errno;
  end_save(save);
  errno = error;
  return ok;
}

void plat_save_discard(PLAT_SAVE& save) {
  if (save.file == -1) return;
  {
    const SAVE_DIR lent(save);
    os_discard_temp(lent.get(), save.temp, save.file);
  }
  end_save(save);
}
