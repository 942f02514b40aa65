// What the tool tells the platform layer about its own files: the naming
// of its temporary files and the sizes of the palettes a CD of the game
// holds (the only files the restore copies or the preview reads from it).
#ifndef TOOLFILES_H
#define TOOLFILES_H

#include "dagpal.h"
#include "platform.h"

inline const PLAT_TOOL_FILES TOOL_FILES = {".lumentor-", {PAL_FILE_SIZE, COL_FILE_SIZE}};

#endif
