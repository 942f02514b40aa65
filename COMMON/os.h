// The primitives each system's file gives the platform-neutral modules of
// the layer: each a few lines over its system calls, all through that
// system's table of calls. Only the layer's own modules include this
// header; the library and the tool see platform.h alone.
#ifndef OS_H
#define OS_H

#include "platform.h"

// ---- Interrupts ----------------------------------------------------------------

// From a hold to its matching release (holds nest), the interrupts that end
// a program from the keyboard or from outside wait: one that came
// meanwhile takes effect at the last release, never between.
void os_hold_interrupts();
void os_release_interrupts();

// ---- Saving and walking ---------------------------------------------------------

// An open directory: the system's descriptor or handle and its path, which
// a system that has no calls relative to a directory (Windows) names its
// entries by; each directory on the way is held open, so the path still
// leads to it.
struct OS_DIR {
  intptr_t handle = -1;
  PLAT_STRING path;
};

enum class OS_KIND { MISSING, FILE, DIRECTORY, LINK, OTHER };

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

// How many characters of path name its root ("/", "C:\\" or "\\\\srv\\share\\");
// 0 for a relative path.
size_t os_root_length(const PLAT_STRING& path);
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
// Whether path is dir or below it, as the system compares names; skip is
// where the part below dir begins.
bool os_path_within(const PLAT_STRING& path, const PLAT_STRING& dir, size_t& skip);
// Each name in dir, in UTF-8, to visit.
void os_each_name(const OS_DIR& dir, void (*visit)(void* context, const char* name), void* context);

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
// before a byte is written: its permissions and, where an administrator
// rewrites another's file, its owner.
bool os_take_over(intptr_t file, intptr_t original);
// What it gives the new file just before the rename: its attributes and
// creation time, where the system has them.
bool os_keep_attributes(intptr_t file, intptr_t original);
// One write: the bytes done in done.
bool os_write(intptr_t file, const void* bytes, size_t size, size_t& done);
bool os_read(intptr_t file, void* bytes, size_t size, size_t& done);
bool os_flush(intptr_t file);
bool os_file_id(intptr_t file, PLAT_FILE_ID& id);
bool os_close(intptr_t file);
// Closes the temporary file from and renames it to to in dir (over a file
// there when replace); when either fails, from is removed. Both names are
// spelt before the file is closed, so that a name that cannot be spelt (no
// memory left) still lets the open file be taken back.
bool os_commit_temp(const OS_DIR& dir, intptr_t& file, const PLAT_STRING& from,
                    const PLAT_STRING& to, bool replace);
void os_remove_at(const OS_DIR& dir, const PLAT_STRING& name);
// Removes a temporary file that is still open, then closes it: through its
// handle where the system can (no name need be spelt), else by name.
void os_discard_temp(const OS_DIR& dir, const PLAT_STRING& name, intptr_t& file);

#endif
