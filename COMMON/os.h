// The primitives each system's file gives the platform-neutral modules of
// the layer, all through that system's table of calls. Every rule lives in
// a neutral module over these, compiled on both systems, also where only one
// system gives it something to act on (the signals that end a run:
// endings.h; the system's path syntax, roots, shares and the long form:
// sysname.h, over os_same_name where two names are compared; who may do
// what, each system's mode, access ACL or DACL read into one view and
// written back from it: access.h); a primitive answers one question of
// its system or does one thing in it, or is a system's data (its list of
// signals). Most are a few lines over a system call; a few are longer where
// the system's own records must be read or built: a POSIX file's extended
// attributes and access ACL, a Windows security descriptor, the console.
// Only the layer's own modules include this header; the library and the
// tool see platform.h alone.
#ifndef OS_H
#define OS_H

#include "platform.h"

// ---- Exit ----------------------------------------------------------------------

// The step plat_at_final_exit registered, run once: each system's file calls
// it after every function registered with atexit has run.
void os_final_exit();

// ---- Clock and heap ------------------------------------------------------------

// Local time, year in full; year 0 when the system gives none.
struct OS_LOCAL_TIME {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
};
// Now, as local time, and the hundredths of its second; false when the
// system gives no time.
bool os_local_now(OS_LOCAL_TIME& now, int& hundredth);
// The C allocator's bytes in use and held free for new blocks; false when
// it gives no figures.
bool os_heap_figures(uint64_t& used, uint64_t& free);

// ---- Interrupts and signals ---------------------------------------------------

// The system's own hold of its interrupts, beside the signals' (endings.h):
// from the hold to the release a console's Ctrl-C waits (Windows), and one
// that came meanwhile ends the program at the release; nothing on POSIX,
// where the signals are all. Holds do not nest here (interrupts.h counts
// them).
void os_interrupts_hold();
void os_interrupts_release();

// What a signal whose default action ends a program is: one a user or the
// system sends a running program; the one a write to a pipe whose reader
// has gone raises; a fault of the program's own instructions (and an
// abort); the one a write beyond the file-size limit raises; besides these,
// the stop from the keyboard. KILL and STOP, which nothing can catch, are
// none of them.
enum class OS_ENDING : uint8_t { SENT, PIPE, FAULT, FILE_SIZE, STOP };
struct OS_SIGNAL {
  int number;
  OS_ENDING kind;
};
const int OS_MOST_SIGNALS = 96;
// The system's signals of those kinds, each once, at most OS_MOST_SIGNALS;
// none on a system without signals.
const OS_SIGNAL* os_signals(int& count);

// A set of signals, and a signal's disposition, each as the system keeps it.
struct OS_SIGNALS {
  alignas(8) unsigned char record[128];
};
struct OS_ACTION {
  alignas(8) unsigned char record[160];
};
// A handler: the signal, and what the system tells of it (for
// os_signal_own_write). It runs with the handler's mask blocked too.
using OS_SIGNAL_HANDLER = void (*)(int sig, const void* info);
enum class OS_MASK { BLOCK, UNBLOCK, SET };

// Every primitive below but os_signals and os_action_make may be called from
// a handler.
void os_signals_empty(OS_SIGNALS& set);
void os_signals_fill(OS_SIGNALS& set);
void os_signals_add(OS_SIGNALS& set, int sig);
// Blocks or unblocks set, or blocks it alone; before gets the blocked set
// as it was. False, nothing changed, when the system refuses.
bool os_signal_mask(OS_MASK how, const OS_SIGNALS& set, OS_SIGNALS* before);
// An action that runs handler, interrupted calls made again; once, the
// signal goes back to its default as the handler begins. False when no more
// handlers can be had (two are).
bool os_action_make(OS_ACTION& action, OS_SIGNAL_HANDLER handler, const OS_SIGNALS& mask,
                    bool once);
// Whether action is the default one; whether two run the same handler.
bool os_action_is_default(const OS_ACTION& action);
bool os_action_same(const OS_ACTION& a, const OS_ACTION& b);
// Gives sig the action to (ignores it; gives it its default), before
// getting what it had. False, nothing changed, when the system refuses.
bool os_signal_set(int sig, const OS_ACTION& to, OS_ACTION* before);
bool os_signal_ignore(int sig, OS_ACTION* before);
void os_signal_default(int sig);
void os_signal_raise(int sig);
// Whether a file-size signal is the program's own write beyond the limit,
// not one sent by another.
bool os_signal_own_write(const void* info);
// Sets the terminal os_keys_begin found to the raw settings it noted, or
// back to the ones it found; false when the terminal refuses.
bool os_terminal_raw(bool raw);

// ---- Keys and the standard streams -------------------------------------------

// Where the next key comes from: standard input's bytes, a terminal
// switched to reading single keys without echo (bytes, a key that types no
// character an escape sequence), a console's key events (Windows), or a key
// that came more than once while held down (keys.h keeps those).
struct OS_KEYS {
  enum FROM { BYTES, TERMINAL, CONSOLE, REPEAT } from = BYTES;
  intptr_t input = -1;
};
// Readies standard input for keys: a console is switched for this read
// only, and put back on Ctrl-C that comes before os_keys_end; a terminal's
// settings are noted, for endings.h to switch (os_terminal_raw).
void os_keys_begin(OS_KEYS& keys);
// The console as it was before os_keys_begin.
void os_keys_end(OS_KEYS& keys);
// One byte of standard input, waiting at most wait_ms (without end for a
// negative wait; a system without terminals waits without end); -1 at end
// of input, on a failed read, or when none came in time.
int os_key_byte(const OS_KEYS& keys, int wait_ms);
// One console key event as the system reports it: pressed or released, how
// often it came while held down, whether it is a modifier or lock key alone
// (Shift, Ctrl, Alt, Caps Lock, the Windows keys), whether Alt is down
// without Ctrl (AltGr is both), and the UTF-16 unit it types (0 for none).
struct OS_KEY_EVENT {
  bool down = false;
  uint16_t repeat = 1;
  bool modifier = false;
  bool alt = false;
  uint16_t character = 0;
};
// The console's next key event, other events passed over; false when it
// cannot be read (and where the system has no console events).
bool os_console_event(const OS_KEYS& keys, OS_KEY_EVENT& event);

// Whether standard stream fd (0, 1 or 2) was open at start; one that was
// not gets the null device.
bool os_std_open(int fd);
void os_std_to_null(int fd);
// What a run sets up once its standard streams are in place, beside
// endings_run_begin: the run's console (Windows).
void os_run_begin();

// ---- Names and drives ----------------------------------------------------------

// A place in this system's file system: a root and the components below it,
// joined by OS_SEPARATOR. On a closed place "." and ".." are taken apart by
// name and never go above the root (a drive's folder, or a system whose
// names are normalised so); on an open one they are left to the system. An
// empty root is the process's current directory itself. sysname.h splits a
// path into one and joins one into a path.
struct OS_PLACE {
  PLAT_STRING root;
  PLAT_STRING rel;
  bool closed = true;
};

// The current directory as names without a drive start from it, and its
// full path.
bool os_here(OS_PLACE& place);
bool os_cwd(PLAT_STRING& full);
// The current directory's full path with every link and junction on the way
// resolved: where it really lies.
bool os_real_cwd(PLAT_STRING& full);
// Whether two names are the same name to the system: byte for byte on
// POSIX, without regard to case as the file system compares them on Windows.
bool os_same_name(const char* a, size_t a_length, const char* b, size_t b_length);
// An environment variable that is set and not empty.
bool os_getenv(const char* name, PLAT_STRING& value);
// The root of a drive that stands for folder: its full path, normalised.
bool os_folder_root(const PLAT_STRING& folder, PLAT_STRING& root);
// A drive that no variable maps: the system's own drive, or the one this
// layer gives (POSIX: C: is the directory the program started in).
bool os_real_drive_root(int16_t drive, PLAT_STRING& root);
// Where such a drive's own current directory starts, as a full path; false
// for its root.
bool os_real_drive_dir(int16_t drive, PLAT_STRING& full);
// The drive current before any change.
int16_t os_start_drive();
enum class OS_LOOKUP { FOUND, MISSING, UNKNOWN };
// Whether the system finds comp in the directory dir by this very spelling
// (FOUND too where it finds names whatever their case: nothing to look
// for), MISSING when no entry is spelt so, UNKNOWN when it cannot be asked.
OS_LOOKUP os_as_spelt(const PLAT_STRING& dir, const PLAT_STRING& comp);
// Whether the system finds names whatever their case (Windows); then
// os_as_spelt finds every spelling, and os_disk_spelling_at gives comp as
// the directory dir spells it (false, comp as it was, when it is not there).
extern const bool OS_FOLDS_CASE;
struct OS_DIR;
bool os_disk_spelling_at(const OS_DIR& dir, PLAT_STRING& comp);
bool os_is_directory(const PLAT_STRING& path);
// A file that is no directory, links followed.
bool os_is_file(const PLAT_STRING& path);
bool os_chdir(const PLAT_STRING& path);
// The current directory held (a handle, or its path) and made current again.
bool os_cwd_hold(PLAT_CWD* saved);
bool os_cwd_return(const PLAT_CWD* saved);
void os_cwd_drop(PLAT_CWD* saved);

// ---- Streams -------------------------------------------------------------------

// Whether the entry at path (a link followed) is one its owner may not
// write: the DOS read-only attribute. False when it cannot be told.
bool os_is_read_only(const PLAT_STRING& path);
// What a stream's mode asks of the file and of the stream over it.
struct OS_OPEN {
  char how = 'r';          // r: read, w: write anew, a: append
  bool plus = false;       // "+": read and write
  bool exclusive = false;  // "x": only a file that is not there yet
  bool binary = false;     // "b": no text translation where the system has one
};
// The file at path, a full path of the system, opened as open asks and
// without waiting (a named pipe would wait for a peer); false, errno set,
// when it does not open.
bool os_open_file(const PLAT_STRING& path, const OS_OPEN& open, intptr_t& file);
enum class OS_FILE_TYPE { PLAIN, DIRECTORY, PIPE };
// What an open file is: a directory, a pipe (a FIFO), or anything else.
bool os_file_type(intptr_t file, OS_FILE_TYPE& type);
// A C stream over the open file, which the stream then owns; null, errno
// set and the file closed, when none can be had.
FILE* os_stream_over(intptr_t file, const OS_OPEN& open);

// ---- Directory search ----------------------------------------------------------

// One entry of a listing as this system gives it: the DOS attribute byte
// (a link to a directory never has the directory bit), its time, and the
// size of a regular file (0 for anything else).
struct OS_FOUND {
  uint8_t attrib = 0;
  bool linked_dir = false;
  OS_LOCAL_TIME written;
  uint64_t size = 0;
};
// A directory's listing: 0 and the open listing, else an error number.
int os_list_open(const PLAT_STRING& dir, void** listing);
// The next name as UTF-8 (valid until the next call), or null at the end.
const char* os_list_next(void* listing);
// The entry os_list_next named last; false when it cannot be had. Its time
// only when timed (the local time is most of an entry's cost); else written
// stays as it was.
bool os_list_entry(void* listing, const char* name, OS_FOUND& entry, bool timed);
// The time of the listed directory itself.
OS_LOCAL_TIME os_list_time(void* listing);
void os_list_close(void* listing);

// ---- Saving and walking ---------------------------------------------------------

// An open directory: the system's descriptor or handle and its path, which
// a system that has no calls relative to a directory (Windows) names its
// entries by; each directory on the way is held open, so the path still
// leads to it.
struct OS_DIR {
  intptr_t handle = -1;
  PLAT_STRING path;
};

enum class OS_KIND { MISSING, REGULAR, DIRECTORY, LINK, OTHER };

// An entry as the system describes it, links not followed.
struct OS_ENTRY {
  OS_KIND kind = OS_KIND::MISSING;
  PLAT_FILE_ID id;
  uint64_t size = 0;
  bool read_only = false;  // its owner may not write it (the DOS attribute)
  int64_t modified = 0;    // seconds since 1970
};

// Who owns an entry: the user running the program, root or the
// administrators (the system included), or anyone else.
enum class OS_OWNER { SELF, ADMIN, OTHER };

// The separator the system puts between components, and whether a character
// separates them.
extern const char OS_SEPARATOR;
bool os_is_separator(char c);
// Seconds since 1970, now.
int64_t os_now();

// The directory path starts from: its root, or the current directory.
bool os_open_start(const PLAT_STRING& path, OS_DIR& dir);
// A directory named by a path of the system, links on the way followed by
// the system itself (for a folder the user named, such as a drive's).
bool os_open_dir(const PLAT_STRING& path, OS_DIR& dir);
// The directory name in dir (".." its parent), never through a link.
bool os_open_dir_at(const OS_DIR& dir, const PLAT_STRING& name, OS_DIR& out);
void os_close_dir(OS_DIR& dir);
// name in dir, not followed if a link; false when it cannot be told (a
// missing entry is kind MISSING, true).
bool os_entry_at(const OS_DIR& dir, const PLAT_STRING& name, OS_ENTRY& entry);
bool os_owner_at(const OS_DIR& dir, const PLAT_STRING& name, OS_OWNER& owner);
// The link name in dir: its owner and where it leads, asked of one and the
// same link.
bool os_read_link(const OS_DIR& dir, const PLAT_STRING& name, OS_OWNER& owner, PLAT_STRING& target);
// Each name in dir that begins with prefix (every name for ""), in UTF-8,
// to visit; the names passed over cost next to nothing, however many the
// directory holds. False when the listing could not be read through.
bool os_each_name(const OS_DIR& dir, const char* prefix,
                  void (*visit)(void* context, const char* name), void* context);

// An existing file opened for writing in place (nothing truncated), never
// through a link and never waiting (a pipe, a device); entry describes it.
bool os_open_in_place(const OS_DIR& dir, const PLAT_STRING& name, intptr_t& file, OS_ENTRY& entry);
// An existing file opened for reading, never through a link and never
// waiting; entry describes it.
bool os_open_read(const OS_DIR& dir, const PLAT_STRING& name, intptr_t& file, OS_ENTRY& entry);
enum class OS_CREATE { CREATED, TAKEN, FAILED };
// A new file name in dir, created only if no entry has the name, open for
// writing, readable by its owner alone until os_take_over.
OS_CREATE os_create_temp(const OS_DIR& dir, const PLAT_STRING& name, intptr_t& file);
// What the file replaced (original, or -1 for a new file) gives the new one
// before a byte is written: its permissions, set-ID bits aside, its access
// ACL and extended attributes; false when any of them cannot be kept.
bool os_take_over(intptr_t file, intptr_t original);
// What it gives the new file just before the rename: its owner and group
// and its set-ID bits (POSIX), its attributes and creation time, as the
// system has them; false when any cannot be given.
bool os_keep_attributes(intptr_t file, intptr_t original);
// One write: the bytes done in done.
bool os_write(intptr_t file, const void* bytes, size_t size, size_t& done);
bool os_read(intptr_t file, void* bytes, size_t size, size_t& done);
// One read at offset, the file's position left alone; none at its end.
bool os_read_at(intptr_t file, uint64_t offset, void* bytes, size_t size, size_t& done);
bool os_flush(intptr_t file);
bool os_file_id(intptr_t file, PLAT_FILE_ID& id);
bool os_close(intptr_t file);
// Closes the temporary file from and renames it to to in dir (over a file
// there when replace); when either fails, from is removed. Without replace,
// errno ENOTSUP says that the file system can neither rename without
// replacing nor link. Both names are
// spelt before the file is closed, so that a name that cannot be spelt (no
// memory left) still lets the open file be taken back.
bool os_commit_temp(const OS_DIR& dir, intptr_t& file, const PLAT_STRING& from,
                    const PLAT_STRING& to, bool replace);
void os_remove_at(const OS_DIR& dir, const PLAT_STRING& name);
// Removes a temporary file that is still open, then closes it: through its
// handle where the system can (no name need be spelt), else by name.
void os_discard_temp(const OS_DIR& dir, const PLAT_STRING& name, intptr_t& file);

// ---- Small files ---------------------------------------------------------------

// What stands at path, a link not followed and nothing opened: its kind and
// size, and whether it is another user's (POSIX: owned by neither this user
// nor root; Windows counts no owner here). False when it cannot be told.
bool os_small_look(const PLAT_STRING& path, OS_ENTRY& entry, bool& foreign);
// The file at path opened for reading, never through a link and never
// waiting; false, and link when a link stands there now, when it does not
// open.
bool os_small_open(const PLAT_STRING& path, intptr_t& file, bool& link);
// The open file described as os_small_look describes an entry (a pipe or a
// device is OTHER).
bool os_small_describe(intptr_t file, OS_ENTRY& entry, bool& foreign);
// A text of the system's ANSI code page, as DOSBox for Windows reads a
// configuration, in UTF-8; POSIX systems have none and keep the bytes.
void os_from_ansi(PLAT_STRING& text);

// ---- The run lock --------------------------------------------------------------

// A lock file in the current directory, held open: its descriptor or handle
// and, where the system needs it, the directory it was made in.
struct OS_LOCK {
  intptr_t file = -1;
  intptr_t dir = -1;
};
// What an attempt to open the lock file came to.
enum class OS_LOCK_OPEN {
  OPENED,  // the file is open in lock.file
  EXISTS,  // (making it) an entry has the name already
  GONE,    // (opening the one there) nothing has the name now
  BUSY,    // another run holds it, or it is another user's that this one may not open
  LOOK,    // the system refused without saying why: what stands there tells
  FAILED,  // the directory may not be written, or the name is no file to open
};
// Makes the file name in the current directory (held in lock.dir where the
// system needs it), readable and writable by its owner alone, and opens it
// for writing, never through a link and never waiting.
OS_LOCK_OPEN os_lock_create(const char* name, OS_LOCK& lock);
// Opens the file that stands at name for writing, never through a link and
// never waiting.
OS_LOCK_OPEN os_lock_open(const char* name, OS_LOCK& lock);
enum class OS_LOCK_LOOK { FILE, MISSING, OTHER, UNKNOWN };
// What stands at name, a link not followed: a file, nothing, something else
// (a folder, a link), or UNKNOWN when it cannot be told.
OS_LOCK_LOOK os_lock_look(const char* name);
// Whether the open file is a plain file of one name (no FIFO, no device, no
// second name of another file).
bool os_lock_plain(const OS_LOCK& lock);
// A new lock file given to exactly those who may write the directory (POSIX:
// its owner, group, mode and access ACL); false when it cannot be so.
bool os_lock_give(const OS_LOCK& lock);
// A lock file an earlier run left, made this run's (Windows: marked to go
// with its handle); false when it cannot be.
bool os_lock_adopt(const OS_LOCK& lock);
enum class OS_LOCK_HOLD { HELD, BUSY, FAILED };
// Locks the open file without waiting: BUSY while another holds it.
OS_LOCK_HOLD os_lock_hold(const OS_LOCK& lock);
// Whether the locked file is still the one under name, in the directory it
// was taken in.
bool os_lock_named(const OS_LOCK& lock, const char* name);
// Ends the lock, leaving the name as it is (it no longer leads to the file).
void os_lock_release(OS_LOCK& lock);
// Removes the name, then ends the lock, so that no trace of it stays.
void os_lock_drop(OS_LOCK& lock, const char* name);
// Removes the name while it leads to the locked file; what a handler may
// call (nothing where the system removes the file itself with its handle).
void os_lock_unname(const OS_LOCK& lock, const char* name);

// ---- Keeping -------------------------------------------------------------------

// Who owns the open file or directory handle, and whether anyone but its
// owner and the administrators may write it (the group or others on POSIX,
// where an access ACL's named entries are bounded by the group bits; any
// other entry of its DACL that grants write on Windows).
bool os_guard(intptr_t handle, OS_OWNER& owner, bool& shared);
// Whether two open files or directories have one and the same owner.
bool os_same_owner(intptr_t a, intptr_t b);
// Makes the directory name in dir (nothing may stand there), owned by this
// user and usable by nobody else, and holds it open, never through a link,
// in made, to give it its owner and permissions; false, nothing held, when
// either fails (what was made may stay).
bool os_make_private_dir(const OS_DIR& dir, const PLAT_STRING& name, OS_DIR& made);
// Whether the held directory lists nothing but "." and "..".
bool os_dir_empty(const OS_DIR& dir);
// Gives the held directory made like's owner (where this user may give it),
// group and permissions, with write taken away from everyone but the owner.
bool os_give_like(const OS_DIR& made, const OS_DIR& like);
// Takes write away from everyone but the file's owner, as os_guard counts
// them.
bool os_narrow(intptr_t file);
// Removes the empty directory name in dir (only the one of identity id,
// when given); nothing else.
void os_remove_dir_at(const OS_DIR& dir, const PLAT_STRING& name, const PLAT_FILE_ID* id = nullptr);

#endif
