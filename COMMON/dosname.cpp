// DOS names resolved, the same on every system: a leading "X:" names a
// drive, each drive keeps its own current directory, a drive's root is
// closed ("." and ".." never lead out of it), and each component is looked
// up by the one spelling rule (dospath.h). Where a letter leads comes from
// dosdrive.h; what differs between systems (roots, separators) from
// sysname.h and os.h.
#include "dosname.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

#include "guarded.h"
#include "sysname.h"

namespace {

// What the layer keeps of a drive that is not current: its own current
// directory, and the root it was set on (a drive that stands for another
// folder since starts anew at its root).
struct DRIVE_DIR {
  bool known = false;
  PLAT_STRING root;
  OS_PLACE place;
};

// Made at first use and never torn down: exit functions may still name a
// drive.
DRIVE_DIR* make_table() {
  alignas(DRIVE_DIR) static unsigned char storage[sizeof(DRIVE_DIR) * DOS_DRIVES];
  DRIVE_DIR* table = reinterpret_cast<DRIVE_DIR*>(storage);
  for (int16_t d = 0; d < DOS_DRIVES; ++d) new (&table[d]) DRIVE_DIR;
  return table;
}

DRIVE_DIR& kept(int16_t drive) {
  static DRIVE_DIR* const table = make_table();
  return table[drive];
}

// The drive this layer counts as current; -1 until first asked.
int16_t current_drive = -1;

int16_t layer_drive() {
  if (current_drive < 0) current_drive = os_start_drive();
  return current_drive;
}

// The drive letter a place of the system has in its own terms ("C:" as its
// root), or -1 where its root is no drive.
int16_t letter_of(const OS_PLACE& place) { return sys_drive_of(place.root); }

OS_PLACE root_place(const PLAT_STRING& root) { return OS_PLACE{root, PLAT_STRING(), true}; }

// The place a full path of the system is on the drive: within its root,
// closed there; elsewhere (a drive without a mapping, whose directory may
// lie anywhere) the system's own place; on a mapped drive that has lost
// its directory, the root.
bool place_on_drive(const PLAT_STRING& full, const PLAT_STRING& root, bool mapped,
                    OS_PLACE& place) {
  PLAT_STRING below;
  if (sys_within(full, root, &below)) {
    place = OS_PLACE{root, below, true};
    return true;
  }
  if (mapped) {
    place = root_place(root);
    return true;
  }
  return sys_split_full(full, place);
}

// Where the program is: the current drive, and where names without a drive
// start. On a mapped current drive that is its folder, as long as the
// process's directory lies there; else the system's own current directory,
// whose drive is the letter the system gives it, if any.
bool current_place(int16_t& drive, OS_PLACE& place) {
  drive = layer_drive();
  PLAT_STRING root;
  bool mapped = false;
  if (dos_drive_root(drive, root, &mapped) && mapped) {
    PLAT_STRING cwd;
    if (!os_cwd(cwd)) return false;
    if (sys_within(cwd, root)) return place_on_drive(cwd, root, true, place);
  }
  if (!os_here(place)) return false;
  const int16_t letter = letter_of(place);
  if (letter >= 0) drive = letter;
  return true;
}

int16_t current_disk() {
  int16_t drive;
  OS_PLACE place;
  return current_place(drive, place) ? drive : layer_drive();
}

void remember(int16_t drive, const PLAT_STRING& root, const OS_PLACE& place) {
  DRIVE_DIR& d = kept(drive);
  d.known = true;
  d.root = root;
  d.place = place;
}

// The current directory of a drive that is not current: where it was left,
// else where the system says a real drive stands, else its root.
OS_PLACE kept_place(int16_t drive, const PLAT_STRING& root, bool mapped) {
  DRIVE_DIR& d = kept(drive);
  if (d.known && d.root == root) return d.place;
  OS_PLACE place = root_place(root);
  PLAT_STRING full;
  OS_PLACE there;
  if (!mapped && os_real_drive_dir(drive, full) && sys_split_full(full, there) &&
      letter_of(there) == drive) {
    place = there;
  }
  remember(drive, root, place);
  return place;
}

// A drive's own current directory.
bool drive_place(int16_t drive, OS_PLACE& place) {
  PLAT_STRING root;
  bool mapped = false;
  if (!dos_drive_root(drive, root, &mapped)) return false;
  if (drive != current_disk()) {
    place = kept_place(drive, root, mapped);
    return true;
  }
  PLAT_STRING cwd;
  return os_cwd(cwd) && place_on_drive(cwd, root, mapped, place);
}

// Where a name starts, and the rest of it.
bool name_start(const char*& name, DOS_NAME& out) {
  if (dos_is_drive_prefix(name)) {
    out.drive = dos_drive_of(name[0]);
    out.named = true;
    name += 2;
    if (!dos_is_sep(*name)) return drive_place(out.drive, out.place);
    PLAT_STRING root;
    if (!dos_drive_root(out.drive, root)) return false;
    out.place = root_place(root);
    return true;
  }
  if (!current_place(out.drive, out.place)) return false;
  if (dos_is_sep(*name)) {
    if (out.place.root.empty()) out.place.root.assign(1, OS_SEPARATOR);
    out.place.rel.clear();
  }
  return true;
}

}  // namespace

// Each component is looked up in the directory reached so far; once one is
// missing, the rest keep their spelling. A directory that cannot be listed
// leaves the name unresolved: taking it as missing there could make a
// second file beside one spelt in another case.
bool dos_resolve(const char* name, DOS_NAME& out, bool spell) {
  const char* const whole = name;
  out = DOS_NAME();
  PLAT_STRING share_rest;
  if (sys_share_place(name, out.place, share_rest)) {
    name = share_rest.c_str();  // a share's root is closed as a drive's
  } else {
    if (!name_start(name, out)) return false;
    if (!out.named && !dos_is_sep(*name)) {
      out.below = out.place.rel.size() + !out.place.rel.empty();
    }
  }
  OS_PLACE& place = out.place;
  bool looking = spell;
  for (const char* p = name; *p;) {
    while (dos_is_sep(*p)) ++p;
    const char* begin = p;
    while (*p && !dos_is_sep(*p)) ++p;
    if (p == begin) break;
    PLAT_STRING comp(begin, p);
    const bool dots = comp == "." || comp == "..";
    if (dots) out.below = PLAT_STRING::npos;  // a name that says where it goes
    if (dots && place.closed) {
      dos_step(place.rel, comp);
      continue;
    }
    if (looking && !dots) {
      switch (dos_spelling(sys_path_of(place), comp)) {
        case OS_LOOKUP::FOUND:
          break;
        case OS_LOOKUP::MISSING:
          looking = false;
          break;
        case OS_LOOKUP::UNKNOWN:
          return false;
      }
    }
    if (!place.rel.empty()) place.rel += OS_SEPARATOR;
    place.rel += comp;
  }
  out.path = sys_path_of(place);
  const size_t length = strlen(whole);
  if (length > 0 && dos_is_sep(whole[length - 1]) && !out.path.empty() &&
      out.path.back() != OS_SEPARATOR) {
    out.path += OS_SEPARATOR;
  }
  return true;
}

// ---- The public interface ----------------------------------------------------------

bool plat_resolve_path(const char* name, PLAT_STRING& path) {
  return guarded(false, [&] {
    DOS_NAME r;
    if (!dos_resolve(name, r)) return false;
    path.swap(r.path);
    return true;
  });
}

// A name on another drive than the current one sets that drive's current
// directory and leaves this one's.
bool plat_chdir(const char* name) {
  return guarded(false, [&] {
    DOS_NAME r;
    if (!dos_resolve(name, r) || r.path.empty()) return false;
    if (r.named && r.drive != current_disk()) {
      PLAT_STRING root;
      if (!os_is_directory(r.path) || !dos_drive_root(r.drive, root)) return false;
      remember(r.drive, root, r.place);
      return true;
    }
    return os_chdir(r.path);
  });
}

int16_t plat_getdisk() {
  return guarded(layer_drive(), [] { return current_disk(); });
}

// The drive's own current directory becomes the process's (its root when
// that directory has gone); the drive left keeps its directory.
bool plat_setdisk(int16_t drive) {
  return guarded(false, [&] {
    PLAT_STRING root;
    bool mapped = false;
    if (!dos_drive_root(drive, root, &mapped)) return false;
    const int16_t left = current_disk();
    if (drive == left) {
      current_drive = drive;
      return true;
    }
    OS_PLACE target = kept_place(drive, root, mapped);
    OS_PLACE kept;
    const bool keep = drive_place(left, kept);
    if (!os_chdir(sys_path_of(target))) {
      target = root_place(root);
      if (!os_chdir(sys_path_of(target))) return false;
    }
    PLAT_STRING left_root;
    if (keep && dos_drive_root(left, left_root)) remember(left, left_root, kept);
    remember(drive, root, target);
    current_drive = drive;
    return true;
  });
}

bool plat_cwd_path(char* full, size_t capacity) {
  return guarded(false, [&] {
    PLAT_STRING path;
    if (!os_cwd(path) || path.size() >= capacity) return false;
    memcpy(full, path.c_str(), path.size() + 1);
    return true;
  });
}

bool plat_cwd_save(PLAT_CWD* saved) {
  return guarded(false, [&] {
    int16_t drive;
    OS_PLACE place;
    saved->drive = current_place(drive, place) ? drive : layer_drive();
    saved->on_drive = place.closed && !place.root.empty();
    saved->path.clear();
    return os_cwd_hold(saved);
  });
}

// The drive left keeps its directory, as on any change of drive.
bool plat_cwd_restore(const PLAT_CWD* saved) {
  return guarded(false, [&] {
    const int16_t left = current_disk();
    OS_PLACE kept;
    PLAT_STRING root;
    if (saved->drive != left && drive_place(left, kept) && dos_drive_root(left, root)) {
      remember(left, root, kept);
    }
    if (!os_cwd_return(saved)) return false;
    current_drive = saved->drive;
    return true;
  });
}

void plat_cwd_release(PLAT_CWD* saved) { os_cwd_drop(saved); }
