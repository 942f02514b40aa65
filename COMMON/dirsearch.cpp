// find-first/find-next, the same on every system: the pattern's last
// component is matched with plat_wildmatch against a listing of the
// directory the rest resolves to, as a DOS name. Each entry's attributes,
// kind, time and size come from the system (os.h); which entries a set
// returns, and in what order, is decided here.
#include <cstring>
#include <new>

#include "dosname.h"
#include "guarded.h"

namespace {

struct FIND_STATE {
  void* listing = nullptr;
  PLAT_STRING wild;
  uint8_t set = 0;
  bool timed = true;  // whether the records found need their times
  int stage = 0;  // 0: ".", 1: "..", 2: the listing
};

// The time as DOS packs it; 0 and 0 for a time before 1980 or none.
void pack_time(const OS_LOCAL_TIME& t, PLAT_FFBLK* block) {
  block->time = 0;
  block->date = 0;
  if (t.year < 1980 || t.year > 2107) return;
  block->time = static_cast<uint16_t>((t.hour << 11) | (t.minute << 5) | (t.second / 2));
  block->date = static_cast<uint16_t>(((t.year - 1980) << 9) | (t.month << 5) | t.day);
}

// Whether the set returns an entry: its attributes, read-only and archive
// aside, lie within the set, and a link to a directory only to a set that
// asks for directories.
bool in_set(const OS_FOUND& entry, uint8_t set) {
  if ((entry.attrib & ~(PLAT_FA_RDONLY | PLAT_FA_ARCH)) & ~set) return false;
  return !entry.linked_dir || (set & PLAT_FA_DIREC);
}

void fill(const char* name, const OS_FOUND& entry, PLAT_FFBLK* block) {
  strcpy(block->name, name);
  block->attrib = entry.attrib;
  pack_time(entry.written, block);
  block->size = entry.size > INT32_MAX ? INT32_MAX : static_cast<int32_t>(entry.size);
}

// A name a DOS path can name, that fits the record and matches.
bool wanted(const FIND_STATE* s, const char* name, const PLAT_FFBLK* block) {
  if (strchr(name, '\\') || dos_is_drive_prefix(name)) return false;
  return strlen(name) < sizeof block->name && plat_wildmatch(s->wild.c_str(), name);
}

// "." and ".." as a FAT directory's own entries: the directory bit alone,
// and the listed directory's time.
bool take_dot(FIND_STATE* s, const char* dot, PLAT_FFBLK* block) {
  if (!wanted(s, dot, block)) return false;
  OS_FOUND entry;
  entry.attrib = PLAT_FA_DIREC;
  if (s->timed) entry.written = os_list_time(s->listing);
  if (!in_set(entry, s->set)) return false;
  fill(dot, entry, block);
  return true;
}

int16_t next_entry(PLAT_FFBLK* block) {
  FIND_STATE* s = static_cast<FIND_STATE*>(block->handle);
  while (s->stage < 2) {
    if (take_dot(s, s->stage++ == 0 ? "." : "..", block)) return 0;
  }
  while (const char* name = os_list_next(s->listing)) {
    if (strcmp(name, ".") == 0 || strcmp(name, "..") == 0 || !wanted(s, name, block)) continue;
    OS_FOUND entry;
    if (os_list_entry(s->listing, name, entry, s->timed) && in_set(entry, s->set)) {
      fill(name, entry, block);
      return 0;
    }
  }
  plat_findclose(block);
  return ENOENT;
}

int16_t find_first(const char* pattern, PLAT_FFBLK* block, uint8_t attrib, bool timed) {
  const char* wild = pattern;
  for (const char* p = pattern; *p; ++p) {
    if (dos_is_sep(*p)) wild = p + 1;
  }
  if (wild == pattern && dos_is_drive_prefix(pattern)) wild = pattern + 2;
  const PLAT_STRING dir_part(pattern, wild);
  DOS_NAME dir;
  if (!dos_resolve(dir_part.c_str(), dir)) return ENODEV;
  void* memory = plat_alloc(sizeof(FIND_STATE));
  if (!memory) return ENOMEM;
  FIND_STATE* s = new (memory) FIND_STATE;
  block->handle = s;
  s->wild = wild;
  s->set = attrib;
  s->timed = timed;
  s->stage = dir.at_drive_root() ? 2 : 0;  // a drive's root has neither
  const int error = os_list_open(dir.path, &s->listing);
  if (error != 0) {
    plat_findclose(block);
    return static_cast<int16_t>(error);
  }
  return next_entry(block);
}

int16_t first_entry(const char* pattern, PLAT_FFBLK* block, uint8_t attrib, bool timed) {
  block->handle = nullptr;
  const int16_t result =
      guarded<int16_t>(ENOMEM, [&] { return find_first(pattern, block, attrib, timed); });
  if (result == ENOMEM) plat_findclose(block);
  return result;
}

}  // namespace

int16_t plat_findfirst(const char* pattern, PLAT_FFBLK* block, uint8_t attrib) {
  return first_entry(pattern, block, attrib, true);
}

int16_t plat_find_any(const char* pattern, uint8_t attrib) {
  PLAT_FFBLK block;
  const int16_t result = first_entry(pattern, &block, attrib, false);
  plat_findclose(&block);
  return result;
}

int16_t plat_findnext(PLAT_FFBLK* block) {
  if (!block->handle) return ENOENT;
  const int16_t result = guarded<int16_t>(ENOMEM, [&] { return next_entry(block); });
  if (result == ENOMEM) plat_findclose(block);
  return result;
}

// Releases the listing; safe on a record whose search failed or ran out.
void plat_findclose(PLAT_FFBLK* block) {
  FIND_STATE* s = static_cast<FIND_STATE*>(block->handle);
  if (!s) return;
  block->handle = nullptr;
  if (s->listing) os_list_close(s->listing);
  s->~FIND_STATE();
  ::operator delete[](static_cast<void*>(s));
}
