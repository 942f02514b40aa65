// Kept originals: a file's bytes kept under the tool's keep folder in the
// current directory, at the file's own path, and held to the file's own
// rules: nothing on the way is a link or a device, each component is of the
// running user, root or the owner of what it mirrors, nobody else may write
// it, and a kept file is never more open than its file.
#include <cerrno>
#include <new>

#include "keptcopy.h"

#include "guarded.h"
#include "interrupts.h"
#include "place.h"
#include "safesave.h"

namespace {

// The kept original's way from the current directory: the keep folder,
// then the file's own components as spelt on disk.
const size_t MAX_WAY = 8;
struct WAY {
  PLAT_STRING parts[MAX_WAY];
  size_t count = 0;
};

bool way_of(const PLAT_PLACE& place, WAY& way) {
  const char* keep = tool_files().keep_folder;
  if (!keep || place.spelt.empty()) return false;
  way.parts[way.count++] = keep;
  for (size_t begin = 0; begin <= place.spelt.size();) {
    size_t end = place.spelt.find('\\', begin);
    if (end == PLAT_STRING::npos) end = place.spelt.size();
    if (way.count == MAX_WAY) return false;
    way.parts[way.count++].assign(place.spelt, begin, end - begin);
    begin = end + 1;
  }
  return true;
}

// The first count components of the way, as a DOS name.
PLAT_STRING dos_name_of(const WAY& way, size_t count) {
  PLAT_STRING name;
  for (size_t i = 0; i < count; ++i) {
    if (i > 0) name += '\\';
    name += way.parts[i];
  }
  return name;
}

// Whether handle, opened for the entry e, passes the rule: it is that very
// entry, of this user, root or like's owner, and writable by nobody else.
PLAT_KEPT judge(intptr_t handle, const OS_ENTRY& e, intptr_t like) {
  PLAT_FILE_ID id;
  OS_OWNER owner;
  bool shared = false;
  if (!os_file_id(handle, id) || !os_guard(handle, owner, shared)) return PLAT_KEPT::UNREADABLE;
  if (!(id == e.id)) return PLAT_KEPT::NOT_PLAIN;  // replaced since it was looked at
  if (owner == OS_OWNER::OTHER && (like == -1 || !os_same_owner(handle, like))) {
    return PLAT_KEPT::FOREIGN;
  }
  return shared ? PLAT_KEPT::SHARED : PLAT_KEPT::FOUND;
}

// What an entry of kind is on a kept original's way, where wanted belongs.
PLAT_KEPT kind_state(OS_KIND kind, OS_KIND wanted) {
  if (kind == wanted) return PLAT_KEPT::FOUND;
  if (kind == OS_KIND::MISSING) return PLAT_KEPT::MISSING;
  return kind == OS_KIND::LINK ? PLAT_KEPT::LINK : PLAT_KEPT::NOT_PLAIN;
}

}  // namespace

// Made private first, so that nobody can use it before it has its owner
// and permissions; only once it is checked to be the empty directory of
// this user just made is it given like's, through the very handle it was
// checked on, so a directory put in its place meanwhile is never given
// away. When that fails, a folder of this user's goes again (if empty).
bool make_dir_like(const OS_DIR& dir, const PLAT_STRING& name, const OS_DIR& like, OS_DIR& made) {
  if (!os_make_private_dir(dir, name, made)) return false;
  PLAT_FILE_ID id;
  OS_OWNER owner;
  bool shared = true;
  const bool ours = os_file_id(made.handle, id) && os_guard(made.handle, owner, shared) &&
                    owner == OS_OWNER::SELF;
  if (ours && !shared && os_dir_empty(made) && os_give_like(made, like)) return true;
  os_close_dir(made);
  if (ours) os_remove_dir_at(dir, name, &id);
  return false;
}

namespace {

// The kept folder name in dir, opened without following and judged (its
// owner may be like's, the folder it mirrors); with make, a missing one is
// made as like, and made says so.
PLAT_KEPT enter(const OS_DIR& dir, const PLAT_STRING& name, const OS_DIR& like, bool make,
                HELD_DIR& out, bool& made) {
  OS_ENTRY e;
  OS_DIR next;
  made = false;
  if (!os_entry_at(dir, name, e)) return PLAT_KEPT::UNREADABLE;
  const PLAT_KEPT kind = kind_state(e.kind, OS_KIND::DIRECTORY);
  if (kind == PLAT_KEPT::MISSING && make) {
    if (!make_dir_like(dir, name, like, next)) return PLAT_KEPT::UNWRITABLE;
    out.take(next);
    made = true;
    return PLAT_KEPT::FOUND;
  }
  if (kind != PLAT_KEPT::FOUND) return kind;
  if (!os_open_dir_at(dir, name, next)) return PLAT_KEPT::UNREADABLE;
  out.take(next);
  return judge(out.get().handle, e, like.handle);
}

// The kept file's directory, walked from the current directory (made on
// the way with make), its name in it, and what the walk met; the folders it
// made, as the keep holds them (made_from, made_way).
struct KEPT_WAY {
  HELD_DIR here;  // when the run holds no current directory
  HELD_DIR dir;
  PLAT_STRING base;
  HELD_DIR made_from;
  PLAT_STRING made_way;
};

// The walk made name in parent: the first folder made is held by its
// parent, the others, inside it, by name.
void note_made(KEPT_WAY& kept, const OS_DIR& parent, const PLAT_STRING& name) {
  if (!kept.made_way.empty()) {
    kept.made_way += '\\';
  } else if (!reopen_dir(parent.handle, parent.path, kept.made_from)) {
    return;  // it cannot be removed again: it stays, as an empty folder
  }
  kept.made_way += name;
}

OS_DIR folder_dir(const PLAT_FOLDER& folder) {
  OS_DIR dir;
  dir.handle = folder.dir;
  dir.path = folder.dir_path;
  return dir;
}

// A second handle of a folder the run holds, in held.
void remember(PLAT_FOLDER& folder, const PLAT_STRING& key, const OS_DIR& dir) {
  HELD_DIR again;
  if (folder.dir != -1 || !reopen_dir(dir.handle, dir.path, again)) return;
  PLAT_STRING k(key);
  OS_DIR held;
  again.give(held);
  folder.dir = held.handle;
  folder.dir_path.swap(held.path);
  folder.spelt.swap(k);
}

// The run's held kept directory for the folder key, or a free place for it.
PLAT_FOLDER* kept_slot(PLAT_PLACES& places, const PLAT_STRING& key, bool& held) {
  PLAT_FOLDER* free = nullptr;
  for (PLAT_FOLDER& f : places.kept) {
    if (f.dir != -1 && f.spelt == key) {
      held = true;
      return &f;
    }
    if (f.dir == -1 && !free) free = &f;
  }
  held = false;
  return free;
}

// The kept folder's way begins at the current directory, held by the run's
// places or opened here, and at the keep folder itself once the run holds
// it: the steps already judged this run are not taken again.
PLAT_KEPT walk_kept(PLAT_PLACE& place, bool make, KEPT_WAY& kept, PLAT_KEPT_INFO& info) {
  PLAT_PLACES* run = place.from;
  const size_t last = place.spelt.rfind('\\');
  const PLAT_STRING key = last == PLAT_STRING::npos ? PLAT_STRING() : place.spelt.substr(0, last);
  bool held = false;
  PLAT_FOLDER* slot = run && !key.empty() ? kept_slot(*run, key, held) : nullptr;
  if (held && tool_files().keep_folder) {
    const OS_DIR dir = folder_dir(*slot);
    if (reopen_dir(dir.handle, dir.path, kept.dir)) {
      kept.base.assign(place.spelt, last + 1, PLAT_STRING::npos);
      return PLAT_KEPT::FOUND;
    }
  }
  WAY way;
  if (!way_of(place, way)) return PLAT_KEPT::UNNAMED;
  if (run && !make && run->keep_missing) {  // looked for this run, and not there
    info.name = dos_name_of(way, way.count);
    info.failing = dos_name_of(way, 1);
    return PLAT_KEPT::MISSING;
  }
  const OS_DIR home = run ? folder_dir(run->home) : OS_DIR();
  if (home.handle == -1 && !os_open_dir(".", kept.here.get())) return PLAT_KEPT::UNREADABLE;
  const OS_DIR& here = home.handle != -1 ? home : kept.here.get();
  const OS_DIR palette_dir = place_dir(place);
  const size_t folders = way.count - 1;
  size_t first = 0;
  if (run && run->keep.dir != -1 && folders > 0) {
    const OS_DIR keep = folder_dir(run->keep);
    if (reopen_dir(keep.handle, keep.path, kept.dir)) first = 1;
  }
  for (size_t i = first; i < folders; ++i) {
    // The keep folder mirrors the current directory, the last folder the
    // file's own; one between them (none for the game's files) the former.
    const OS_DIR& like = i + 1 == folders && i > 0 ? palette_dir : here;
    HELD_DIR next;
    const OS_DIR& parent = i == 0 ? here : kept.dir.get();
    bool made = false;
    const PLAT_KEPT state = enter(parent, way.parts[i], like, make, next, made);
    if (made) note_made(kept, parent, way.parts[i]);
    if (run && i == 0) run->keep_missing = state == PLAT_KEPT::MISSING && !make;
    if (state != PLAT_KEPT::FOUND) {
      info.name = dos_name_of(way, way.count);
      info.failing = dos_name_of(way, i + 1);
      return state;
    }
    // A keep folder found as it was, not made now, is held for the run.
    if (run && i == 0 && !made) remember(run->keep, PLAT_STRING(), next.get());
    OS_DIR moved;
    next.give(moved);
    kept.dir.take(moved);
  }
  kept.base.swap(way.parts[folders]);
  save_sweep(kept.dir.get());
  // Folders made now are held for the run only once they hold their file.
  if (slot && kept.made_way.empty()) remember(*slot, key, kept.dir.get());
  return PLAT_KEPT::FOUND;
}

// The kept file's own name, for a report about it.
void name_kept(const PLAT_PLACE& place, PLAT_KEPT_INFO& info) {
  WAY way;
  if (way_of(place, way)) info.name = info.failing = dos_name_of(way, way.count);
}

// The file as it stands, opened for reading, for whose owner and
// permissions a kept file takes; -1 when it cannot be had.
intptr_t open_file(const PLAT_PLACE& place, OS_ENTRY& e) {
  intptr_t file = -1;
  if (!os_open_read(place_dir(place), place.base, file, e)) return -1;
  if (e.kind == OS_KIND::REGULAR) return file;
  os_close(file);
  return -1;
}

// The kept file at base in dir, judged; its entry in e.
PLAT_KEPT judge_kept(const OS_DIR& dir, const PLAT_STRING& base, intptr_t like, HELD_FILE& file,
                     OS_ENTRY& e) {
  if (!os_entry_at(dir, base, e)) return PLAT_KEPT::UNREADABLE;
  const PLAT_KEPT kind = kind_state(e.kind, OS_KIND::REGULAR);
  if (kind != PLAT_KEPT::FOUND) return kind;
  OS_ENTRY opened;
  if (!os_open_read(dir, base, file.get(), opened)) return PLAT_KEPT::UNREADABLE;
  return judge(file.get(), e, like);
}

// Whether size is what the file's kept original must have: the file's own
// size where it stands, else one of the tool's.
bool right_size(uint64_t size, bool file_stands, const OS_ENTRY& file) {
  if (file_stands) return size == file.size;
  for (size_t known : tool_files().cd_sizes) {
    if (known != 0 && size == known) return true;
  }
  return false;
}

PLAT_KEPT read_kept(PLAT_PLACE& place, void* buffer, size_t capacity, size_t& size,
                    PLAT_KEPT_INFO& info) {
  KEPT_WAY kept;
  PLAT_KEPT state = walk_kept(place, false, kept, info);
  if (state != PLAT_KEPT::FOUND) return state;
  OS_ENTRY file_entry, e;
  HELD_FILE file(open_file(place, file_entry));
  HELD_FILE copy;
  state = judge_kept(kept.dir.get(), kept.base, file.get(), copy, e);
  if (state != PLAT_KEPT::FOUND) return state;
  if (!right_size(e.size, file.get() != -1, file_entry) || e.size > capacity) {
    return PLAT_KEPT::WRONG_SIZE;
  }
  const size_t whole = static_cast<size_t>(e.size);
  if (read_up_to(copy.get(), buffer, whole) != whole) return PLAT_KEPT::UNREADABLE;
  size = static_cast<size_t>(e.size);
  return PLAT_KEPT::FOUND;
}

bool write_all(intptr_t file, const void* bytes, size_t size) {
  const char* p = static_cast<const char*>(bytes);
  while (size > 0) {
    size_t done = 0;
    if (!os_write(file, p, size, done) || done == 0) return false;
    p += done;
    size -= done;
  }
  return true;
}

// Where the file system can neither rename without replacing nor link, the
// kept file is made under its own name, only where none stands, and
// removed again unless it is whole and on disk.
bool create_whole(const OS_DIR& dir, const PLAT_STRING& base, const void* bytes, size_t size,
                  intptr_t like, PLAT_FILE_ID& id) {
  hold_interrupts();
  intptr_t file = -1;
  bool ok = os_create_temp(dir, base, file) == OS_CREATE::CREATED;
  ok = ok && os_take_over(file, like) && os_narrow(file) && write_all(file, bytes, size) &&
       os_keep_attributes(file, like) && os_narrow(file) && os_flush(file) && os_file_id(file, id);
  if (file != -1) {
    if (ok) {
      if (!os_close(file)) {
        ok = false;
        os_remove_at(dir, base);
      }
    } else {
      os_discard_temp(dir, base, file);
    }
  }
  release_interrupts();
  return ok;
}

// Writes the kept file through a save of its own: new, or over the one
// judged (loaded).
bool write_kept(const OS_DIR& dir, const PLAT_STRING& base, const void* bytes, size_t size,
                intptr_t like, const PLAT_FILE_ID* loaded, PLAT_FILE_ID& id) {
  SAVE_HOW how;
  how.loaded = loaded;
  how.only_new = !loaded;
  how.like = like;
  how.narrow = true;
  PLAT_SAVE save;
  if (save_open_at(dir, base, how, save) != PLAT_SAVE_RESULT::OPEN) return false;
  if (!plat_save_write(save, bytes, size)) {
    plat_save_discard(save);
    return false;
  }
  if (plat_save_commit(save, &id)) return true;
  return !loaded && errno == ENOTSUP && create_whole(dir, base, bytes, size, like, id);
}

PLAT_KEPT begin_keep(PLAT_PLACE& place, bool replace, PLAT_KEEP& keep, PLAT_KEPT_INFO& info,
                     const PLAT_SAVE* beside) {
  KEPT_WAY kept;
  PLAT_KEPT state = walk_kept(place, true, kept, info);
  OS_DIR made_from;
  kept.made_from.give(made_from);
  keep.made_from = made_from.handle;
  keep.made_from_path.swap(made_from.path);
  keep.made_way.swap(kept.made_way);
  if (state != PLAT_KEPT::FOUND) return state;
  OS_ENTRY file_entry, e;
  bool file_stands = true;
  if (beside && beside->original != -1) {
    keep.lent = beside->original;
    file_stands =
        os_entry_at(place_dir(place), place.base, file_entry) && file_entry.kind == OS_KIND::REGULAR;
  } else {
    keep.like = open_file(place, file_entry);
    file_stands = keep.like != -1;
  }
  const intptr_t like = keep.lent != -1 ? keep.lent : keep.like;
  HELD_FILE copy;
  state = judge_kept(kept.dir.get(), kept.base, like, copy, e);
  if (state != PLAT_KEPT::FOUND && state != PLAT_KEPT::MISSING) return state;
  // Kept already, unless it is not of the file's size: then it is no
  // original of the file, and it is not written over either.
  if (state == PLAT_KEPT::FOUND && !replace) {
    return right_size(e.size, file_stands, file_entry) ? state : PLAT_KEPT::WRONG_SIZE;
  }
  keep.replacing = state == PLAT_KEPT::FOUND;
  keep.over = e.id;
  keep.to_write = true;
  OS_DIR dir;
  kept.dir.give(dir);
  keep.dir = dir.handle;
  keep.dir_path.swap(dir.path);
  keep.base.swap(kept.base);
  return PLAT_KEPT::FOUND;
}

PLAT_KEPT write_keep(PLAT_KEEP& keep, const void* bytes, size_t size) {
  if (!keep.to_write || keep.dir == -1) return PLAT_KEPT::UNWRITABLE;
  OS_DIR dir;
  dir.handle = keep.dir;
  dir.path = keep.dir_path;
  PLAT_FILE_ID id;
  const intptr_t like = keep.lent != -1 ? keep.lent : keep.like;
  if (!write_kept(dir, keep.base, bytes, size, like, keep.replacing ? &keep.over : nullptr, id)) {
    return PLAT_KEPT::UNWRITABLE;
  }
  keep.to_write = false;
  keep.made = id;
  keep.done = !keep.replacing;
  return PLAT_KEPT::FOUND;
}

// Removes the folders a keep made again, the innermost first, each only
// while it is empty: a keep that keeps nothing leaves no folder behind.
// Each folder is let go before its removal (Windows removes none held open).
void unmake_folders(PLAT_KEEP& keep) {
  HELD_DIR held[MAX_WAY + 1];
  PLAT_STRING names[MAX_WAY];
  held[0].get().handle = keep.made_from;
  held[0].get().path.swap(keep.made_from_path);
  keep.made_from = -1;
  size_t count = 0;
  for (size_t begin = 0; begin < keep.made_way.size() && count < MAX_WAY;) {
    size_t end = keep.made_way.find('\\', begin);
    if (end == PLAT_STRING::npos) end = keep.made_way.size();
    names[count++].assign(keep.made_way, begin, end - begin);
    begin = end + 1;
  }
  size_t reached = 0;  // held[0] to held[reached] are open
  while (reached < count && os_open_dir_at(held[reached].get(), names[reached], held[reached + 1].get())) {
    ++reached;
  }
  for (size_t i = count; i-- > 0;) {
    if (i > reached) continue;
    os_close_dir(held[i + 1].get());
    os_remove_dir_at(held[i].get(), names[i]);
  }
}

void end_keep(PLAT_KEEP& keep, bool kept) {
  OS_DIR dir;
  dir.handle = keep.dir;
  dir.path.swap(keep.dir_path);
  OS_ENTRY e;
  if (!kept && keep.done && os_entry_at(dir, keep.base, e) && e.kind == OS_KIND::REGULAR &&
      e.id == keep.made) {
    os_remove_at(dir, keep.base);
  }
  os_close_dir(dir);
  if (keep.like != -1) os_close(keep.like);
  if (keep.made_from != -1 && !(kept && keep.done)) unmake_folders(keep);
  OS_DIR made_from;
  made_from.handle = keep.made_from;
  os_close_dir(made_from);
}

}  // namespace

PLAT_KEPT plat_kept_read(PLAT_PLACE& place, void* buffer, size_t capacity, size_t& size,
                         PLAT_KEPT_INFO& info) {
  info = PLAT_KEPT_INFO();
  size = 0;
  if (place.dir == -1) return info.state = PLAT_KEPT::UNNAMED;
  return info.state = guarded(PLAT_KEPT::UNREADABLE, [&] {
           const PLAT_KEPT state = read_kept(place, buffer, capacity, size, info);
           if (state != PLAT_KEPT::FOUND && info.name.empty()) name_kept(place, info);
           return state;
         });
}

PLAT_KEPT plat_keep_begin(PLAT_PLACE& place, bool replace, PLAT_KEEP& keep, PLAT_KEPT_INFO& info,
                          const PLAT_SAVE* beside) {
  info = PLAT_KEPT_INFO();
  plat_keep_end(keep, true);
  if (place.dir == -1) return info.state = PLAT_KEPT::UNNAMED;
  return info.state = guarded(PLAT_KEPT::UNWRITABLE, [&] {
           const PLAT_KEPT state = begin_keep(place, replace, keep, info, beside);
           if (state != PLAT_KEPT::FOUND && info.name.empty()) name_kept(place, info);
           return state;
         });
}

PLAT_KEPT plat_keep_write(const PLAT_PLACE& place, PLAT_KEEP& keep, const void* bytes, size_t size,
                          PLAT_KEPT_INFO& info) {
  return info.state = guarded(PLAT_KEPT::UNWRITABLE, [&] {
           const PLAT_KEPT state = write_keep(keep, bytes, size);
           if (state != PLAT_KEPT::FOUND) name_kept(place, info);
           return state;
         });
}

void plat_keep_end(PLAT_KEEP& keep, bool kept) {
  try {
    end_keep(keep, kept);
  } catch (const std::bad_alloc&) {  // nothing in it allocates
  }
  keep = PLAT_KEEP();
}
