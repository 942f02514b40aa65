// A file's place: its DOS name walked once from the folders held on the
// way, so that reading, saving and keeping it all find one and the same
// file, and the tool's own folder and lock told apart from any place a name
// may lead to.
#include "place.h"

#include <cerrno>
#include <cstring>
#include <new>
#include <utility>

#include "dosname.h"
#include "guarded.h"
#include "safesave.h"

namespace {

OS_DIR folder_dir(const PLAT_FOLDER& folder) {
  OS_DIR dir;
  dir.handle = folder.dir;
  dir.path = folder.dir_path;
  return dir;
}

void hold(PLAT_FOLDER& folder, OS_DIR& dir) {
  folder.dir = std::exchange(dir.handle, -1);
  folder.dir_path.swap(dir.path);
}

// The folder's handle taken over by dir.
void hold_as(OS_DIR& dir, PLAT_FOLDER& folder) {
  dir.handle = std::exchange(folder.dir, -1);
  dir.path.swap(folder.dir_path);
}

void close_folder(PLAT_FOLDER& folder) {
  OS_DIR dir;
  dir.handle = std::exchange(folder.dir, -1);
  if (!std::exchange(folder.lent, false)) os_close_dir(dir);
  folder.dir_path.clear();
  folder.given.clear();
  folder.spelt.clear();
}

// Whether a name starts at the current directory and says nothing of where
// it goes: no drive, no root, no "." or "..", no separator at its end.
bool below_here(const char* name) {
  if (!*name || dos_is_drive_prefix(name) || dos_is_sep(name[0])) return false;
  const char* end = name + strlen(name);
  if (dos_is_sep(end[-1])) return false;
  for (const char* p = name; p < end;) {
    while (dos_is_sep(*p)) ++p;
    const char* begin = p;
    while (*p && !dos_is_sep(*p)) ++p;
    const size_t length = static_cast<size_t>(p - begin);
    if ((length == 1 && begin[0] == '.') || (length == 2 && begin[0] == '.' && begin[1] == '.')) {
      return false;
    }
  }
  return true;
}

// Folders held for one place alone, closed when it has its own.
struct SPARE_FOLDERS {
  PLAT_FOLDER folders[2];
  ~SPARE_FOLDERS() {
    for (PLAT_FOLDER& f : folders) close_folder(f);
  }
  bool holds(const PLAT_FOLDER* f) const { return f == &folders[0] || f == &folders[1]; }
  // One that at is not.
  PLAT_FOLDER& other_than(const PLAT_FOLDER* at) { return folders[at == &folders[0] ? 1 : 0]; }
};

// The folder the words given lead to, held by places: found there, or
// walked to from at and held from now on. Where places has no room left,
// own holds it instead.
PLAT_FOLDER* folder_at(PLAT_PLACES& places, const PLAT_FOLDER& at, const PLAT_STRING& given,
                       PLAT_STRING comp, PLAT_FOLDER& own) {
  PLAT_FOLDER* free = nullptr;
  for (PLAT_FOLDER& f : places.folders) {
    if (f.dir != -1 && f.given == given) return &f;
    if (f.dir == -1 && !free) free = &f;
  }
  const OS_DIR from = folder_dir(at);
  OS_ENTRY e;
  const OS_LOOKUP found = dos_spelling_at(from, comp, e);
  if (found != OS_LOOKUP::FOUND) {
    if (found == OS_LOOKUP::MISSING) errno = ENOENT;
    return nullptr;
  }
  PLAT_STRING spelt(at.spelt);
  if (!spelt.empty()) spelt += '\\';
  spelt += comp;
  PLAT_STRING named(given);
  // Other words for a folder held already ("arena2" where "ARENA2" was
  // given before) lead to it without opening it again.
  for (PLAT_FOLDER& f : places.folders) {
    if (f.dir == -1 || f.spelt != spelt) continue;
    if (!free) return &f;
    free->dir = f.dir;
    free->dir_path = f.dir_path;
    free->lent = true;
    free->given.swap(named);
    free->spelt.swap(spelt);
    return free;
  }
  // A plain folder is entered at once (never through a link that stands
  // there meanwhile); a link is followed by the walk's rule.
  HELD_DIR next;
  PLAT_STRING base;
  if (e.kind == OS_KIND::LINK) {
    if (!walk_step(from, comp, true, next.get(), base)) return nullptr;
  } else if (e.kind != OS_KIND::DIRECTORY || !os_open_dir_at(from, comp, next.get())) {
    return nullptr;
  }
  PLAT_FOLDER& folder = free ? *free : own;
  close_folder(folder);
  OS_DIR taken;
  next.give(taken);
  hold(folder, taken);
  folder.given.swap(named);
  folder.spelt.swap(spelt);
  return &folder;
}

// A name below the current directory, walked from places' folders: each
// folder on the way looked up by the spelling rule in the one before it.
bool open_below(const char* name, PLAT_PLACES& places, PLAT_PLACE& place) {
  if (places.home.dir == -1) {
    OS_DIR here;
    if (!os_open_start(PLAT_STRING(), here)) return false;
    hold(places.home, here);
  }
  SPARE_FOLDERS own;  // folders places has no room for, the last two on the way
  PLAT_FOLDER* at = &places.home;
  PLAT_STRING given, comp;
  const char* last = name;
  for (const char* p = name;;) {
    while (dos_is_sep(*p)) ++p;
    last = p;
    while (*p && !dos_is_sep(*p)) ++p;
    const char* end = p;
    while (dos_is_sep(*p)) ++p;
    if (!*p) break;
    comp.assign(last, end);
    if (!given.empty()) given += '\\';
    given += comp;
    at = folder_at(places, *at, given, comp, own.other_than(at));
    if (!at) return false;
  }
  // The file's own name is looked up where it lies, and walked only where
  // a link stands there.
  place.base.assign(last, strcspn(last, "\\/"));
  const OS_DIR from = folder_dir(*at);
  HELD_DIR linked_dir;  // where a link leads elsewhere
  OS_ENTRY e;
  bool found = dos_spelling_at(from, place.base, e) != OS_LOOKUP::UNKNOWN;
  if (found && e.kind == OS_KIND::LINK) {
    comp = place.base;
    found = walk_step(from, comp, false, linked_dir.get(), place.base);
  }
  if (!found) {
    place.base.clear();
    return false;
  }
  place.spelt.assign(at->spelt);
  if (!place.spelt.empty()) place.spelt += '\\';
  place.spelt += e.kind == OS_KIND::LINK ? comp : place.base;
  OS_DIR dir;
  if (linked_dir.ok()) {
    linked_dir.give(dir);
  } else if (own.holds(at)) {  // the file lies in a folder held for it alone
    hold_as(dir, *at);
  } else {
    place.dir_path = at->dir_path;
    dir.handle = at->dir;
    place.borrowed = true;
  }
  place.dir = dir.handle;
  if (!place.borrowed) place.dir_path.swap(dir.path);
  place.from = &places;
  place.linked = e.kind == OS_KIND::LINK;
  return true;
}

// Any other name: where it leads, walked from its root, or from the
// current directory for one that climbs out of it.
bool open_walked(const char* name, PLAT_PLACE& place) {
  DOS_NAME resolved;
  if (!dos_resolve(name, resolved, false) || resolved.path.empty()) {
    errno = ENOENT;
    return false;
  }
  OS_DIR dir;
  PLAT_STRING base;
  bool linked = false;
  if (!walk_path(resolved.path, dir, base, &linked)) return false;
  place.dir = dir.handle;
  place.dir_path.swap(dir.path);
  place.base.swap(base);
  place.linked = linked;
  return true;
}

// Without places of the caller's, the folders are held for this place
// alone, and it takes its own directory over from them.
bool open_place(const char* name, PLAT_PLACE& place, PLAT_PLACES* places) {
  if (!below_here(name)) return open_walked(name, place);
  if (places) return open_below(name, *places, place);
  PLAT_PLACES own;
  bool opened = false;
  try {
    opened = open_below(name, own, place);
  } catch (...) {
    plat_places_close(own);
    throw;
  }
  if (opened && place.borrowed) {
    if (own.home.dir == place.dir) own.home.dir = -1;
    for (PLAT_FOLDER& f : own.folders) {
      if (f.dir == place.dir) f.dir = -1;
    }
    place.borrowed = false;
  }
  place.from = nullptr;
  plat_places_close(own);
  return opened;
}

bool read_small(const PLAT_PLACE& place, void* buffer, size_t capacity, uint64_t& size,
                size_t& held, PLAT_FILE_ID& id) {
  HELD_FILE file;
  OS_ENTRY e;
  if (!os_open_read(place_dir(place), place.base, file.get(), e)) return false;
  if (e.kind != OS_KIND::REGULAR) {
    errno = e.kind == OS_KIND::DIRECTORY ? EISDIR : EINVAL;
    return false;
  }
  size = e.size;
  id = e.id;
  held = size > capacity ? 0 : read_up_to(file.get(), buffer, static_cast<size_t>(size));
  return true;
}

PLAT_WHOLE_READ whole_kind(const OS_ENTRY& e, size_t limit) {
  switch (e.kind) {
    case OS_KIND::MISSING: return PLAT_WHOLE_READ::MISSING;
    case OS_KIND::LINK: return PLAT_WHOLE_READ::LINK;
    case OS_KIND::REGULAR: break;
    default: return PLAT_WHOLE_READ::NOT_PLAIN;
  }
  return e.size <= limit ? PLAT_WHOLE_READ::READ : PLAT_WHOLE_READ::TOO_LARGE;
}

// Held to the same rule on the open file: a file swapped meanwhile for a
// link fails to open, one swapped for a device fails the check, and one that
// shrank is unreadable.
PLAT_WHOLE_READ read_whole(const PLAT_PLACE& place, size_t limit, PLAT_STRING& bytes) {
  if (place.linked) return PLAT_WHOLE_READ::LINK;
  OS_ENTRY e;
  if (!os_entry_at(place_dir(place), place.base, e)) return PLAT_WHOLE_READ::UNREADABLE;
  const PLAT_WHOLE_READ looked = whole_kind(e, limit);
  if (looked != PLAT_WHOLE_READ::READ) return looked;
  HELD_FILE file;
  if (!os_open_read(place_dir(place), place.base, file.get(), e)) {
    return PLAT_WHOLE_READ::UNREADABLE;
  }
  const PLAT_WHOLE_READ opened = whole_kind(e, limit);
  if (opened != PLAT_WHOLE_READ::READ) return opened;
  bytes.resize(static_cast<size_t>(e.size));
  if (read_up_to(file.get(), bytes.data(), bytes.size()) != bytes.size()) {
    bytes.clear();
    return PLAT_WHOLE_READ::UNREADABLE;
  }
  return PLAT_WHOLE_READ::READ;
}

bool same_dir(const OS_DIR& a, const OS_DIR& b) {
  PLAT_FILE_ID ia, ib;
  return os_file_id(a.handle, ia) && os_file_id(b.handle, ib) && ia == ib;
}

// Whether dir is the folder keep or lies below it: the walk goes up through
// "..", which is the only way back from wherever a link led, to the root.
bool below_folder(const OS_DIR& dir, const OS_DIR& keep) {
  PLAT_FILE_ID kept, here;
  if (!os_file_id(keep.handle, kept) || !os_file_id(dir.handle, here)) return true;
  HELD_DIR up;
  const OS_DIR* at = &dir;
  for (int depth = 0; depth < 256; ++depth) {
    if (here == kept) return true;
    OS_DIR parent;
    PLAT_FILE_ID there;
    if (!os_open_dir_at(*at, "..", parent)) return false;
    up.take(parent);
    at = &up.get();
    if (!os_file_id(at->handle, there)) return true;  // not told: taken as inside
    if (there == here) return false;                  // the root
    here = there;
  }
  return true;
}

// Whether base is the entry name as the system finds it: where it finds
// names whatever their case, also without the dots and blanks it drops from
// a name's end ("LUMENTOR.ORG." is LUMENTOR.ORG there).
bool names(const PLAT_STRING& base, const char* name) {
  size_t length = base.size();
  if (OS_FOLDS_CASE) {
    while (length > 0 && (base[length - 1] == '.' || base[length - 1] == ' ')) --length;
  }
  return dos_iequal(base.data(), length, name);
}

bool reserved(const PLAT_PLACE& place, const char* name) {
  HELD_DIR here;
  if (!os_open_dir(".", here.get())) return true;
  const OS_DIR dir = place_dir(place);
  const char* keep = tool_files().keep_folder;
  if (same_dir(dir, here.get()) &&
      ((name && names(place.base, name)) || (keep && names(place.base, keep)))) {
    return true;
  }
  if (!keep) return false;
  OS_ENTRY e;
  if (!os_entry_at(here.get(), keep, e) || e.kind == OS_KIND::LINK) return false;
  if (e.kind != OS_KIND::DIRECTORY) return false;
  HELD_DIR folder;
  OS_DIR opened;
  if (!os_open_dir_at(here.get(), keep, opened)) return true;
  folder.take(opened);
  return below_folder(dir, folder.get());
}

bool cwd_in_keep_folder() {
  const char* keep = tool_files().keep_folder;
  PLAT_STRING cwd;
  if (!keep || !os_real_cwd(cwd)) return false;
  const size_t length = strlen(keep);
  for (size_t begin = 0; begin < cwd.size();) {
    size_t end = begin;
    while (end < cwd.size() && !dos_is_sep(cwd[end])) ++end;
    if (end - begin == length && dos_iequal(cwd.data() + begin, length, keep)) return true;
    begin = end + 1;
  }
  return false;
}

}  // namespace

bool reopen_dir(intptr_t handle, const PLAT_STRING& path, HELD_DIR& out) {
  if (handle == -1) return false;
  OS_DIR dir, again;
  dir.handle = handle;
  dir.path = path;
  PLAT_STRING named(path);  // made before the handle, so that nothing can leave it open
  if (!os_open_dir_at(dir, ".", again)) return false;
  again.path.swap(named);  // the same directory, by the name it was walked to
  out.take(again);
  return true;
}

size_t read_up_to(intptr_t file, void* buffer, size_t size) {
  char* p = static_cast<char*>(buffer);
  size_t held = 0;
  for (size_t done = 1; held < size && done > 0; held += done) {
    if (!os_read(file, p + held, size - held, done)) break;
  }
  return held;
}

bool plat_place_open(const char* name, PLAT_PLACE& place, PLAT_PLACES* places) {
  plat_place_close(place);
  return guarded(false, [&] { return open_place(name, place, places); });
}

// The place's texts are emptied, not given back, for the next place to use.
void plat_place_close(PLAT_PLACE& place) {
  OS_DIR dir;
  dir.handle = std::exchange(place.dir, -1);
  if (!place.borrowed) os_close_dir(dir);
  for (PLAT_STRING* text : {&place.dir_path, &place.base, &place.spelt}) text->clear();
  place.from = nullptr;
  place.borrowed = false;
  place.linked = false;
}

void plat_places_close(PLAT_PLACES& places) {
  close_folder(places.home);
  for (PLAT_FOLDER& f : places.folders) close_folder(f);
  close_folder(places.keep);
  for (PLAT_FOLDER& f : places.kept) close_folder(f);
  places.keep_missing = false;
}

bool plat_place_read_small(const PLAT_PLACE& place, void* buffer, size_t capacity, uint64_t& size,
                           size_t& held, PLAT_FILE_ID& id) {
  if (place.dir == -1) return false;
  return guarded(false, [&] { return read_small(place, buffer, capacity, size, held, id); });
}

PLAT_WHOLE_READ plat_place_read_whole(const PLAT_PLACE& place, size_t limit, PLAT_STRING& bytes) {
  bytes.clear();
  if (place.dir == -1) return PLAT_WHOLE_READ::MISSING;
  return guarded(PLAT_WHOLE_READ::UNREADABLE, [&] { return read_whole(place, limit, bytes); });
}

PLAT_SAVE_RESULT plat_place_save(const PLAT_PLACE& place, PLAT_SAVE& save,
                                 const PLAT_FILE_ID* loaded) {
  if (place.dir == -1) return PLAT_SAVE_RESULT::REFUSED;
  return guarded(PLAT_SAVE_RESULT::REFUSED, [&] {
    SAVE_HOW how;
    how.loaded = loaded;
    return save_open_at(place_dir(place), place.base, how, save);
  });
}

bool plat_place_reserved(const PLAT_PLACE& place, const char* name) {
  if (place.dir == -1) return false;
  return guarded(true, [&] { return reserved(place, name); });
}

bool plat_cwd_in_keep_folder() {
  return guarded(false, [] { return cwd_in_keep_folder(); });
}
