// The game CD's place: its drive's folder resolved once and held open, and
// what a CD of the game may give from below it: a regular file of one of the
// tool's CD sizes, not reached through a link leading out of the drive's
// folder. The restore's copy reads through it and saves through the
// palette's own place; no command interpreter is ever started.
#include <utility>

#include "cdimage.h"
#include "dosdrive.h"
#include "dospath.h"
#include "guarded.h"
#include "os.h"
#include "place.h"
#include "platform.h"
#include "safesave.h"
#include "sysname.h"
#include "walk.h"

bool cd_file_size(uint64_t size, size_t capacity) {
  if (size > capacity) return false;
  for (size_t s : tool_files().cd_sizes) {
    if (s != 0 && s == size) return true;
  }
  return false;
}

namespace {

OS_DIR held_dir(intptr_t handle, const PLAT_STRING& path) {
  OS_DIR dir;
  dir.handle = handle;
  dir.path = path;
  return dir;
}

bool open_cd(char letter, PLAT_CD& cd) {
  const char name[] = {letter, ':', '\0'};
  if (!dos_is_drive_prefix(name)) return false;
  const int16_t drive = dos_drive_of(letter);
  PLAT_STRING root;
  if (dos_drive_image(drive, root)) {
    cd.drive = drive;
    return cd_image_open(root, cd);
  }
  if (!dos_drive_root(drive, root)) return false;
  root = sys_trimmed(root);
  OS_DIR dir;
  if (!os_open_dir(root, dir)) return false;
  cd.drive = drive;
  cd.root = dir.handle;
  cd.root_path.swap(root);
  return true;
}

// A DOS name on the CD's drive as the components below its folder, "." and
// ".." taken apart by name as DOS takes them, and split into its folder and
// last component; false for a name on another drive or for the folder
// itself.
bool split_source(const PLAT_CD& cd, const char* source, PLAT_STRING& folder, PLAT_STRING& last) {
  if (!dos_is_drive_prefix(source) || dos_drive_of(source[0]) != cd.drive) return false;
  PLAT_STRING rel;
  dos_each_component(PLAT_STRING(source + 2), [&](const PLAT_STRING& comp) {
    dos_step(rel, comp);
    return true;
  });
  if (rel.empty()) return false;
  const size_t sep = rel.rfind(OS_SEPARATOR);
  if (sep == PLAT_STRING::npos) {
    folder.clear();
    last.swap(rel);
  } else {
    folder.assign(rel, 0, sep);
    last.assign(rel, sep + 1);
  }
  return true;
}

void close_folder(PLAT_CD_FOLDER& folder) {
  OS_DIR dir = held_dir(std::exchange(folder.dir, -1), PLAT_STRING());
  os_close_dir(dir);
  folder.dir_path.clear();
  folder.name.clear();
}

// The folder just read from becomes the later of the two held; the earlier
// one goes.
void hold_folder(PLAT_CD& cd, OS_DIR& dir, PLAT_STRING& name) {
  close_folder(cd.folders[0]);
  std::swap(cd.folders[0], cd.folders[1]);
  PLAT_CD_FOLDER& held = cd.folders[1];
  held.dir = std::exchange(dir.handle, -1);
  held.dir_path.swap(dir.path);
  held.name.swap(name);
}

// The folder held under name, made the later of the two; null when none is.
const PLAT_CD_FOLDER* held_folder(PLAT_CD& cd, const PLAT_STRING& name) {
  if (cd.folders[1].dir != -1 && cd.folders[1].name == name) return &cd.folders[1];
  if (cd.folders[0].dir == -1 || cd.folders[0].name != name) return nullptr;
  std::swap(cd.folders[0], cd.folders[1]);
  return &cd.folders[1];
}

// The source's directory, walked from the drive's folder without leaving
// it, and its name. The directory is held by the CD for the reads after
// it, or, when the name was a link, by own; at is where to read.
bool walk_source(PLAT_CD& cd, PLAT_STRING& folder, const PLAT_STRING& last, HELD_DIR& own,
                 OS_DIR& at, PLAT_STRING& base) {
  const PLAT_STRING below = folder.empty() ? last : folder + OS_SEPARATOR + last;
  OS_DIR found;
  bool linked = false;
  if (!walk_inside(held_dir(cd.root, cd.root_path), cd.root_path, below, found, base, &linked)) {
    return false;
  }
  if (linked) {
    own.take(found);
    at = held_dir(own.get().handle, own.get().path);
  } else {
    hold_folder(cd, found, folder);
    at = held_dir(cd.folders[1].dir, cd.folders[1].dir_path);
  }
  return true;
}

// The source's directory and name: the last component alone in a folder
// held from a read before, when it is the same folder and the name no link;
// otherwise walked.
bool find_source(PLAT_CD& cd, const char* source, HELD_DIR& own, OS_DIR& at, PLAT_STRING& base) {
  PLAT_STRING folder, last;
  if (!split_source(cd, source, folder, last)) return false;
  if (const PLAT_CD_FOLDER* held = held_folder(cd, folder)) {
    OS_ENTRY e;
    at = held_dir(held->dir, held->dir_path);
    base = last;
    if (dos_spelling_at(at, base, e) == OS_LOOKUP::UNKNOWN) return false;
    if (e.kind != OS_KIND::LINK) return true;
  }
  return walk_source(cd, folder, last, own, at, base);
}

bool read_source(PLAT_CD& cd, const char* source, void* buffer, size_t capacity, size_t& size,
                 PLAT_FILE_ID* id) {
  if (cd.image) {
    bool known = false;
    const bool again = cd_image_read_again(cd, source, buffer, capacity, size, id, known);
    if (known) return again;
    PLAT_STRING folder, last;
    if (!split_source(cd, source, folder, last) ||
        !cd_image_read(cd, folder, last, buffer, capacity, size, id)) {
      return false;
    }
    cd_image_remember(cd, source);
    return true;
  }
  HELD_DIR own;
  OS_DIR at;
  PLAT_STRING base;
  if (!find_source(cd, source, own, at, base)) return false;
  HELD_FILE in;
  OS_ENTRY e;
  if (!os_open_read(at, base, in.get(), e) || e.kind != OS_KIND::REGULAR ||
      !cd_file_size(e.size, capacity)) {
    return false;
  }
  const size_t expected = static_cast<size_t>(e.size);
  size = read_up_to(in.get(), buffer, expected);
  if (size != expected) return false;
  if (id) *id = e.id;
  return true;
}

// The copy is a save over the palette at target, so a failure leaves it as
// it was. A file is not copied onto itself, as the command interpreter
// refuses it: a "CD" whose folder is the game's own would have the restore
// keep the palettes as they are now as their originals.
bool copy_source(PLAT_CD& cd, const char* source, const PLAT_PLACE& target, void* buffer,
                 size_t capacity, size_t& size) {
  PLAT_FILE_ID from;
  if (!read_source(cd, source, buffer, capacity, size, &from)) return false;
  PLAT_SAVE save;
  if (plat_place_save(target, save) != PLAT_SAVE_RESULT::OPEN) return false;
  if (save.replaced == from || !plat_save_write(save, buffer, size)) {
    plat_save_discard(save);
    return false;
  }
  return plat_save_commit(save);
}

}  // namespace

// An image that cannot be read leaves what it is and why, for the run to
// say.
bool plat_cd_open(char letter, PLAT_CD& cd) {
  plat_cd_close(cd);
  if (guarded(false, [&] { return open_cd(letter, cd); })) return true;
  const bool image = cd.image;
  const PLAT_IMAGE fault = cd.fault == PLAT_IMAGE::NONE ? PLAT_IMAGE::UNREADABLE : cd.fault;
  PLAT_STRING path, binary;
  path.swap(cd.image_path);
  binary.swap(cd.binary);
  plat_cd_close(cd);
  if (image) {
    cd.image = true;
    cd.fault = fault;
    cd.image_path.swap(path);
    cd.binary.swap(binary);
  }
  return false;
}

void plat_cd_close(PLAT_CD& cd) {
  OS_DIR root = held_dir(std::exchange(cd.root, -1), PLAT_STRING());
  os_close_dir(root);
  for (PLAT_CD_FOLDER& folder : cd.folders) close_folder(folder);
  cd_image_close(cd);
  cd.drive = -1;
  cd.root_path.clear();
}

bool plat_cd_read(PLAT_CD& cd, const char* source, void* buffer, size_t capacity, size_t& size,
                  PLAT_FILE_ID* id) {
  size = 0;
  if ((cd.root != -1 || cd.disc) &&
      guarded(false, [&] { return read_source(cd, source, buffer, capacity, size, id); })) {
    return true;
  }
  size = 0;
  return false;
}

bool plat_cd_copy(PLAT_CD& cd, const char* source, const PLAT_PLACE& target, void* buffer,
                  size_t capacity, size_t& size) {
  size = 0;
  if ((cd.root != -1 || cd.disc) && target.dir != -1 && guarded(false, [&] {
        return copy_source(cd, source, target, buffer, capacity, size);
      })) {
    return true;
  }
  size = 0;
  return false;
}
