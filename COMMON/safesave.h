// Saving over a file, for the layer's own modules: the tool's files and the
// save's open without the guard against a refused allocation.
#ifndef SAFESAVE_H
#define SAFESAVE_H

#include "os.h"
#include "platform.h"

// What the tool set with plat_set_tool_files (nothing before).
const PLAT_TOOL_FILES& tool_files();

// How a save in a directory already held open goes.
struct SAVE_HOW {
  const PLAT_FILE_ID* loaded = nullptr;  // the file the contents were read from
  bool only_new = false;  // refused (EEXIST) when an entry stands there; the
                          // rename refuses one that comes before it
  intptr_t like = -1;     // as PLAT_SAVE's like, and narrow
  bool narrow = false;
};
// The save of base in dir, which the save borrows: dir must stay open until
// the save ends. Lets std::bad_alloc through with nothing left behind.
PLAT_SAVE_RESULT save_open_at(const OS_DIR& dir, const PLAT_STRING& base, const SAVE_HOW& how,
                              PLAT_SAVE& save);

// Removes what an earlier run of this user left in dir, once per run.
void save_sweep(const OS_DIR& dir);

#endif
