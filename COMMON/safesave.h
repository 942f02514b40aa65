// Saving over a file, for the layer's own modules: the tool's files and the
// save's open without the guard against a refused allocation.
#ifndef SAFESAVE_H
#define SAFESAVE_H

#include "platform.h"

// What the tool set with plat_set_tool_files (nothing before).
const PLAT_TOOL_FILES& tool_files();

// plat_save_open, letting std::bad_alloc through with nothing left behind.
// only_new: as plat_save_open_new.
PLAT_SAVE_RESULT save_open(const char* name, PLAT_SAVE& save, const PLAT_FILE_ID* loaded,
                           bool only_new = false);

#endif
