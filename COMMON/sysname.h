// Names of the system: how a path of POSIX or of Windows begins, where its
// root ends, and the Windows forms (drives, shares, the long "\\?\" form),
// parsed once on UTF-8 for both systems. The separators, drive letters and
// prefixes are all ASCII, so a byte parse is the parse of the system's own
// UTF-16. Every function takes the form it parses, this system's by
// default, so either form can be asked on either system.
#ifndef SYSNAME_H
#define SYSNAME_H

#include <cstddef>

#include "os.h"
#include "platform.h"

enum class SYS_FORM { POSIX, WINDOWS };
// This system's form; each system's file names it.
extern const SYS_FORM OS_FORM;

// A path's root. One rule on Windows: after a long-form prefix ("\\?\",
// "\\?\UNC\" standing for "\\"), "X:" is a drive's root whatever follows
// it, and two separators begin a share, "\\server\share", both parts
// named. A path of a root's form that names none ("\\srv", "\\\\x",
// "\\?\Volume{...}") is rooted all the same, with no name: it is never
// taken for a relative path. POSIX: "/" alone.
struct SYS_ROOT {
  PLAT_STRING name;  // "/", "C:", "\\srv\share" ("\" between its parts); empty for none
  size_t rest = 0;   // where the components begin, at the separator after the root
  size_t length = 0;  // the root's bytes with that separator; 0 for a relative path
};
SYS_ROOT sys_root(const PLAT_STRING& path, SYS_FORM form = OS_FORM);
// How many bytes of path its root takes ("/", "C:\", "\\srv\share\"), the
// separator after it included; 0 for a relative path.
size_t sys_root_length(const PLAT_STRING& path, SYS_FORM form = OS_FORM);
// The drive a root names ("C:"), 0 = A; -1 for any other.
int16_t sys_drive_of(const PLAT_STRING& root);

// A full path of the system (as its current directory reads) as a place:
// false when its root names none. A Windows place is closed, its
// components joined anew by "\"; a POSIX one is open, its components as
// written less the separators at the end.
bool sys_split_full(const PLAT_STRING& full, OS_PLACE& place, SYS_FORM form = OS_FORM);
// The system's path of a place. A Windows root alone is "C:\", so that it
// never means the drive's current directory; an empty POSIX root is the
// current directory itself, and the components stay relative.
PLAT_STRING sys_path_of(const OS_PLACE& place, SYS_FORM form = OS_FORM);
// A name that is a place of the system's own beyond any drive letter (a
// Windows share "\\srv\share\...", or any name of the long form): true,
// the place of its root (closed; an empty root for a name of that form
// that names none) and the rest of the name after the root, as written;
// else false (always on POSIX).
bool sys_share_place(const char* name, OS_PLACE& place, PLAT_STRING& rest,
                     SYS_FORM form = OS_FORM);
// Whether a full path is root or lies below it: the same root, then root's
// components one by one, each compared as the system compares names
// (os_same_name). below, when given, gets the path's components past
// root's, joined by the form's separator.
bool sys_within(const PLAT_STRING& path, const PLAT_STRING& root, PLAT_STRING* below = nullptr,
                SYS_FORM form = OS_FORM);

// path less the separators at its end; its root keeps its own ("C:\", "/").
PLAT_STRING sys_trimmed(const PLAT_STRING& path, SYS_FORM form = OS_FORM);
// The path of name in the folder at dir, by name alone (as the long form
// needs it, which takes "." and ".." as names): "." is the folder itself,
// ".." its parent (the root's is the root), any other name is joined on.
PLAT_STRING sys_entry_path(const PLAT_STRING& dir, const PLAT_STRING& name,
                           SYS_FORM form = OS_FORM);

// The path without the long form's prefix ("\\?\UNC\srv\x" is "\\srv\x",
// "\\?\C:\x" is "C:\x"); any other as it is.
PLAT_STRING sys_short_form(const PLAT_STRING& path, SYS_FORM form = OS_FORM);
// The form a Windows path is handed to the system in: one too long for the
// classic limit (counted in UTF-16 units, as the system counts) takes the
// long form's prefix, which needs the path normalised already; every other
// keeps its meaning. A POSIX path as it is.
PLAT_STRING sys_api_form(const PLAT_STRING& path, SYS_FORM form = OS_FORM);

#endif
