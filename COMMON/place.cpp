// A file's place: its DOS name resolved and walked once, so that reading,
// saving and keeping it all find one and the same file, and the tool's own
// folder and lock told apart from any place a name may lead to.
#include "place.h"

#include <cerrno>
#include <cstring>
#include <new>
#include <utility>

#include "dosname.h"
#include "guarded.h"
#include "safesave.h"

namespace {

// The components below the current directory as the directories spell
// them, where the system finds any spelling (which the lookup then keeps).
void spell_as_on_disk(const DOS_NAME& name, PLAT_STRING& spelt) {
  OS_PLACE at{name.place.root, name.place.rel.substr(0, name.below), name.place.closed};
  while (!at.rel.empty() && os_is_separator(at.rel.back())) at.rel.pop_back();
  PLAT_STRING out;
  for (size_t begin = 0; begin < spelt.size();) {
    size_t end = spelt.find('\\', begin);
    if (end == PLAT_STRING::npos) end = spelt.size();
    PLAT_STRING comp = spelt.substr(begin, end - begin);
    os_disk_spelling(os_path_of(at), comp);
    if (!at.rel.empty()) at.rel += OS_SEPARATOR;
    at.rel += comp;
    if (!out.empty()) out += '\\';
    out += comp;
    begin = end + 1;
  }
  spelt.swap(out);
}

// The name's components below the current directory as spelt on disk, in
// DOS's terms.
PLAT_STRING spelt_below(const DOS_NAME& name) {
  PLAT_STRING spelt;
  if (name.below == PLAT_STRING::npos || name.below >= name.place.rel.size()) return spelt;
  spelt = name.place.rel.substr(name.below);
  for (char& c : spelt) {
    if (os_is_separator(c)) c = '\\';
  }
  if (OS_FOLDS_CASE) spell_as_on_disk(name, spelt);
  return spelt;
}

// The folder of a name relative to the current directory, as given
// ("arena2" of "arena2\\pal.raw"), and its last component; false for any
// other name.
bool split_name(const char* name, PLAT_STRING& folder, PLAT_STRING& last) {
  if (dos_is_drive_prefix(name) || dos_is_sep(name[0])) return false;
  const char* end = name + strlen(name);
  const char* sep = end;
  while (sep > name && !dos_is_sep(sep[-1])) --sep;
  if (sep == name || sep == end) return false;
  folder.assign(name, static_cast<size_t>(sep - 1 - name));
  last.assign(sep);
  return last != "." && last != "..";
}

// Whether a spelt name lies in folder, as spelt ("ARENA2" of
// "ARENA2\\PAL.RAW"); compared in place, as it is asked for every file.
bool in_folder(const PLAT_STRING& spelt, const PLAT_STRING& folder) {
  const size_t end = spelt.rfind('\\');
  return end != PLAT_STRING::npos && end == folder.size() && spelt.compare(0, end, folder) == 0;
}

// Whether near found the folder of a name given as folder: the same words,
// or the spelling near's lookup found for them, lead where they led then.
bool same_folder(const PLAT_PLACE* near, const PLAT_STRING& folder) {
  return near && near->dir != -1 && !near->walked.empty() &&
         (near->folder == folder || in_folder(near->spelt, folder));
}

// The place takes over what was found for it; nothing of it can fail.
void fill(PLAT_PLACE& place, HELD_DIR& dir, PLAT_STRING& base, PLAT_STRING& spelt,
          PLAT_STRING& folder, PLAT_STRING& walked, bool linked) {
  OS_DIR held;
  dir.give(held);
  place.dir = held.handle;
  place.dir_path.swap(held.path);
  place.base.swap(base);
  place.spelt.swap(spelt);
  place.folder.swap(folder);
  place.walked.swap(walked);
  place.linked = linked;
}

// The last component alone, looked up and walked in near's folder.
bool open_near(const PLAT_PLACE& near, const PLAT_STRING& folder, PLAT_STRING& last,
               PLAT_PLACE& place) {
  HELD_DIR start, dir;
  PLAT_STRING base;
  bool linked = false;
  if (dos_spelling(near.walked, last) == OS_LOOKUP::UNKNOWN ||
      !reopen_dir(near.dir, near.dir_path, start)) {
    return false;
  }
  if (OS_FOLDS_CASE) os_disk_spelling(near.walked, last);
  OS_DIR taken;
  start.give(taken);
  if (!walk_from(taken, last, dir.get(), base, &linked)) return false;
  PLAT_STRING spelt(near.spelt, 0, near.spelt.rfind('\\') + 1);
  spelt += last;
  PLAT_STRING named(folder), walked(linked ? PLAT_STRING() : near.walked);
  fill(place, dir, base, spelt, named, walked, linked);
  return true;
}

bool open_walked(const char* name, PLAT_PLACE& place) {
  DOS_NAME resolved;
  if (!dos_resolve(name, resolved) || resolved.path.empty()) {
    errno = ENOENT;
    return false;
  }
  HELD_DIR dir;
  PLAT_STRING base, folder, last;
  bool linked = false;
  if (!walk_path(resolved.path, dir.get(), base, &linked)) return false;
  PLAT_STRING spelt = spelt_below(resolved), walked;
  // The directory of a file named in a folder, for the places near it.
  const size_t sep = resolved.path.find_last_of(OS_SEPARATOR);
  if (!linked && split_name(name, folder, last) && sep != PLAT_STRING::npos &&
      resolved.path.back() != OS_SEPARATOR) {
    walked = resolved.path.substr(0, sep);
  } else {
    folder.clear();
  }
  fill(place, dir, base, spelt, folder, walked, linked);
  return true;
}

bool open_place(const char* name, PLAT_PLACE& place, const PLAT_PLACE* near) {
  PLAT_STRING folder, last;
  const bool named_in_folder = near && split_name(name, folder, last);
  if (!(named_in_folder && same_folder(near, folder) && open_near(*near, folder, last, place))) {
    plat_place_close(place);
    if (!open_walked(name, place)) return false;
  }
  // The kept directory of the same kept folder is lent on too.
  HELD_DIR kept;
  if (near && !near->kept_key.empty() && in_folder(place.spelt, near->kept_key) &&
      reopen_dir(near->kept_dir, near->kept_dir_path, kept)) {
    PLAT_STRING key(near->kept_key);
    OS_DIR held;
    kept.give(held);
    place.kept_dir = held.handle;
    place.kept_dir_path.swap(held.path);
    place.kept_key.swap(key);
  }
  return true;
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

bool plat_place_open(const char* name, PLAT_PLACE& place, const PLAT_PLACE* near) {
  plat_place_close(place);
  return guarded(false, [&] { return open_place(name, place, near); });
}

// The place's texts are emptied, not given back, for the next place to use.
void plat_place_close(PLAT_PLACE& place) {
  OS_DIR dir, kept;
  dir.handle = std::exchange(place.dir, -1);
  kept.handle = std::exchange(place.kept_dir, -1);
  os_close_dir(dir);
  os_close_dir(kept);
  for (PLAT_STRING* text : {&place.dir_path, &place.base, &place.spelt, &place.folder,
                            &place.walked, &place.kept_dir_path, &place.kept_key}) {
    text->clear();
  }
  place.linked = false;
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
