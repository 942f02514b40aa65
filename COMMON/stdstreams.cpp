// The standard streams as a run finds them and a key read from standard
// input, the same on every system over the primitives of os.h.
#include <cstdio>

#include "os.h"
#include "platform.h"

// A standard stream that is closed at start gets the null device, so that
// no file the program opens later is taken for it.
bool plat_guard_std_streams() {
  bool output_open = true;
  for (int fd = 0; fd <= 2; ++fd) {
    if (os_std_open(fd)) continue;
    if (fd == 1) output_open = false;
    os_std_to_null(fd);
  }
  os_run_begin();
  return output_open;
}

// Standard output is flushed before the wait, so that a prompt shows even
// when it is piped; a terminal is switched first, so that a key pressed at
// once is not echoed. End of input, or a read that fails, answers 'Q': the
// run stops there.
int plat_getch() {
  OS_KEYS keys;
  os_keys_begin(keys);
  fflush(stdout);
  const int key = os_keys_read(keys);
  os_keys_end(keys);
  return key < 0 ? 'Q' : key;
}
