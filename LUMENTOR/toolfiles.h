// What the tool tells the platform layer about its own files: the naming
// of its temporary files, the sizes of the palettes a CD of the game holds
// (the only files the restore copies or the preview reads from it) and
// where it keeps originals.
#ifndef TOOLFILES_H
#define TOOLFILES_H

#include "dagpal.h"
#include "platform.h"

// The folder of the game directory that holds the kept originals, and the
// run lock's file there.
inline constexpr char KEEP_FOLDER[] = "LUMENTOR.ORG";
inline constexpr char LOCK_NAME[] = ".lumentor-lock";

inline const PLAT_TOOL_FILES TOOL_FILES = {".lumentor-", {PAL_FILE_SIZE, COL_FILE_SIZE},
                                           KEEP_FOLDER};

#endif
