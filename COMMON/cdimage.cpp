// A disc image as the CD's place: its file held open for the whole run,
// its volume decoded once, and the two folders read from last kept listed,
// as the folder CD keeps two folders open.
#include "cdimage.h"

#include <iterator>
#include <new>
#include <utility>

#include "discimage.h"
#include "dospath.h"
#include "os.h"
#include "place.h"
#include "sysname.h"
#include "walk.h"

struct CD_DISC {
  HELD_FILE file;
  PLAT_FILE_ID id;
  DISC_VOLUME volume;
  struct HELD_LISTING {
    bool held = false;
    PLAT_STRING folder;
    DISC_LISTING listing;
  } folders[2];
  // The files found last, by the DOS name they were read by.
  struct FOUND {
    PLAT_STRING source;
    DISC_ENTRY entry;
  } found[16];
  size_t found_next = 0;
  DISC_ENTRY last_found;
};

namespace {

// The whole of size bytes at offset, or false.
bool read_at(void* context, uint64_t offset, void* bytes, size_t size) {
  const CD_DISC& disc = *static_cast<const CD_DISC*>(context);
  char* out = static_cast<char*>(bytes);
  while (size > 0) {
    size_t done = 0;
    if (!os_read_at(disc.file.get(), offset, out, size, done) || done == 0) return false;
    out += done;
    offset += done;
    size -= done;
  }
  return true;
}

PLAT_IMAGE fault_of(DISC_FAULT fault) {
  switch (fault) {
    case DISC_FAULT::NONE:
      return PLAT_IMAGE::NONE;
    case DISC_FAULT::NOT_IMAGE:
      return PLAT_IMAGE::NOT_IMAGE;
    case DISC_FAULT::CUT_SHORT:
      return PLAT_IMAGE::CUT_SHORT;
    case DISC_FAULT::PAST_END:
      return PLAT_IMAGE::PAST_END;
    case DISC_FAULT::LOOP:
      return PLAT_IMAGE::LOOP;
    case DISC_FAULT::DAMAGED:
      return PLAT_IMAGE::DAMAGED;
    default:
      return PLAT_IMAGE::UNREADABLE;
  }
}

// The file base in dir, opened as a palette is read: a regular file, never
// through a link (the walk to dir followed only this user's or root's).
PLAT_IMAGE open_plain(HELD_DIR& dir, const PLAT_STRING& base, CD_DISC& disc, uint64_t& size) {
  OS_ENTRY e;
  disc.file.reset();
  if (!os_open_read(dir.get(), base, disc.file.get(), e)) return PLAT_IMAGE::UNREADABLE;
  if (e.kind != OS_KIND::REGULAR) {
    disc.file.reset();
    return PLAT_IMAGE::NOT_PLAIN;
  }
  disc.id = e.id;
  size = e.size;
  return PLAT_IMAGE::NONE;
}

// A cue sheet's file: as the sheet writes it, from the sheet's folder unless
// rooted, each name found by the spelling rule.
bool open_binary(HELD_DIR& sheet_dir, PLAT_STRING name, CD_DISC& disc, uint64_t& size) {
  os_from_ansi(name);
  for (char& c : name) {
    if (dos_is_sep(c)) c = OS_SEPARATOR;
  }
  OS_DIR dir;
  PLAT_STRING base;
  const bool rooted = sys_root_length(name) > 0;
  if (rooted ? !walk_path(name, dir, base) : !walk_step(sheet_dir.get(), name, false, dir, base)) {
    return false;
  }
  if (dir.handle == -1 && !rooted) return open_plain(sheet_dir, base, disc, size) == PLAT_IMAGE::NONE;
  HELD_DIR held;
  held.take(dir);
  return open_plain(held, base, disc, size) == PLAT_IMAGE::NONE;
}

// The image is a CD's when its sector 16 holds the volume descriptor in one
// of the layouts; else a small text may be a cue sheet naming one.
PLAT_IMAGE judge(HELD_DIR& dir, CD_DISC& disc, uint64_t size, PLAT_CD& cd) {
  DISC_FILE file{read_at, &disc, size};
  DISC_TRACK track;
  if (disc_tell_layout(file, track)) return fault_of(disc_open(file, track, disc.volume));
  if (size > CUE_LIMIT) return PLAT_IMAGE::NOT_IMAGE;
  PLAT_STRING text(static_cast<size_t>(size), '\0');
  if (size > 0 && !read_at(&disc, 0, text.data(), text.size())) return PLAT_IMAGE::UNREADABLE;
  CUE_DATA data;
  const CUE_READ sheet = cue_read(text.data(), text.size(), data);
  if (sheet == CUE_READ::NOT_SHEET) return PLAT_IMAGE::NOT_IMAGE;
  if (sheet == CUE_READ::NO_DATA_TRACK) return PLAT_IMAGE::NO_DATA_TRACK;
  cd.binary = data.file;
  uint64_t binary_size = 0;
  if (!open_binary(dir, data.file, disc, binary_size)) return PLAT_IMAGE::NO_BINARY;
  file.size = binary_size;
  return fault_of(disc_open(file, data.track, disc.volume));
}

// Names on the image are found without regard to case, so "ARENA2" and
// "arena2" are one folder.
bool same_folder(const PLAT_STRING& a, const PLAT_STRING& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (dos_lower(a[i]) != dos_lower(b[i])) return false;
  }
  return true;
}

// The folder's listing: one held from a read before, else walked to from
// the root and held in place of the one read from longer ago.
DISC_LISTING* listed_folder(PLAT_CD& cd, const PLAT_STRING& folder, bool& missing) {
  CD_DISC& disc = *cd.disc;
  missing = false;
  for (auto& held : disc.folders) {
    if (held.held && same_folder(held.folder, folder)) return &held.listing;
  }
  std::swap(disc.folders[0], disc.folders[1]);
  auto& held = disc.folders[1];
  held.held = false;
  const DISC_FAULT fault = disc_walk(disc.volume, folder, held.listing, missing);
  if (fault != DISC_FAULT::NONE) {
    cd.fault = fault_of(fault);
    return nullptr;
  }
  if (missing) return nullptr;
  held.folder = folder;
  held.held = true;
  return &held.listing;
}

}  // namespace

bool cd_image_open(const PLAT_STRING& path, PLAT_CD& cd) {
  cd.image = true;
  cd.image_path = path;
  void* block = plat_alloc(sizeof(CD_DISC));
  if (!block) throw std::bad_alloc();
  cd.disc = new (block) CD_DISC;
  OS_DIR dir;
  PLAT_STRING base;
  uint64_t size = 0;
  if (!walk_path(path, dir, base)) {
    cd.fault = PLAT_IMAGE::UNREADABLE;
    return false;
  }
  HELD_DIR held;
  held.take(dir);
  cd.fault = open_plain(held, base, *cd.disc, size);
  if (cd.fault == PLAT_IMAGE::NONE) cd.fault = judge(held, *cd.disc, size, cd);
  return cd.fault == PLAT_IMAGE::NONE;
}

void cd_image_close(PLAT_CD& cd) {
  if (cd.disc) {
    cd.disc->~CD_DISC();
    ::operator delete[](static_cast<void*>(std::exchange(cd.disc, nullptr)));
  }
  cd.image = false;
  cd.image_path.clear();
  cd.binary.clear();
  cd.fault = PLAT_IMAGE::NONE;
}

namespace {

bool read_entry(PLAT_CD& cd, const DISC_ENTRY& e, void* buffer, size_t capacity, size_t& size,
                PLAT_FILE_ID* id) {
  DISC_FAULT fault = disc_placed(cd.disc->volume, e);
  if (fault == DISC_FAULT::NONE && (!e.plain || !cd_file_size(e.size, capacity))) return false;
  if (fault == DISC_FAULT::NONE) fault = disc_read(cd.disc->volume, e, buffer);
  if (fault != DISC_FAULT::NONE) {
    cd.fault = fault_of(fault);
    return false;
  }
  size = e.size;
  if (id) *id = cd.disc->id;
  return true;
}

}  // namespace

bool cd_image_read(PLAT_CD& cd, const PLAT_STRING& folder, const PLAT_STRING& last, void* buffer,
                   size_t capacity, size_t& size, PLAT_FILE_ID* id) {
  if (!cd.disc || cd.fault != PLAT_IMAGE::NONE) return false;
  bool missing = false;
  DISC_LISTING* listing = listed_folder(cd, folder, missing);
  DISC_ENTRY& e = cd.disc->last_found;
  if (!listing || !disc_find(*listing, last.data(), last.size(), e) || e.directory) return false;
  return read_entry(cd, e, buffer, capacity, size, id);
}

bool cd_image_read_again(PLAT_CD& cd, const char* source, void* buffer, size_t capacity,
                         size_t& size, PLAT_FILE_ID* id, bool& known) {
  known = false;
  if (!cd.disc || cd.fault != PLAT_IMAGE::NONE) return false;
  for (const CD_DISC::FOUND& f : cd.disc->found) {
    if (!f.source.empty() && f.source == source) {
      known = true;
      return read_entry(cd, f.entry, buffer, capacity, size, id);
    }
  }
  return false;
}

void cd_image_remember(PLAT_CD& cd, const char* source) {
  if (!cd.disc) return;
  CD_DISC::FOUND& f = cd.disc->found[cd.disc->found_next++ % std::size(cd.disc->found)];
  f.source = source;
  f.entry = cd.disc->last_found;
}
