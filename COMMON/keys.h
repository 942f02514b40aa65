// Keys as getch reads them, the same on every system: a terminal's escape
// sequences and a console's key events made into keys, over the primitives
// of os.h that read a byte or an event.
#ifndef KEYS_H
#define KEYS_H

#include "os.h"

// No key at all: an event that presses none, the end of input, a failed read.
const int KEY_NONE = -1;

// What getch makes of one console key event: the character it types below
// 128 (27 for Esc), PLAT_KEY_UNKNOWN for a key that types no character (an
// arrow, a function key), one beyond ASCII or a key with Alt (Alt+Y, an
// extended key to DOS), KEY_NONE for a release or a modifier or lock key
// alone. AltGr (Ctrl with right Alt) types its character as it is.
int key_of_event(const OS_KEY_EVENT& event);

// Readies standard input for one key (os_keys_begin), unless keys that came
// more than once while held down are still to be read: then those come
// first, and nothing is switched.
void keys_begin(OS_KEYS& keys);
// One key: an escape sequence or a key that types no character whole as
// PLAT_KEY_UNKNOWN, a lone Esc as 27; KEY_NONE at end of input or on a
// failed read.
int keys_read(const OS_KEYS& keys);
// One byte of a line being typed: as keys_read, except that a character
// beyond ASCII is no unknown key but its UTF-8, one byte a read.
int keys_read_text(const OS_KEYS& keys);
void keys_end(OS_KEYS& keys);

#endif
