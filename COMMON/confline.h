// The drive commands of a DOSBox configuration, as DOSBox 0.74 runs them:
// the lines of its [autoexec] section, through the shell's reading of a
// command line and mount's and imgmount's reading of their arguments. Only
// text is read here; what the paths lead to is the caller's.
#ifndef CONFLINE_H
#define CONFLINE_H

#include <cstddef>
#include <vector>

#include "platform.h"

enum class CONF_VERB { MOUNT, IMGMOUNT, UNMOUNT };

// "if [not] exist X" before a command: it runs only where X exists (or,
// negated, does not).
struct CONF_GUARD {
  bool negated = false;
  PLAT_STRING name;
};

// A command that may change what a drive is. Lines that cannot change one
// (a mount of a type that DOSBox refuses or an overlay, an imgmount that is
// no CD's image, a line that only shows the mounts) yield no command.
struct CONF_COMMAND {
  CONF_VERB verb = CONF_VERB::MOUNT;
  char letter = 0;   // upper case
  PLAT_STRING path;  // the folder or image as the line writes it, unquoted
  size_t line = 0;   // counted from 1
  std::vector<CONF_GUARD, PLAT_ALLOCATOR<CONF_GUARD>> guards;
};

using CONF_COMMANDS = std::vector<CONF_COMMAND, PLAT_ALLOCATOR<CONF_COMMAND>>;

// The commands of a configuration's text, in the order DOSBox runs them, up
// to an "exit". Throws std::bad_alloc when no memory is left.
CONF_COMMANDS conf_commands(const char* text, size_t size);

#endif
