// POSIX implementation of the file layer of platform.h: DOS names on a
// case-sensitive file system, drive letters, the current directory and
// drive, and the find-first/find-next stand-in.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "platform.h"

namespace {

bool is_sep(char c) { return c == '\\' || c == '/'; }

// Only ASCII letters fold ('A', 65, becomes 97); every other byte passes unchanged, so the bytes
// of a UTF-8 letter match only themselves, whatever the locale.
char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

bool ascii_iequal(const char* a, const char* b) {
  for (; *a && *b; ++a, ++b) {
    if (ascii_lower(*a) != ascii_lower(*b)) return false;
  }
  // The loop stops as soon as either string ends, so this holds only when both ended: "ab" against
  // "abc" compares the closing zero with 'c'.
  return *a == *b;
}

bool is_drive_prefix(const char* name) {
  char c = ascii_lower(name[0]);
  return c >= 'a' && c <= 'z' && name[1] == ':';
}

// The directory a drive letter stands for; false for a drive that does not
// exist here (no variable, or an empty one).
bool drive_dir(char letter, std::string& dir) {
  char var[] = "DOSDRIVE_X";
  // Index 9 is the X: for 'c' or 'C' the variable asked for is DOSDRIVE_C.
  var[9] = static_cast<char>(ascii_lower(letter) - 32);
  const char* value = getenv(var);
  if (!value || !*value) return false;
  dir = value;
  return true;
}

std::string join(const std::string& dir, const std::string& comp) {
  // No separator goes before the first component, or a relative path would turn into one from the
  // root.
  if (dir.empty()) return comp;
  if (dir.back() == '/') return dir + comp;
  return dir + "/" + comp;
}

bool entry_exists(const std::string& path) {
  struct stat st;
  // lstat, so that a link whose target is gone still counts as an entry.
  return lstat(path.c_str(), &st) == 0;
}

// The on-disk spelling of comp in dir: the exact one when it exists, else
// the first other-case match in byte order, else nothing.
bool find_component(const std::string& dir, const std::string& comp, std::string& found) {
  if (entry_exists(join(dir, comp))) {
    found = comp;
    return true;
  }
  DIR* d = opendir(dir.empty() ? "." : dir.c_str());
  if (!d) return false;
  bool any = false;
  while (dirent* e = readdir(d)) {
    // readdir gives entries in no fixed order; keeping the smallest makes the choice repeatable,
    // README before Readme.
    if (ascii_iequal(e->d_name, comp.c_str()) && (!any || found.compare(e->d_name) > 0)) {
      found = e->d_name;
      any = true;
    }
  }
  closedir(d);
  return any;
}

}  // namespace

// Walks the name component by component, swapping each for its on-disk spelling. With
// DOSDRIVE_C=/srv/c and a directory Docs there, "C:\DOCS\new.txt" becomes "/srv/c/Docs/new.txt"
// even if new.txt does not exist, so names of files still to be made resolve too. Only an unknown
// drive fails. "C:x" and "C:\x" give the same path, and an empty name gives an empty one.
bool plat_resolve_path(const char* name, std::string& path) {
  path.clear();
  if (is_drive_prefix(name)) {
    if (!drive_dir(name[0], path)) return false;
    name += 2;
  } else if (is_sep(*name)) {
    path = "/";
  }
  bool looking = true;  // once a component is missing, the rest keep their spelling
  const char* p = name;
  while (*p) {
    while (is_sep(*p)) ++p;
    const char* start = p;
    while (*p && !is_sep(*p)) ++p;
    if (p == start) break;
    std::string comp(start, p);
    std::string found;
    if (looking && comp != "." && comp != "..") {
      if (find_component(path, comp, found)) {
        comp = found;
      } else {
        looking = false;
      }
    }
    path = join(path, comp);
  }
  size_t len = strlen(name);
  // A closing separator is kept, since plat_findfirst passes its directory part with one; a path
  // that already ends in '/' gets no second.
  if (len > 0 && is_sep(name[len - 1]) && !path.empty() && path.back() != '/') path += '/';
  return true;
}

FILE* plat_fopen(const char* name, const char* mode) {
  std::string path;
  if (!plat_resolve_path(name, path)) {
    errno = ENOENT;
    return nullptr;
  }
  char plain[16];
  size_t n = 0;
  for (const char* m = mode; *m && n + 1 < sizeof plain; ++m) {
    // 't' is a DOS mode letter that POSIX fopen does not define, so it is dropped.
    if (*m != 't') plain[n++] = *m;
  }
  plain[n] = '\0';
  FILE* f = fopen(path.c_str(), plain);
  if (!f) return nullptr;
  struct stat st;
  // POSIX lets a directory be opened for reading and fails only at the first read; it is refused
  // here instead. errno is set after fclose, which may change it.
  if (fstat(fileno(f), &st) == 0 && S_ISDIR(st.st_mode)) {
    fclose(f);
    errno = EISDIR;
    return nullptr;
  }
  return f;
}

bool plat_chdir(const char* name) {
  std::string path;
  if (!plat_resolve_path(name, path) || path.empty()) return false;
  return chdir(path.c_str()) == 0;
}

// ---- Current directory and drive ---------------------------------------------

static int16_t current_drive = 2;

// A handle stored here belongs to saved until plat_cwd_release closes it; plat_cwd_restore leaves
// it open, so one save can be restored more than once.
bool plat_cwd_save(PLAT_CWD* saved) {
#ifdef O_PATH
  // O_PATH needs no read permission on the directory itself.
  const int flags = O_PATH | O_DIRECTORY | O_CLOEXEC;
#else
  const int flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
#endif
  saved->drive = current_drive;
  saved->path.clear();
  saved->handle = open(".", flags);
  if (saved->handle >= 0) return true;
  // No handle (an unreadable directory where O_PATH is missing): the full
  // path still names it.
  char* cwd = getcwd(nullptr, 0);
  if (!cwd) return false;
  saved->path = cwd;
  free(cwd);
  return true;
}

bool plat_cwd_restore(const PLAT_CWD* saved) {
  // The drive is put back even when the change of directory below fails.
  current_drive = saved->drive;
  if (saved->handle >= 0) return fchdir(saved->handle) == 0;
  return !saved->path.empty() && chdir(saved->path.c_str()) == 0;
}

void plat_cwd_release(PLAT_CWD* saved) {
  if (saved->handle >= 0) close(saved->handle);
  saved->handle = -1;
  saved->path.clear();
}

int16_t plat_getdisk() { return current_drive; }

// Drives count from 0 for A, so 2 is C. The new drive is recorded only once chdir has succeeded,
// so a failure leaves both drive and directory as they were.
bool plat_setdisk(int16_t drive) {
  if (drive < 0 || drive > 25) return false;
  std::string dir;
  if (!drive_dir(static_cast<char>('A' + drive), dir) || chdir(dir.c_str()) != 0) return false;
  current_drive = drive;
  return true;
}

// ---- Wildcards and directory search -------------------------------------------

namespace {

// Plain glob with one-star backtracking: linear in practice, never
// exponential.
bool glob_match(const char* p, const char* n) {
  const char* star = nullptr;
  const char* resume = nullptr;
  while (*n) {
    if (*p == '*') {
      star = p++;
      resume = n;
    } else if (*p && (*p == '?' || ascii_lower(*p) == ascii_lower(*n))) {
      ++p;
      ++n;
    } else if (star) {
      // On a mismatch the latest star takes one more character and matching restarts after it.
      // "*ab" on "aab" fails at the second 'a', resumes there and then matches "ab".
      p = star + 1;
      n = ++resume;
    } else {
      return false;
    }
  }
  while (*p == '*') ++p;
  return *p == '\0';
}

// Owned by the block's handle from plat_findfirst until plat_findclose, which next_entry also
// calls when the listing runs out.
struct FIND_STATE {
  DIR* dir;
  std::string base;  // the listed directory, as a prefix for lstat
  std::string wild;
  uint8_t set;
  int stage;  // 0: ".", 1: "..", 2: the listing
};

uint8_t derive_attrib(const char* name, const struct stat& st) {
  uint8_t a = 0;
  if (S_ISDIR(st.st_mode)) a |= PLAT_FA_DIREC;
  if (name[0] == '.' && strcmp(name, ".") != 0 && strcmp(name, "..") != 0) a |= PLAT_FA_HIDDEN;
  // Only the owner's write bit counts, whoever runs the program.
  if (!(st.st_mode & S_IWUSR)) a |= PLAT_FA_RDONLY;
  return a;
}

void pack_time(time_t t, PLAT_FFBLK* block) {
  struct tm tm;
  block->time = 0;
  block->date = 0;
  if (!localtime_r(&t, &tm) || tm.tm_year < 80) return;
  // Seconds are stored halved to fit five bits: 23:59:58 packs as 23, 59 and 29, giving 49021.
  // Years count from 1980, and an earlier date leaves both fields 0.
  block->time = static_cast<uint16_t>((tm.tm_hour << 11) | (tm.tm_min << 5) | (tm.tm_sec / 2));
  block->date =
      static_cast<uint16_t>(((tm.tm_year - 80) << 9) | ((tm.tm_mon + 1) << 5) | tm.tm_mday);
}

// Whether the entry is one the search returns, and if so fills the record.
bool take_entry(FIND_STATE* s, const char* name, PLAT_FFBLK* block) {
  // Such a name could not be handed back: plat_resolve_path would read its backslash as a
  // separator or its start as a drive.
  if (strchr(name, '\\') || is_drive_prefix(name)) return false;
  if (strlen(name) >= sizeof block->name || !plat_wildmatch(s->wild.c_str(), name)) return false;
  std::string path = s->base + name;
  struct stat st;
  if (lstat(path.c_str(), &st) != 0) return false;
  uint8_t attrib = derive_attrib(name, st);
  // Hidden and directory bits must each be asked for, so a directory ".git" needs both in set.
  // Read-only never excludes an entry.
  if ((attrib & ~(PLAT_FA_RDONLY | PLAT_FA_ARCH)) & ~s->set) return false;
  struct stat target;
  // lstat reports the link itself, without the directory bit, so a link to a directory is checked
  // apart. A dangling link passes as a plain entry.
  if (S_ISLNK(st.st_mode) && stat(path.c_str(), &target) == 0 && S_ISDIR(target.st_mode) &&
      !(s->set & PLAT_FA_DIREC)) {
    return false;
  }
  strcpy(block->name, name);
  block->attrib = attrib;
  pack_time(st.st_mtime, block);
  bool sized = S_ISREG(st.st_mode);
  // A regular file over 2147483647 bytes reports that figure; directories, links and devices
  // report 0.
  block->size = !sized ? 0 : st.st_size > INT32_MAX ? INT32_MAX : static_cast<int32_t>(st.st_size);
  return true;
}

int16_t next_entry(PLAT_FFBLK* block) {
  FIND_STATE* s = static_cast<FIND_STATE*>(block->handle);
  while (s->stage < 2) {
    // The stage advances before the entry is tried, so the next call goes on after it whether or
    // not it was taken.
    const char* dot = s->stage++ == 0 ? "." : "..";
    if (take_entry(s, dot, block)) return 0;
  }
  while (dirent* e = readdir(s->dir)) {
    if (strcmp(e->d_name, ".") == 0 || strcmp(e->d_name, "..") == 0) continue;
    if (take_entry(s, e->d_name, block)) return 0;
  }
  plat_findclose(block);
  return ENOENT;
}

}  // namespace

bool plat_wildmatch(const char* pattern, const char* name) {
  if (glob_match(pattern, name)) return true;
  size_t len = strlen(pattern);
  // As in DOS, a closing ".*" also matches a name without a dot: "*.*" is retried as "*" and finds
  // "Makefile".
  if (len < 2 || pattern[len - 2] != '.' || pattern[len - 1] != '*' || strchr(name, '.')) {
    return false;
  }
  std::string stem(pattern, len - 2);
  return glob_match(stem.c_str(), name);
}

int16_t plat_findfirst(const char* pattern, PLAT_FFBLK* block, uint8_t attrib) {
  block->handle = nullptr;
  const char* last = nullptr;
  for (const char* p = pattern; *p; ++p) {
    if (is_sep(*p)) last = p;
  }
  std::string dir_part;
  const char* wild = pattern;
  if (last) {
    // The separator stays with the directory part, so "\*.txt" searches "/" and not the current
    // directory.
    dir_part.assign(pattern, last + 1);
    wild = last + 1;
  } else if (is_drive_prefix(pattern)) {
    dir_part.assign(pattern, 2);
    wild = pattern + 2;
  }
  std::string dir;
  if (!dir_part.empty() && !plat_resolve_path(dir_part.c_str(), dir)) return ENODEV;
  DIR* d = opendir(dir.empty() ? "." : dir.c_str());
  if (!d) return static_cast<int16_t>(errno ? errno : ENOENT);
  // take_entry appends names directly to this prefix; an empty one stays empty and means the
  // current directory.
  if (!dir.empty() && dir.back() != '/') dir += '/';
  block->handle = new FIND_STATE{d, dir, wild, attrib, 0};
  return next_entry(block);
}

int16_t plat_findnext(PLAT_FFBLK* block) {
  if (!block->handle) return ENOENT;
  return next_entry(block);
}

void plat_findclose(PLAT_FFBLK* block) {
  FIND_STATE* s = static_cast<FIND_STATE*>(block->handle);
  if (!s) return;
  closedir(s->dir);
  delete s;
  block->handle = nullptr;
}
