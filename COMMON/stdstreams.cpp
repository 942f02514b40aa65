// The standard streams as a run finds them, the run's last step before they
// close, and a key read from standard input, the same on every system over
// the primitives of os.h.
#include <cstdio>
#include <utility>

#include "endings.h"
#include "keys.h"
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
  endings_run_begin();
  os_run_begin();
  return output_open;
}

namespace {

void (*final_step)() = nullptr;

}  // namespace

void plat_at_final_exit(void (*step)()) { final_step = step; }

void os_final_exit() {
  void (*step)() = std::exchange(final_step, nullptr);
  if (step) step();
}

// Standard output is flushed before the wait, so that a prompt shows even
// when it is piped; a terminal is switched first, so that a key pressed at
// once is not echoed. End of input, or a read that fails, answers 'Q': the
// run stops there.
int plat_getch() {
  OS_KEYS keys;
  keys_begin(keys);
  fflush(stdout);
  const int key = keys_read(keys);
  keys_end(keys);
  return key < 0 ? 'Q' : key;
}

namespace {

const int KEY_ESC = 27;
const int KEY_BACKSPACE = 8;
const int KEY_DELETE = 127;  // what a terminal's Backspace sends

bool continues(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// How many bytes follow a character's first in UTF-8.
int following(unsigned char first) {
  if ((first & 0xE0) == 0xC0) return 1;
  if ((first & 0xF0) == 0xE0) return 2;
  if ((first & 0xF8) == 0xF0) return 3;
  return 0;
}

}  // namespace

// The terminal or console stays switched for the whole line, so that keys
// typed between two reads are neither echoed nor edited by it; keys that
// came more than once while held down (Windows) are read first, then the
// console is switched. The echo goes out whole characters at a time: a
// console that is handed half of one shows it as two wrong ones.
PLAT_LINE plat_read_line(char* line, size_t capacity) {
  size_t size = 0;
  int awaited = 0;   // bytes still to come of the character being typed
  bool kept = true;  // whether the character being typed fits
  line[0] = '\0';
  OS_KEYS keys;
  keys_begin(keys);
  PLAT_LINE result = PLAT_LINE::TEXT;
  for (;;) {
    if (awaited == 0) fflush(stdout);
    if (keys.from == OS_KEYS::REPEAT) {
      keys_end(keys);
      keys_begin(keys);
    }
    const int key = keys_read_text(keys);
    const bool typed = keys.from != OS_KEYS::BYTES;
    if (key < 0) {
      if (size == 0) result = PLAT_LINE::END;
      break;
    }
    if (awaited > 0 && continues(static_cast<unsigned char>(key))) {
      --awaited;
    } else {
      awaited = 0;
      if (key == KEY_ESC) {
        result = PLAT_LINE::ESCAPE;
        break;
      }
      if (key == '\n' || (typed && key == '\r')) {
        if (typed) fputs("\n", stdout);
        break;
      }
      if (typed && (key == KEY_BACKSPACE || key == KEY_DELETE)) {
        if (size == 0) continue;
        while (size > 0 && continues(static_cast<unsigned char>(line[size - 1]))) --size;
        line[--size] = '\0';
        fputs("\b \b", stdout);
        continue;
      }
      if (key < ' ' || key == KEY_DELETE) continue;
      awaited = following(static_cast<unsigned char>(key));
      kept = size + awaited + 1 < capacity;
    }
    if (!kept) continue;
    line[size++] = static_cast<char>(key);
    line[size] = '\0';
    if (typed) putchar(key);
  }
  keys_end(keys);
  fflush(stdout);
  return result;
}
