#include "keys.h"

#include <cstring>

#include "endings.h"
#include "os.h"
#include "platform.h"

namespace {

const int KEY_ESC = 27;
const int ESC_WAIT_MS = 100;  // bytes closer than this to an Esc belong to it

// A key typed more than once while held down comes back once per read.
int pending_key = KEY_NONE;
int pending_count = 0;

// One byte if it comes within the escape wait, else KEY_NONE.
int byte_soon(const OS_KEYS& keys) { return os_key_byte(keys, ESC_WAIT_MS); }

// Swallows the rest of a sequence that began with Esc and the byte first.
void skip_sequence(const OS_KEYS& keys, int first) {
  if (first == 'O') {  // SS3: one more byte (F1 to F4, keypad)
    byte_soon(keys);
  } else if (first == '[') {  // CSI: parameters, then a final byte 0x40 to 0x7E
    int b;
    while ((b = byte_soon(keys)) >= 0 && !(b >= 0x40 && b <= 0x7E)) {
    }
  }
  // Any other byte after Esc is an Alt-key pair, already whole.
}

// A terminal sends a key that types no character as Esc and more bytes close
// behind it; Esc alone is followed by nothing for a while.
int terminal_key(const OS_KEYS& keys) {
  const int c = os_key_byte(keys, -1);
  if (c != KEY_ESC) return c;
  const int next = byte_soon(keys);
  if (next < 0) return KEY_ESC;
  skip_sequence(keys, next);
  return PLAT_KEY_UNKNOWN;
}

// The console's next event that is a key; one that came more than once is
// kept for the reads that follow.
int console_key(const OS_KEYS& keys) {
  OS_KEY_EVENT event;
  for (;;) {
    if (!os_console_event(keys, event)) return KEY_NONE;
    const int key = key_of_event(event);
    if (key == KEY_NONE) continue;
    if (event.repeat > 1) {
      pending_key = key;
      pending_count = event.repeat - 1;
    }
    return key;
  }
}

// The bytes of a typed character still to come, its first given already: a
// character beyond ASCII comes as its UTF-8, one byte a read, and a key
// held down as often as it came (bounded).
const uint16_t MOST_REPEATS = 16;
char text_bytes[MOST_REPEATS * 4];
int text_size = 0;
int text_next = 0;
uint16_t high_half = 0;  // the first half of a character beyond 16 bits

int next_text_byte() {
  const int byte = static_cast<unsigned char>(text_bytes[text_next++]);
  if (text_next == text_size) text_size = text_next = 0;
  return byte;
}

int utf8_of(uint32_t c, char (&out)[4]) {
  if (c < 0x80) return out[0] = static_cast<char>(c), 1;
  if (c < 0x800) {
    out[0] = static_cast<char>(0xC0 | c >> 6);
    out[1] = static_cast<char>(0x80 | (c & 0x3F));
    return 2;
  }
  if (c < 0x10000) {
    out[0] = static_cast<char>(0xE0 | c >> 12);
    out[1] = static_cast<char>(0x80 | (c >> 6 & 0x3F));
    out[2] = static_cast<char>(0x80 | (c & 0x3F));
    return 3;
  }
  out[0] = static_cast<char>(0xF0 | c >> 18);
  out[1] = static_cast<char>(0x80 | (c >> 12 & 0x3F));
  out[2] = static_cast<char>(0x80 | (c >> 6 & 0x3F));
  out[3] = static_cast<char>(0x80 | (c & 0x3F));
  return 4;
}

// A character beyond ASCII (in one or two UTF-16 halves) as bytes to come;
// false for the first half of one, or a second half without its first.
bool queue_character(uint16_t unit, uint16_t repeat) {
  uint32_t c = unit;
  if (unit >= 0xD800 && unit <= 0xDBFF) {
    high_half = unit;
    return false;
  }
  if (unit >= 0xDC00 && unit <= 0xDFFF) {
    if (!high_half) return false;
    c = 0x10000 + ((static_cast<uint32_t>(high_half) - 0xD800) << 10) + (unit - 0xDC00);
  }
  high_half = 0;
  char one[4];
  const int size = utf8_of(c, one);
  if (repeat < 1) repeat = 1;
  if (repeat > MOST_REPEATS) repeat = MOST_REPEATS;
  for (uint16_t i = 0; i < repeat; ++i) memcpy(text_bytes + text_size + i * size, one, size);
  text_size += repeat * size;
  return true;
}

// The next key event as text: as getch reads it, except that a letter
// beyond ASCII is that letter, not an unknown key.
int console_text(const OS_KEYS& keys) {
  OS_KEY_EVENT event;
  for (;;) {
    if (!os_console_event(keys, event)) return KEY_NONE;
    const int key = key_of_event(event);
    if (key == KEY_NONE) continue;
    const bool beyond_ascii = key == PLAT_KEY_UNKNOWN && event.character >= 128 && !event.alt;
    if (!beyond_ascii) {
      if (key != PLAT_KEY_UNKNOWN) {
        for (uint16_t i = 1; i < event.repeat && i < MOST_REPEATS; ++i) {
          text_bytes[text_size++] = static_cast<char>(key);
        }
      }
      return key;
    }
    if (queue_character(event.character, event.repeat)) return next_text_byte();
  }
}

}  // namespace

int key_of_event(const OS_KEY_EVENT& event) {
  if (!event.down || event.modifier) return KEY_NONE;
  if (event.alt) return PLAT_KEY_UNKNOWN;
  if (event.character == 0 || event.character >= 128) return PLAT_KEY_UNKNOWN;
  return event.character;
}

void keys_begin(OS_KEYS& keys) {
  if (pending_count > 0) {
    keys.from = OS_KEYS::REPEAT;
    return;
  }
  os_keys_begin(keys);
  if (keys.from == OS_KEYS::TERMINAL) endings_terminal_begin();
}

int keys_read(const OS_KEYS& keys) {
  switch (keys.from) {
    case OS_KEYS::REPEAT: --pending_count; return pending_key;
    case OS_KEYS::TERMINAL: return terminal_key(keys);
    case OS_KEYS::CONSOLE: return console_key(keys);
    case OS_KEYS::BYTES: break;
  }
  return os_key_byte(keys, -1);
}

// A terminal's bytes are its characters' UTF-8 already.
int keys_read_text(const OS_KEYS& keys) {
  if (text_size > 0) return next_text_byte();
  if (keys.from != OS_KEYS::CONSOLE) return keys_read(keys);
  return console_text(keys);
}

void keys_end(OS_KEYS& keys) {
  if (keys.from == OS_KEYS::TERMINAL) endings_terminal_end();
  if (keys.from != OS_KEYS::REPEAT) os_keys_end(keys);
}
