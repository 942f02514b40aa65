// Reading a small file whole (a DOSBox configuration), the same on every
// system: a regular file of at most a limit, never through a link, none of
// another user's, none that another user may write (its mode or an ACL entry,
// as os_guard tells), refused as well when it grew beyond the limit meanwhile.
#ifndef SMALLFILE_H
#define SMALLFILE_H

#include "os.h"
#include "platform.h"

enum class SMALL_READ { READ, LINK, NOT_PLAIN, OTHERS, SHARED, TOO_LARGE, UNREADABLE };
// The file at path read whole into text; anything but READ leaves no text
// to use. Throws std::bad_alloc when no memory is left.
SMALL_READ read_small_file(const PLAT_STRING& path, size_t limit, PLAT_STRING& text);
// The same for the file name in a folder held open, however deep it lies.
SMALL_READ read_small_at(const OS_DIR& dir, const PLAT_STRING& name, size_t limit,
                         PLAT_STRING& text);

#endif
