// The [autoexec] of DOSBox configurations, as DOSBox 0.74 runs it: the
// lines of each file's section joined into one batch, run by its shell
// (goto and labels, call, set and %NAME%, if, exit, a change of the
// current drive or of a drive's current folder) with mount's and imgmount's reading of their
// arguments. Only text is read here; what a drive command finds is the caller's.
#ifndef CONFLINE_H
#define CONFLINE_H

#include <cstddef>
#include <vector>

#include "platform.h"

enum class CONF_VERB { MOUNT, IMGMOUNT, UNMOUNT };

// One line of a batch, blanks trimmed, and where it stands.
struct CONF_LINE {
  PLAT_STRING text;
  size_t file = 0;  // which of the joined files, counted from 0
  size_t line = 0;  // counted from 1
};
using CONF_LINES = std::vector<CONF_LINE, PLAT_ALLOCATOR<CONF_LINE>>;

// The [autoexec] lines of one file's text, appended to the batch: each
// file's sections and comments are read on their own, as DOSBox reads the
// files it is given. Throws std::bad_alloc when no memory is left.
void conf_autoexec(const char* text, size_t size, size_t file, CONF_LINES& batch);

// A drive command as mount or imgmount take it. An imgmount of a type that
// is no CD's yields none: its drive would hold no CD.
struct CONF_COMMAND {
  CONF_VERB verb = CONF_VERB::MOUNT;
  char letter = 0;   // upper case
  PLAT_STRING path;  // the folder or image as the line writes it, unquoted
  std::vector<PLAT_STRING, PLAT_ALLOCATOR<PLAT_STRING>> more;  // imgmount's further images
  bool cd = false;   // a drive of DOSBox's CD driver: mount's type cdrom, every imgmount
  int current = 25;  // the drive current when it ran (0 = A)
  const PLAT_STRING* dirs = nullptr;  // each drive's current folder then, as in CONF_DOS_NAME
  size_t file = 0;
  size_t line = 0;
};

// A name as DOS reads it: its drive and its components below the drive's
// root, joined by "\", in upper case, each cut to 8.3.
struct CONF_DOS_NAME {
  int drive = 0;
  PLAT_STRING below;
};

// What the shell asks of the drives.
class CONF_DRIVES {
 public:
  virtual bool mounted(int drive) const = 0;
  // Whether a file or folder stands at the name ("" is the drive's root).
  virtual bool exists(const CONF_DOS_NAME& name) = 0;
  virtual bool is_folder(const CONF_DOS_NAME& name) = 0;
  virtual void run(const CONF_COMMAND& command) = 0;

 protected:
  ~CONF_DRIVES() = default;
};

// A name of a command line as DOS makes it whole against the current drive
// and each drive's current folder (dirs: 26 of them, or null for the
// roots); false where DOS refuses it (a drive not mounted, a byte it does
// not take).
bool conf_dos_name(const PLAT_STRING& name, int current, const CONF_DRIVES& drives,
                   CONF_DOS_NAME& out, const PLAT_STRING* dirs = nullptr);

// Runs the batch to its end, an "exit", a "goto" whose label is not there,
// or its 100,000th line (a goto that loops for ever); a line is cut at
// 4,095 bytes. A batch too long for DOSBox's AUTOEXEC.BAT (some 4 KB of
// lines) runs not at all, as DOSBox then stops at its start. Throws std::bad_alloc when no memory
// is left.
void conf_run(const CONF_LINES& batch, CONF_DRIVES& drives);

#endif
