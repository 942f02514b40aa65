// The platform layer: what DOS gave the library (clock, heaps, system error
// list, screen reset, drive letters, a case-insensitive file system,
// find-first/find-next, getch, the copy command's copying), as plain
// functions.
// The layer's neutral modules implement them, each rule once for every
// system (names and drives, the search, keys, streams, the safe save, the
// kept originals, the run lock), over the primitives of os.h, which one file
// per system gives; nothing else in the library or the tool includes an
// operating-system header.
#ifndef PLATFORM_H
#define PLATFORM_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <new>
#include <string>
#include <vector>

// ---- Allocation --------------------------------------------------------------
// Every block the library hands out and every allocation of this layer comes
// from one place, the platform's table of calls (platform_posix.h,
// platform_win32.h), so that a test can refuse any of them. Null when no
// memory is left; blocks are released with delete[].
void* plat_alloc(size_t size);

// The layer's own texts allocate through plat_alloc. A refusal throws
// std::bad_alloc inside the layer, and every function of the layer turns it
// into its own failure result (false, null, an error number or a failed
// copy): nothing of it ever reaches the caller as an exception.
template <class T>
struct PLAT_ALLOCATOR {
  using value_type = T;
  PLAT_ALLOCATOR() = default;
  template <class U>
  constexpr PLAT_ALLOCATOR(const PLAT_ALLOCATOR<U>&) noexcept {}
  T* allocate(size_t n) {
    if (n > static_cast<size_t>(-1) / sizeof(T)) throw std::bad_alloc();
    void* block = plat_alloc(n * sizeof(T));
    if (!block) throw std::bad_alloc();
    return static_cast<T*>(block);
  }
  void deallocate(T* block, size_t) noexcept { ::operator delete[](static_cast<void*>(block)); }
  template <class U>
  bool operator==(const PLAT_ALLOCATOR<U>&) const noexcept {
    return true;
  }
};
using PLAT_STRING = std::basic_string<char, std::char_traits<char>, PLAT_ALLOCATOR<char>>;

// ---- Exit ----------------------------------------------------------------------

// Runs step once every function registered with atexit has run, whenever it
// was registered, before the standard streams are flushed and closed: here
// from a destructor function of the program, which the C run-time calls
// after all of those.
void plat_at_final_exit(void (*step)());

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
// allocator, as the allocator itself reports them.
uint64_t plat_heap_used();
// Stands in for farcoreleft: bytes the C allocator holds free for new
// blocks, so that used plus free is all the allocator has taken.
uint64_t plat_mem_free();
// Stands in for farheapcheck: nothing allocates from a far heap, which is
// therefore always empty (1).
int16_t plat_far_heap_check();

// ---- System errors ---------------------------------------------------------

// Stands in for sys_nerr: one above the highest errno value the C library's
// strerror has a message for.
int plat_sys_nerr();

// ---- Console ---------------------------------------------------------------

// The critical stop's screen reset: when a terminal is attached, resets its
// attributes and clears it through the terminal itself; never writes into a
// redirected standard output.
void plat_screen_reset();

// ---- Paths, files and directory search (file layer) -------------------------

// Drives. A drive letter (either case) is the directory named by the
// environment variable DOSDRIVE_<LETTER>; without one, it is the system's
// own drive where the system has drives (Windows: a drive that is there,
// its current directory first where the command interpreter left it),
// and on POSIX C: is the directory the program started in (the one current
// when this layer first named a drive or changed directory). Any other
// letter without a variable or a DOSBox mount (below) is a drive that does
// not exist. A drive is a folder of its own: its root has no "." or "..",
// ".." at its root stays there, so no DOS name leaves it ("E:\..\x" is
// "E:\x"). Each drive keeps its own current directory, as DOS kept one per
// drive: "E:x" is x in E:'s current directory.

// A letter without a variable that the system does not give either is what
// the DOSBox configurations beside the game mount it as (the files whose
// names end in ".conf" in the current directory, its parent, the parent's
// parent and a DOSBOX folder beside the game and beside its parent, each
// folder's files one batch), read once per game directory. Where the restore names its CD
// drive's marker (below), a drive of the system's own counts only where the
// marker is there.
//
// Where a drive letter (either case) leads, and what made it so. A
// variable that names a file (not a folder) makes the drive that disc
// image; nothing on such a drive resolves as a name, and only the CD's
// place below reads it.
enum class PLAT_DRIVE_FROM { NONE, VARIABLE, SYSTEM, CONF_FOLDER, CONF_IMAGE, VARIABLE_IMAGE };
struct PLAT_CONF_PASSED {
  PLAT_STRING conf;  // a configuration that was not read, or a folder one mounts
  const char* why;   // "is a link", "is another user's", ...
};
struct PLAT_DRIVE_ORIGIN {
  PLAT_DRIVE_FROM from = PLAT_DRIVE_FROM::NONE;
  PLAT_STRING where;  // the folder's root, the image file, or the image as its line writes it
  PLAT_STRING conf;   // the configuration that mounts it, and its line
  size_t line = 0;
  std::vector<PLAT_CONF_PASSED, PLAT_ALLOCATOR<PLAT_CONF_PASSED>> passed;
};
bool plat_drive_origin(char letter, PLAT_DRIVE_ORIGIN& origin);
// A file (a DOS name on the drive, such as "E:\DAGGER\ARENA2\PAL.RAW")
// that a system's own drive must hold to stand for the letter; later
// lookups of that letter look past a ready drive without it.
void plat_drive_marker(const char* name);

// Turns a DOS name into a path of this system: "\\" and "/" both separate,
// a leading "X:" is the drive's directory (above), and each component is
// looked up without regard to case (an exact-case entry wins; among several
// other-case matches the one first in byte order); a component that does not
// exist keeps its spelling. A leading separator without a drive is this
// system's root. False for a drive that does not exist (nothing on it
// exists), when a directory on the way cannot be listed and the name is not
// there in the case given (it might be there in another), and when no memory
// is left.
bool plat_resolve_path(const char* name, PLAT_STRING& path);

// fopen on the resolved name; "t" in a mode means text where the system
// tells text from binary, else it is dropped. Null when the name does not
// resolve or does not open; also for a directory, which DOS never opened as
// a file, for a named pipe, which would wait for a peer, and, for writing,
// for a file with the read-only attribute (its owner may not write it),
// whoever runs the program.
FILE* plat_fopen(const char* name, const char* mode);

// Which file a name leads to (device and inode, or the volume and file
// index), so that a save can tell whether a name still leads to the file
// that was loaded.
struct PLAT_FILE_ID {
  uint64_t device = 0;
  uint64_t file = 0;
  bool operator==(const PLAT_FILE_ID&) const = default;
};

// chdir on the resolved name. A name on another drive than the current one
// sets that drive's current directory and leaves this one's; the current
// drive stays as it is, as DOS's chdir did.
bool plat_chdir(const char* name);

// The current directory held as the directory itself (an open handle, or its
// full path where no handle can be had), so that a directory whose path has
// any length can be made current again; the current drive is kept with it.
struct PLAT_CWD {
  intptr_t handle = -1;
  PLAT_STRING path;
  int16_t drive = 2;
  bool on_drive = false;  // the directory lies on the drive's own folder
};
bool plat_cwd_save(PLAT_CWD* saved);
// The current directory's full path as the system spells it (UTF-8), into
// full (capacity bytes); false when it cannot be had or does not fit.
bool plat_cwd_path(char* full, size_t capacity);
bool plat_cwd_restore(const PLAT_CWD* saved);
void plat_cwd_release(PLAT_CWD* saved);

// Current drive, numbered from 0 = A. Stands in for getdisk/setdisk: the
// drive is a number this layer keeps; before any change it is the drive the
// program started on (POSIX: 2, C:, the directory it started in; Windows:
// the start directory's drive, C: for a share). Setting a drive makes that drive's own
// current directory current (its root at first, and again when that
// directory has gone); a drive that does not exist or whose directory
// cannot be entered is not ready: false, nothing changes.
int16_t plat_getdisk();
bool plat_setdisk(int16_t drive);

// DOS attribute bits, of the entry itself (a link not followed): 0x10 for a
// directory; read-only for an entry its owner may not write; hidden, system
// and archive as the system keeps them (where it keeps none, a name that
// begins with "." other than "." and ".." is hidden). A link is never a
// directory here, so no search walks through one.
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
// come first, as DOS returns them, except in a drive's root. Names that a DOS
// path cannot name (holding a backslash, or beginning like a drive, "X:") are
// left out. 0 when an entry was found, else a positive error number (ENOENT
// when none matches, ENOMEM when no memory is left).
int16_t plat_findfirst(const char* pattern, PLAT_FFBLK* block, uint8_t attrib);
int16_t plat_findnext(PLAT_FFBLK* block);
// Releases the listing; safe on a record whose search failed or ran out.
void plat_findclose(PLAT_FFBLK* block);
// Whether plat_findfirst would find an entry, without reading the entry's
// time or keeping its listing open: what plat_findfirst returns.
int16_t plat_find_any(const char* pattern, uint8_t attrib);

// end of file-layer section

// ---- Keys and saving over a file (tool) ---------------------------------------

// Stands in for getch: one key, without echo. Standard output is flushed
// first. On a terminal the key is read in non-canonical mode for this read
// only, and the terminal is put back also when a signal ends or stops the
// program; an escape sequence (arrow or function key) comes back whole as one
// key, PLAT_KEY_UNKNOWN, and a lone Esc as 27. Off a terminal every byte is a
// key. End of input (or a failed read) answers 'Q', so a run stops there.
const int PLAT_KEY_UNKNOWN = 0;
int plat_getch();

// One line typed at standard input, as UTF-8 without its line end, into line
// (capacity bytes, ended by a zero byte; what does not fit is dropped). On a
// terminal or console the keys are read as plat_getch reads them and echoed:
// Backspace takes back the last character, Enter ends the line, Esc the
// whole question (ESCAPE); other keys that type nothing are ignored. Off a
// terminal each byte is a key, as for plat_getch: a line ends at a line feed
// (a CR dropped), an Esc byte is Esc, and nothing is echoed. END at the end
// of input (or a failed read) before any character of the line; a last line
// without its line feed is TEXT.
enum class PLAT_LINE { TEXT, ESCAPE, END };
PLAT_LINE plat_read_line(char* line, size_t capacity);

// ---- The tool's own files ---------------------------------------------------

// What the tool tells the layer about its files, at the start of main before
// any save or copy: the prefix of its temporary files (each is the prefix and
// six letters or digits) and the sizes a palette on the game's CD may have
// (up to four, the list ending at the first 0), which are the sizes its
// files may have, and the folder of the current directory its originals are
// kept in. Until then no save opens, no copy or read of the CD succeeds and
// nothing is kept.
struct PLAT_TOOL_FILES {
  const char* temp_prefix = nullptr;
  size_t cd_sizes[4] = {};
  const char* keep_folder = nullptr;  // where originals are kept (below)
};
void plat_set_tool_files(const PLAT_TOOL_FILES& files);

// Saving over a file: the new contents go to a temporary file in the target's
// directory, renamed over the target only once they are whole. Rules:
// - A target that exists must be a regular file whose owner may write it
//   (the DOS read-only attribute, honoured whoever runs the program) and
//   that the user running the program may write in place (permission on the
//   file itself, not only on its directory).
// - A symbolic link on the way (a directory or the file itself) is followed
//   only when it belongs to that user or to root (the administrators); any
//   other refuses the save.
// - Given the file that was loaded, the name must still lead to it, at the
//   open and again at the rename; otherwise the save is refused with the
//   target untouched and no temporary file. The target is held open from the
//   open to the rename.
// - The target keeps its owner and group, every permission bit, its access
//   ACL and its extended attributes; where any of them cannot be kept (an
//   owner or group the user may not give) the save is refused at the commit,
//   the target untouched. A new file gets what the system gives a new file.
// - Temporary files of the tool's naming that an earlier run of this user
//   left in the directory (killed midway) and that are older than a minute
//   are removed; nothing else is.
struct PLAT_SAVE {
  intptr_t file = -1;      // the temporary file, open for writing
  intptr_t dir = -1;       // the target's directory, held open while saving
  PLAT_STRING dir_path;    // that directory's path, where the system needs one
  PLAT_STRING temp;        // the temporary file's name in it
  PLAT_STRING target;      // the name it replaces, in it
  PLAT_FILE_ID replaced;   // the file it replaces, when one exists
  intptr_t original = -1;  // that file, held open while saving
  bool exists = false;     // whether one exists
  bool failed = false;     // a write failed: the commit will fail
  // Where the new file takes its owner, permissions, ACL and attributes
  // from when not from the file it replaces (a kept original from its
  // palette), and whether write is then taken from all but its owner.
  intptr_t like = -1;
  bool narrow = false;
  bool dir_borrowed = false;  // dir belongs to a place, which closes it
};
enum class PLAT_SAVE_RESULT {
  OPEN,     // the temporary file is open
  REFUSED,  // the target cannot be written (as an open failure)
  MOVED,    // the name no longer leads to the file that was loaded
};
// From a successful open to its commit or discard, the interrupts (Ctrl-C
// and the like) and the other signals that end a program by default are
// held back: one takes effect when the file is whole or the temporary file
// gone, never in between; a write beyond a file-size limit is a failed
// write meanwhile, not the program's end.
// A save is opened through the file's place (plat_place_save); a file is
// saved by no other way.
// Writes size bytes to the temporary file, all of them or fail: false when
// any could not be written (the commit then fails too).
bool plat_save_write(PLAT_SAVE& save, const void* bytes, size_t size);
// Flushes the temporary file to disk and renames it over the target. False
// when any step or any write failed or the target was replaced meanwhile;
// the target is then as it was and the temporary file gone. On success
// written, when given, is the file that now stands under the name.
bool plat_save_commit(PLAT_SAVE& save, PLAT_FILE_ID* written = nullptr);
// Drops the temporary file; the target is untouched.
void plat_save_discard(PLAT_SAVE& save);

// ---- A file's place and its kept original (tool) ----------------------------

// The folders a run's places lie in, each found once by the spelling rule
// and held open for the whole run: the current directory, the folders below
// it that names lead through (by the words given and as spelt on disk), the
// keep folder and its folders, each once it was found as the kept
// originals' rule wants it. Closed by plat_places_close, after every place
// opened from it.
struct PLAT_FOLDER {
  intptr_t dir = -1;     // held open
  PLAT_STRING dir_path;  // its path, where the system needs one
  PLAT_STRING given;     // its components below the current directory, as given
  PLAT_STRING spelt;     // the same as spelt on disk, joined by "\\"
  bool lent = false;     // dir is another folder's, found by other words
};
struct PLAT_PLACES {
  PLAT_FOLDER home;        // the current directory
  PLAT_FOLDER folders[4];  // folders below it
  PLAT_FOLDER keep;        // the keep folder
  PLAT_FOLDER kept[4];     // the keep folder's folders, by the folder they mirror (spelt)
  bool keep_missing = false;  // no keep folder was there when it was looked for
};
void plat_places_close(PLAT_PLACES& places);

// A DOS name resolved and walked once under the save's link rule: the
// directory it lies in, held open, and its name as that directory spells
// it. Reading, saving and keeping a file all go through its place, so that
// each finds the same file without looking its name up again.
struct PLAT_PLACE {
  intptr_t dir = -1;     // the file's directory, held open
  PLAT_STRING dir_path;  // that directory's path, where the system needs one
  PLAT_STRING base;      // the file's name in it (it may not exist)
  // The name's components below the current directory as they are spelt on
  // disk, joined by "\\"; empty for a name that does not lie below it.
  PLAT_STRING spelt;
  // The run's folders the place was opened from, which then hold dir
  // (borrowed) and its kept originals' folders.
  PLAT_PLACES* from = nullptr;
  bool borrowed = false;
  bool linked = false;  // the name itself was a link, followed to the file
};
// False, nothing held, for a name that does not resolve or whose way
// cannot be walked. A name below the current directory is walked from the
// folders of places when given (each folder found and opened once for
// them all); the place then borrows its directory from them.
bool plat_place_open(const char* name, PLAT_PLACE& place, PLAT_PLACES* places = nullptr);
void plat_place_close(PLAT_PLACE& place);
// The file at place, opened for reading (a link followed only as the walk
// allowed; never a directory, a pipe or a device) and read whole into
// buffer when it fits: size is the file's size, held the bytes read
// (fewer than size when it does not fit or a read fell short), id which
// file it is. False when it does not open.
bool plat_place_read_small(const PLAT_PLACE& place, void* buffer, size_t capacity, uint64_t& size,
                           size_t& held, PLAT_FILE_ID& id);
// A file that is only looked at (a picture of the game) read whole into
// bytes: a regular file of at most limit bytes, whose name is no link. The
// entry is looked at before it is opened, so no device or pipe is opened.
enum class PLAT_WHOLE_READ { READ, MISSING, LINK, NOT_PLAIN, TOO_LARGE, UNREADABLE };
PLAT_WHOLE_READ plat_place_read_whole(const PLAT_PLACE& place, size_t limit, PLAT_STRING& bytes);
// Opens the save of the file at place, which stays open until the save
// ends: its temporary file, nothing created unless the result is OPEN.
// loaded, when given, is the file the contents were read from.
PLAT_SAVE_RESULT plat_place_save(const PLAT_PLACE& place, PLAT_SAVE& save,
                                 const PLAT_FILE_ID* loaded = nullptr);
// Whether place lies in the keep folder of the current directory or below
// it, or is that folder or the entry name of the current directory (names
// compared without regard to ASCII case).
bool plat_place_reserved(const PLAT_PLACE& place, const char* name);
// Whether the current directory lies within a folder that is named as the
// keep folder (without regard to ASCII case).
bool plat_cwd_in_keep_folder();

// Makes dir, a folder named as this system names it (no drive letter
// mapped, no DOS spelling rule), the current directory, as if the program
// had started there: on POSIX, where C: stands for the start directory, C:
// stands for dir from then on. False, nothing changed, when dir is no folder
// that can be entered.
bool plat_start_in(const char* dir);

// ---- The game's CD (tool) ---------------------------------------------------------

// The CD's drive, its folder resolved once (DOSDRIVE_<LETTER>, the system's
// drive or a DOSBox mount, as for every DOS name) and held open, with the
// folders read from last. A file on it is read only when it is what a CD of
// the game holds: a regular file of one of the tool's CD sizes, reached from
// the drive's folder by the spelling rule at each folder on the way and not
// through a link that leads out of that folder; ".." never leaves it.
//
// A drive that is a disc image (a variable naming a file, or a DOSBox
// imgmount) is read from the image's bytes, nothing mounted: ISO 9660 in
// 2048-byte sectors or raw ones (2352 bytes in mode 1 or 2, 2336 in mode
// 2), or a cue sheet's BINARY file, found beside the sheet. The image, and
// a sheet's file, is opened as a palette is read: a link on the way only
// of this user or root, a regular file only. Its names are found without
// regard to ASCII case, a ";1" version dropped.
enum class PLAT_IMAGE {
  NONE,           // nothing stands in the way (a folder, or an image sound so far)
  UNREADABLE,     // the image cannot be opened or read
  NOT_PLAIN,      // it is no regular file
  NOT_IMAGE,      // it is neither a CD's image nor a cue sheet
  CUT_SHORT,      // it holds fewer sectors than its volume says
  PAST_END,       // a directory or file it lists lies past its end
  LOOP,           // a directory leads back to itself or one above it
  DAMAGED,        // a directory record that cannot be one
  NO_DATA_TRACK,  // a cue sheet that names no data track
  NO_BINARY,      // a cue sheet whose BINARY file cannot be opened
};
struct CD_DISC;  // an image being read, owned by the CD
struct PLAT_CD_FOLDER {
  intptr_t dir = -1;     // held open
  PLAT_STRING dir_path;  // its path, where the system needs one
  PLAT_STRING name;      // its components below the drive's folder, as given
};
struct PLAT_CD {
  int16_t drive = -1;
  intptr_t root = -1;     // the drive's folder, held open
  PLAT_STRING root_path;  // its full path, which no link may lead out of
  // The two folders read from last, the one read from longer ago first: a
  // restore reads from two in turns (DAGGER\ARENA2 and DATA).
  PLAT_CD_FOLDER folders[2];
  // A disc image: the file as its drive names it, the cue sheet's BINARY
  // file as the sheet writes it, and the first fault met; a fault stays.
  bool image = false;
  PLAT_STRING image_path;
  PLAT_STRING binary;
  PLAT_IMAGE fault = PLAT_IMAGE::NONE;
  CD_DISC* disc = nullptr;
};
// False, nothing held, for a drive that does not exist or does not open,
// and for an image with a fault; every read through it then fails.
bool plat_cd_open(char letter, PLAT_CD& cd);
void plat_cd_close(PLAT_CD& cd);
// Reads source, a DOS name on the CD's drive ("E:\DAGGER\ARENA2\PAL.RAW",
// taken from the drive's folder), by the rule above: its bytes in buffer
// (capacity bytes at most) and their number in size, the whole file. False,
// and nothing read, for anything a CD of the game would not hold or that
// does not fit, so that no file elsewhere is ever shown or copied as a
// palette. id, when given, gets the file's identity (an image's file for
// a file in it). A read that meets a fault of the image sets the CD's.
bool plat_cd_read(PLAT_CD& cd, const char* source, void* buffer, size_t capacity, size_t& size,
                  PLAT_FILE_ID* id = nullptr);
// The restore's copy: source read as plat_cd_read reads it, then saved over
// the file at target (plat_place_save, no file loaded), never onto the
// very file read. On success buffer holds the bytes copied, size their
// number; false, the target as it was, when any step fails.
bool plat_cd_copy(PLAT_CD& cd, const char* source, const PLAT_PLACE& target, void* buffer,
                  size_t capacity, size_t& size);

// The kept original of a file: its bytes under the keep folder of the
// current directory, at the file's own path as spelt on disk
// ("LUMENTOR.ORG\ARENA2\PAL.RAW" for "arena2\pal.raw"). It counts only
// when every component on the way is a real directory and it a regular
// file (no link, no device: opened without following, checked on the
// handle), each of the running user, root or the owner of what it mirrors
// (the file, the folder), writable by nobody else, and it of the file's
// size (one of the tool's sizes when the file is missing). What stands at
// the name otherwise is reported, never used nor replaced.
enum class PLAT_KEPT {
  FOUND,       // kept, and by the rule
  MISSING,     // nothing kept: no entry on the way
  LINK,        // a link stands on the way
  NOT_PLAIN,   // a component that is no directory, or a kept file that is no regular file
  FOREIGN,     // a component of another user
  SHARED,      // a component that others may write
  WRONG_SIZE,  // a kept file of another size than the file's
  UNREADABLE,  // a component that cannot be opened or read
  UNWRITABLE,  // the keep could not be made or written
  UNNAMED,     // the file's name does not lie below the current directory
};
struct PLAT_KEPT_INFO {
  PLAT_KEPT state = PLAT_KEPT::MISSING;
  PLAT_STRING name;     // the kept original's DOS name, as above
  PLAT_STRING failing;  // the component the state speaks of, as a DOS name
};
// Reads place's kept original: its bytes in buffer (capacity at most) and
// their number in size when the state is FOUND.
PLAT_KEPT plat_kept_read(PLAT_PLACE& place, void* buffer, size_t capacity, size_t& size,
                         PLAT_KEPT_INFO& info);

// Keeping an original, done beside the save of its file: begun once that
// save is open (every check that could refuse it passed), ended by its
// outcome. replace lays the original over what is kept (which must itself
// pass the rule), else nothing kept is replaced. The kept file gets the
// file's owner, group, mode and access ACL, and each folder made on the way
// those of the folder it mirrors (the keep folder those of the current
// directory), all with write for everyone but the owner taken away.
struct PLAT_KEEP {
  intptr_t dir = -1;     // the kept file's directory, held open
  PLAT_STRING dir_path;  // that directory's path, where the system needs one
  PLAT_STRING base;      // the kept file's name in it
  intptr_t like = -1;    // the file it takes after, held open when opened here
  intptr_t lent = -1;    // or lent by the file's save
  PLAT_FILE_ID over;     // the kept file judged, when it is replaced
  bool replacing = false;
  bool to_write = false;  // the original is to be written now
  PLAT_FILE_ID made;      // the file kept now
  bool done = false;
  // The folders made on the way, removed again when nothing is kept: the
  // first one's parent, held open, and their names from it ("A\\B").
  intptr_t made_from = -1;
  PLAT_STRING made_from_path;
  PLAT_STRING made_way;
};
// Finds where place's original is kept, making the folders on the way.
// FOUND, and to_write when the original is to be written now (none is kept
// yet, or replace); any other state when nothing may be kept there. beside,
// when given, is the open save of the file itself, whose file the kept one
// takes after.
PLAT_KEPT plat_keep_begin(PLAT_PLACE& place, bool replace, PLAT_KEEP& keep, PLAT_KEPT_INFO& info,
                          const PLAT_SAVE* beside = nullptr);
// Writes bytes as the original plat_keep_begin found the place of: FOUND,
// or UNWRITABLE with nothing left behind.
PLAT_KEPT plat_keep_write(const PLAT_PLACE& place, PLAT_KEEP& keep, const void* bytes, size_t size,
                          PLAT_KEPT_INFO& info);
// Ends a keep; when its file's save failed (kept false), the copy kept now
// is removed again, so a refused save leaves nothing behind.
void plat_keep_end(PLAT_KEEP& keep, bool kept);

// ---- The run as a whole (tool) ------------------------------------------------

// Runs on one game directory take turns: a lock file named name in the
// current directory, which only a user who may write the directory can make
// or open for writing, held until the program ends and removed then (a run
// killed midway leaves it, and the next run takes it over). A link at the
// name is never followed. While another run holds it, waiting (when given)
// is called once and the lock is tried again for up to wait_ms.
enum class PLAT_LOCK_RESULT {
  LOCKED,       // held by this program from now on
  BUSY,         // another run held it for the whole time
  UNAVAILABLE,  // it cannot be taken here: the directory may not be written,
                // or something other than the lock file stands at its name
};
PLAT_LOCK_RESULT plat_lock_run(const char* name, uint32_t wait_ms, void (*waiting)() = nullptr);

// True when standard output is a terminal that shows colour escape sequences
// (a console on Windows, its virtual-terminal output switched on), not a file or a pipe.
// A terminal that says it shows no colour (TERM unset, empty or "dumb", where
// the system names terminals so) counts as none.
bool plat_stdout_is_terminal();

// The width of the terminal standard output is, in columns (on Windows the
// console window's); 0 when it is none or its width is not known.
int plat_stdout_columns();

// A standard stream that is closed at start (descriptor 0, 1 or 2) gets the
// null device, so that no file the program opens later takes its number and
// receives its output; a write to a pipe whose reader has gone fails from
// then on instead of ending the program. True when standard output was open.
// On Windows it also sets up the run's console (platform_win32.h).
bool plat_guard_std_streams();

// The error a failed write of a standard stream stands for, given errno as
// the C run-time left it: the same on every system. (Windows' run-time has
// no number of its own for a pipe whose reader has gone: EPIPE, as on POSIX.)
int plat_stream_error(int error);

// The program's arguments in UTF-8, as every name in the program is: on
// Windows from the command line as the system keeps it (UTF-16); POSIX's are
// the bytes given and stay. False, the arguments left as they were, when
// they cannot be had (no memory).
bool plat_utf8_args(int& argc, char**& argv);

// True when the program runs in a console window of its own, which the
// system opened for it alone and closes when it ends (Windows, started from
// Explorer or a shortcut), with standard input and output that console;
// never on POSIX, where a terminal belongs to whoever opened it.
bool plat_console_of_its_own();

// end of tool section

#endif
