// The platform layer: what DOS gave the library (clock, heaps, system error
// list, screen reset, drive letters, a case-insensitive file system,
// find-first/find-next, getch, the command interpreter), as plain functions.
// platform_posix.cpp implements them for POSIX systems; nothing else in the
// library or the tool includes an operating-system header.
#ifndef PLATFORM_H
#define PLATFORM_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

// ---- System calls ------------------------------------------------------------
// Every allocation of the library's blocks and every file-system call of this
// layer goes through one table, so that a test can put a failing call in the
// place of any of them. The defaults are the system's own calls, one each.

struct stat;
struct dirent;

struct PLAT_CALLS {
  // Blocks that are released with delete[]: ::operator new[] without throwing.
  void* (*alloc)(size_t size);
  int (*open)(const char* path, int flags, unsigned mode);
  int (*close)(int fd);
  ptrdiff_t (*read)(int fd, void* buffer, size_t size);
  ptrdiff_t (*write)(int fd, const void* buffer, size_t size);
  int64_t (*lseek)(int fd, int64_t offset, int whence);
  int (*fsync)(int fd);
  int (*fstat)(int fd, struct stat* st);
  int (*stat)(const char* path, struct stat* st);
  int (*lstat)(const char* path, struct stat* st);
  int (*fchmod)(int fd, unsigned mode);
  int (*fchown)(int fd, unsigned owner, unsigned group);
  int (*mkstemp)(char* pattern);
  int (*rename)(const char* from, const char* to);
  int (*unlink)(const char* path);
  void* (*opendir)(const char* path);  // a DIR*
  struct dirent* (*readdir)(void* dir);
  int (*closedir)(void* dir);
  int (*chdir)(const char* path);
  int (*fchdir)(int fd);
  char* (*getcwd)(char* buffer, size_t size);
  char* (*realpath)(const char* path, char* resolved);
  // A stream over an open descriptor (it owns it from then on) whose reads,
  // writes, seeks and close go through this table; null, the descriptor
  // left open, when no stream can be had.
  FILE* (*fdopen)(int fd, const char* mode);
};

extern PLAT_CALLS plat_calls;

// ---- Clock -----------------------------------------------------------------

struct PLAT_TIME {
  int16_t hour, minute, second, hundredth;
};
struct PLAT_DATE {
  int16_t day, month, year;  // month 1 to 12, year in full
};

// Local time of day; hundredths are the whole hundredths of the current
// second of the system's real-time clock.
void plat_gettime(PLAT_TIME* time);
void plat_getdate(PLAT_DATE* date);

// ---- Heap figures ----------------------------------------------------------
// There is one heap here, the C allocator's, and no far heap. Its figures
// stand in for both: what a near-heap walk summed, and what farcoreleft gave.

// Stands in for the near heap's check (heapcheck): 2 (sound) when the
// allocator reports its figures, else 1 (empty, no figures).
int16_t plat_heap_check();
// Stands in for the sum of a near-heap walk: bytes in use in the C
// allocator (glibc's mallinfo2: small blocks plus mmapped blocks).
uint64_t plat_heap_used();
// Stands in for farcoreleft: bytes the C allocator holds free for new
// blocks, so that used plus free is all the allocator has taken.
uint64_t plat_mem_free();
// Stands in for farheapcheck: nothing allocates from a far heap, which is
// therefore always empty (1).
int16_t plat_far_heap_check();

// ---- System errors ---------------------------------------------------------

// Stands in for sys_nerr: one above the highest errno value the C library's
// strerror has a message for (134 on Linux, ELAST + 1 where ELAST exists).
int plat_sys_nerr();

// ---- Console ---------------------------------------------------------------

// The critical stop's screen reset: when a terminal is attached, resets its
// attributes and clears it through /dev/tty; never writes into a redirected
// standard output.
void plat_screen_reset();

// ---- Paths, files and directory search (file layer) -------------------------

// Turns a DOS name into a path of this system: "\\" and "/" both separate,
// a leading "X:" is the directory named by DOSDRIVE_X, and each component is
// looked up without regard to case (an exact-case entry wins; among several
// other-case matches the one first in byte order); a component that does not
// exist keeps its spelling. A leading separator is this system's root, not a
// drive's. False for a drive without a mapping (nothing on it exists), and
// when a directory on the way cannot be listed and the name is not there in
// the case given (it might be there in another).
bool plat_resolve_path(const char* name, std::string& path);

// fopen on the resolved name; "t" in a mode means text, which is binary
// here, and is dropped. Null when the name does not resolve or does not
// open; also for a directory, which DOS never opened as a file, and for a
// named pipe, which would wait for a peer.
FILE* plat_fopen(const char* name, const char* mode);

// chdir on the resolved name. It leaves the current drive (below) as it is,
// as DOS's chdir did.
bool plat_chdir(const char* name);

// The current directory held as the directory itself (an open handle, or its
// full path where no handle can be had), so that a directory whose path has
// any length can be made current again; the current drive is kept with it.
struct PLAT_CWD {
  int handle;
  std::string path;
  int16_t drive;
};
bool plat_cwd_save(PLAT_CWD* saved);
bool plat_cwd_restore(const PLAT_CWD* saved);
void plat_cwd_release(PLAT_CWD* saved);

// Current drive, numbered from 0 = A. Stands in for getdisk/setdisk: the
// drive is a number this layer keeps; before any change it is 2 (C:), which
// stands for the directory the program started in. Setting a drive makes the
// directory of its DOSDRIVE_ mapping current; a drive without a mapping (or
// whose directory cannot be entered) is not ready: false, nothing changes.
int16_t plat_getdisk();
bool plat_setdisk(int16_t drive);

// DOS attribute bits, derived from lstat: a directory is 0x10; a name that
// begins with "." (other than "." and "..") is hidden; an entry its owner may
// not write is read-only; system and archive are never set. A symbolic link
// is never a directory here, so no search walks through one.
const uint8_t PLAT_FA_RDONLY = 0x01;
const uint8_t PLAT_FA_HIDDEN = 0x02;
const uint8_t PLAT_FA_SYSTEM = 0x04;
const uint8_t PLAT_FA_DIREC = 0x10;
const uint8_t PLAT_FA_ARCH = 0x20;

// DOS wildcard match without regard to case: "*" any run of characters, "?"
// exactly one; a pattern ending in ".*" also matches the name without an
// extension, so "*.*" matches every name, with or without a dot.
bool plat_wildmatch(const char* pattern, const char* name);

// One entry found by the find-first/find-next stand-in (ffblk). The name is
// the entry's own (up to 255 bytes here, not DOS's 12); time and date are the
// modification time packed as DOS packs them; the size is capped at the
// largest 32-bit value. handle is the open listing, owned by the record.
struct PLAT_FFBLK {
  char name[256];
  uint8_t attrib;
  uint16_t time;
  uint16_t date;
  int32_t size;
  void* handle;
};

// findfirst/findnext over the directory listing: the pattern's last
// component is matched with plat_wildmatch, the rest is resolved as a path.
// An entry is returned when its attributes, read-only aside, lie within the
// set: set 0 gives ordinary files, 0x10 adds directories that are not hidden.
// A link to a directory is not an ordinary file: only a set with 0x10 returns
// it, and with attributes that never make it a plain directory. "." and ".."
// come first, as DOS returns them. Names that a DOS path cannot name (holding
// a backslash, or beginning like a drive, "X:") are left out. 0 when an
// entry was found, else a positive error number (ENOENT when none matches).
int16_t plat_findfirst(const char* pattern, PLAT_FFBLK* block, uint8_t attrib);
int16_t plat_findnext(PLAT_FFBLK* block);
// Releases the listing; safe on a record whose search failed or ran out.
void plat_findclose(PLAT_FFBLK* block);

// end of file-layer section

// ---- Keys, command interpreter, saving over a file (tool) -------------------

// Stands in for getch: one key, without echo. Standard output is flushed
// first. On a terminal the key is read in non-canonical mode for this read
// only, and the terminal is put back also when a signal ends or stops the
// program; an escape sequence (arrow or function key) comes back whole as one
// key, PLAT_KEY_UNKNOWN, and a lone Esc as 27. Off a terminal every byte is a
// key. End of input (or a failed read) answers 'Q', so a run stops there.
const int PLAT_KEY_UNKNOWN = 0;
int plat_getch();

// Stands in for system, without a shell: carries out the one command form
// "copy SRC DST /Y > NUL" itself, both names resolved as DOS names, through
// a temporary file beside DST renamed over it (DST keeps its permission
// bits). 0 on success; non-zero for a failed copy or any other command,
// which is not run.
int plat_system(const char* command);

// Saving over a file: the new contents go to a temporary file in the target's
// directory, renamed over the target only once they are whole. A target that
// exists must be a regular file whose owner may write it (the DOS read-only
// attribute, honoured whoever runs the program); it keeps its permission
// bits, a new file gets the usual ones (0666 less the umask).
struct PLAT_SAVE {
  FILE* stream = nullptr;  // the temporary file, open for binary writing
  int fd = -1;             // its descriptor, for the flush to disk
  std::string temp;        // its path
  std::string target;      // the path it replaces
};
// Opens the temporary file; false, with nothing created, when the name does
// not resolve, the target is read-only or no file can be made beside it.
bool plat_save_open(const char* name, PLAT_SAVE& save);
// Flushes the temporary file to disk and renames it over the target. False
// when any step fails; the target is then as it was and the temporary file
// gone.
bool plat_save_commit(PLAT_SAVE& save);
// Drops the temporary file; the target is untouched.
void plat_save_discard(PLAT_SAVE& save);
// From a successful open to its commit or discard, SIGINT, SIGTERM, SIGHUP
// and SIGQUIT are held back: an interrupt takes effect when the file is
// whole or the temporary file gone, never in between.

// end of tool section

#endif
