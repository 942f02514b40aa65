// The drives the DOSBox configurations beside the game mount, for the
// letters that neither a variable nor the system maps: store editions copy
// the CD into a folder of the install and mount it in their configuration's
// [autoexec].
#ifndef DOSBOXCONF_H
#define DOSBOXCONF_H

#include "os.h"
#include "platform.h"

// What the configurations make of one drive.
struct CONF_DRIVE {
  bool mounted = false;
  bool image = false;
  PLAT_STRING path;  // the folder's root, or the image as its line writes it
  PLAT_STRING image_file;  // the image's file, found as the line's path leads
  PLAT_STRING conf;  // the configuration, and the line that mounts it
  size_t line = 0;
  size_t file = 0;       // which of its folder's configurations, counted from 0
  bool refused = false;  // mounted in its batch, its folder not safe to read
  bool cd = false;       // one of DOSBox's CD drives
};

// Every drive's answer, and the configurations that were not read.
struct CONF_ANSWER {
  PLAT_STRING game;  // the game directory it was found for
  CONF_DRIVE drives[26];
  std::vector<PLAT_CONF_PASSED, PLAT_ALLOCATOR<PLAT_CONF_PASSED>> passed;
};

// The answer for the current directory as the game directory: read when
// first asked, then kept for as long as the current directory stays. Null
// when the current directory cannot be told. Throws std::bad_alloc when no
// memory is left.
const CONF_ANSWER* conf_answer();

#endif
