#include "fileutil.h"

#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdlib>
#include <cstring>

#include "generr.h"
#include "genmem.h"
#include "genstrin.h"
#include "genutil.h"
#include "platform.h"

// ---- Log entries -----------------------------------------------------------

FILE* log_file = nullptr;
int16_t log_file_open = 0;

void write_log_entry(const char* format, ...) {
  if (!log_file_open || !log_file || !format) return;
  PLAT_TIME now;
  plat_gettime(&now);
  fprintf(log_file, "%2d:%02d:%02d.%02d - ", now.hour, now.minute, now.second,
          now.hundredth);
  va_list args;
  va_start(args, format);
  vfprintf(log_file, format, args);
  va_end(args);
  fputc('\n', log_file);
  fflush(log_file);
}

// ---- Logged opening and file queries -----------------------------------------

FILE* openfile(const char* name, const char* mode, const boolean fatal) {
  write_log_entry("Attempting to open file '%s' in mode '%s'", name, mode);
  FILE* stream = plat_fopen(name, mode);
  if (stream) return stream;
  if (fatal) {
    file_bug("Bad filename or file does not exist", "Filename = '%s'\n   Mode = '%s'", name,
             mode);
  }
  write_log_entry("     Failed to open file %s, Mem = %ld (Heap is %s)", name,
                  static_cast<long>(get_memleft()), get_heapstring());
  return nullptr;
}

void file_bug(const char* message, const char* format, ...) {
  // The stop report names this module, as registered at start-up.
  error_handler.change_program("FILEUTIL", "0.7");
  // A detail longer than the buffer is cut: vsnprintf never writes past it.
  char detail[102];
  va_list args;
  va_start(args, format);
  vsnprintf(detail, sizeof detail, format, args);
  va_end(args);
  bug(message, "%s", detail);
}

int16_t fileexists(const char* name) {
  FILE* stream = plat_fopen(name, "r");
  if (!stream) return 0;
  fclose(stream);
  return 1;
}

// The position at the end, or -1 where the stream cannot seek; a size that
// does not fit 32 bits counts as the largest that does, so callers with a
// size limit still refuse it.
static int32_t size_at_end(FILE* stream) {
  if (fseek(stream, 0, SEEK_END) != 0) return -1;
  long end = ftell(stream);
  if (end < 0) return -1;
  return end > INT32_MAX ? INT32_MAX : static_cast<int32_t>(end);
}

int32_t get_filesize(const char* name) {
  FILE* stream = plat_fopen(name, "r");
  if (!stream) return -1;
  int32_t size = size_at_end(stream);
  fclose(stream);
  return size;
}

int32_t get_filesize(FILE* stream) {
  if (!stream) return -1;
  long pos = ftell(stream);
  if (pos < 0) return -1;
  int32_t size = size_at_end(stream);
  fseek(stream, pos, SEEK_SET);
  return size;
}

// The name as both directory tests see it: its first 12 characters (a DOS
// name, 8.3), trailing blanks and tabs removed.
static void dos_dirname(const char* name, char (&copy)[13]) {
  size_t n = 0;
  while (n < 12 && name[n]) {
    copy[n] = name[n];
    ++n;
  }
  copy[n] = '\0';
  rstrip(copy);
}

int16_t isdirectory(const char* name) {
  char copy[13];
  dos_dirname(name, copy);
  return plat_chdir(copy) ? 1 : 0;
}

int16_t isdir(const char* name) {
  // The directory itself is held, not its name, so it is found again
  // whatever the length of its path.
  PLAT_CWD before;
  if (!plat_cwd_save(&before)) return 0;
  char copy[13];
  dos_dirname(name, copy);
  int16_t found = plat_chdir(copy) ? 1 : 0;
  if (found) plat_cwd_restore(&before);
  plat_cwd_release(&before);
  return found;
}

int16_t iswildcard(const char* text) {
  if (!text) return 0;
  for (; *text; ++text) {
    if (*text == '*' || *text == '?') return 1;
  }
  return 0;
}

// ---- The log file ------------------------------------------------------------

static void write_heap_entries() {
  write_log_entry("Heap is %s", get_heapstring());
  write_log_entry("Used/Free/Total Memory: %lu/%lu/%lu bytes",
                  static_cast<unsigned long>(get_memused()),
                  static_cast<unsigned long>(get_memleft()),
                  static_cast<unsigned long>(get_memtotal()));
}

int16_t open_log_file(const char* name) {
  if (log_file_open) close_log_file();
  log_file = openfile(name, "wt", 0);
  if (!log_file) return 0;
  log_file_open = 1;
  PLAT_DATE today;
  plat_getdate(&today);
  write_log_entry("Opened Log File %s on %d/%d/%d", name, today.day, today.month, today.year);
  registry.fwrite_modules(log_file, 15);
  write_heap_entries();
  return atexit(close_log_file) == 0 ? 1 : 0;
}

void close_log_file() {
  write_heap_entries();
  write_log_entry("Closing log file...");
  if (log_file_open && log_file) fclose(log_file);
  log_file_open = 0;
  log_file = nullptr;
}

// ---- Directory search and disk check -----------------------------------------

int16_t search_file(const char* pattern) {
  PLAT_FFBLK found;
  int16_t result = plat_findfirst(pattern, &found, 0);
  plat_findclose(&found);
  return result == 0 ? 1 : 0;
}

int16_t search_dir(const char* pattern) {
  PLAT_FFBLK found;
  for (int16_t r = plat_findfirst(pattern, &found, PLAT_FA_DIREC); r == 0;
       r = plat_findnext(&found)) {
    if (found.attrib == PLAT_FA_DIREC) {
      plat_findclose(&found);
      return 1;
    }
  }
  plat_findclose(&found);
  return 0;
}

static bool is_dot_entry(const char* name) {
  return strcmp(name, ".") == 0 || strcmp(name, "..") == 0;
}

// Only plain directories are walked; a symbolic link never is one (its
// attributes come from the link itself), so a link back up the tree cannot
// make the walk endless.
int16_t search_dirfile(const char* pattern, int16_t& counter) {
  PLAT_FFBLK entry;
  for (int16_t r = plat_findfirst("*.*", &entry, PLAT_FA_DIREC); r == 0;
       r = plat_findnext(&entry)) {
    if (entry.attrib != PLAT_FA_DIREC || is_dot_entry(entry.name)) continue;
    if (!plat_chdir(entry.name)) continue;
    ++counter;
    if (search_file(pattern) || search_dirfile(pattern, counter)) {
      plat_findclose(&entry);
      return 1;
    }
    plat_chdir("..");
  }
  plat_findclose(&entry);
  return 0;
}

// A drive that is not ready (one that does not exist, or a directory that
// cannot be entered or listed) yields 0 with the drive and directory of
// before current again; a failed check is not repeated, so an absent drive
// cannot hang it. An empty drive is ready: its root lists no "." or "..",
// so the search finds nothing there, as on an empty disk.
int16_t check_disk(const int16_t drive) {
  PLAT_CWD before;
  if (!plat_cwd_save(&before)) return 0;
  int16_t ready = 0;
  if (plat_setdisk(drive)) {
    PLAT_FFBLK probe;
    const int16_t searched = plat_findfirst("*.*", &probe, PLAT_FA_DIREC);
    ready = searched == 0 || searched == ENOENT ? 1 : 0;
    plat_findclose(&probe);
    if (!ready) plat_cwd_restore(&before);
  }
  plat_cwd_release(&before);
  return ready;
}

// ---- Raw palette, font and shade-table files ---------------------------------

static const uint16_t PAL_SIZE = 768;
static const uint16_t PAL_BLOCK = 770;
// create_ptr sizes blocks in 16 bits; a font needs its size plus one.
static const int32_t FONT_MAX = 65534;

static void log_short_read(const char* name, long asked) {
  write_log_entry("Warning: File read came up short");
  write_log_entry("File '%s' attempted to read %d bytes", name, static_cast<int>(asked));
}

static void replace_block(unsigned char** block, uint16_t size) {
  if (*block) delete[] *block;
  *block = create_ptr(size);
}

int16_t load_pal(const char* name, unsigned char** block) {
  FILE* stream = openfile(name, "rb", 0);
  if (!stream) return 0;
  replace_block(block, PAL_BLOCK);
  if (fread(*block, 1, PAL_SIZE, stream) < PAL_SIZE) log_short_read(name, PAL_SIZE);
  fclose(stream);
  return 1;
}

int16_t save_pal(const char* name, const unsigned char* palette) {
  FILE* stream = openfile(name, "wb", 0);
  if (!stream) return 0;
  if (fwrite(palette, 1, PAL_SIZE, stream) < PAL_SIZE || fflush(stream) != 0) {
    write_log_entry("Warning: File write came up short");
    write_log_entry("File '%s' attempted to write %d bytes", name, PAL_SIZE);
  }
  fclose(stream);
  return 1;
}

// A file too large for a block of its size plus one is refused (0, the old
// block kept): a cut font would be unusable anyway.
int16_t load_font(const char* name, unsigned char** block) {
  FILE* stream = openfile(name, "rb", 0);
  if (!stream) return 0;
  int32_t size = get_filesize(stream);
  if (size < 0 || size > FONT_MAX) {
    write_log_entry("Error: File '%s' is too large to load (%ld bytes, at most %ld)", name,
                    static_cast<long>(size), static_cast<long>(FONT_MAX));
    fclose(stream);
    return 0;
  }
  replace_block(block, static_cast<uint16_t>(size + 1));
  size_t got = fread(*block, 1, static_cast<size_t>(size), stream);
  if (got < static_cast<size_t>(size)) log_short_read(name, size);
  fclose(stream);
  return 1;
}

// The caller's table holds levels rows and no more: when the file has more,
// the surplus rows are left unread.
int16_t load_shadetable(const char* name, unsigned char* table, const int16_t levels) {
  FILE* stream = openfile(name, "rb", 0);
  if (!stream) return 0;
  int count = fgetc(stream);
  // An empty file has no count at all, which differs from every caller's,
  // -1 included (EOF would compare equal to it).
  if (count == EOF || count != levels) {
    write_log_entry("Error: SHD file contains a different number of shade levels!");
  }
  if (count == EOF) {
    log_short_read(name, 1);  // the count byte itself did not come
  } else {
    int rows = levels < 0 ? 0 : count < levels ? count : levels;
    size_t asked = static_cast<size_t>(rows) * 256;
    if (fread(table, 1, asked, stream) < asked) log_short_read(name, static_cast<long>(asked));
  }
  fclose(stream);
  return 1;
}

int16_t save_shadetable(const char* name, unsigned char* table, const int16_t levels) {
  FILE* stream = openfile(name, "wb", 0);
  if (!stream) return 0;
  int count = levels & 0xFF;
  size_t asked = static_cast<size_t>(count) * 256;
  bool whole = fputc(count, stream) != EOF;
  whole = fwrite(table, 1, asked, stream) == asked && whole;
  if (!whole || fflush(stream) != 0) {
    write_log_entry("Warning: File write came up short!");
    write_log_entry("File '%s' attempted to write %d bytes.", name, static_cast<int>(asked));
  }
  fclose(stream);
  return 1;
}

// ---- Text files and little-endian integers -----------------------------------

int16_t read_eol(FILE* stream, char* buffer, const uint16_t limit) {
  uint16_t count = 0;
  int c;
  while ((c = getc(stream)) != EOF && c != '\n') {
    if (!buffer) continue;
    if (count >= limit) break;
    buffer[count++] = static_cast<char>(c);
  }
  if (buffer) buffer[count] = '\0';
  if (c == EOF) return 1;
  if (!buffer || count < limit) return 0;
  write_log_entry("Max string length exceeded, %d - read_eol()", limit);
  return 3;
}

int16_t read_word(FILE* stream, char* buffer, const uint16_t limit) {
  int c = getc(stream);
  while (c == ' ' || c == '\t') c = getc(stream);
  uint16_t count = 0;
  for (; c != EOF && c != ' ' && c != '\t' && c != '\n'; c = getc(stream)) {
    if (!buffer) continue;
    if (count >= limit) break;
    buffer[count++] = static_cast<char>(c);
  }
  if (buffer) buffer[count] = '\0';
  if (c == EOF) return 1;
  if (!buffer || count < limit) return c == '\n' ? 2 : 0;
  write_log_entry("Max string length exceeded, %d - read_word()", limit);
  return 3;
}

static const int32_t WHOLE_FILE_MAX = 65000;
static const size_t PIECE = 1000;

// Opens and measures a file for the whole-file readers; a file above the
// limit ends the program.
static FILE* open_whole(const char* name, const char* mode, int32_t& size) {
  FILE* stream = openfile(name, mode, 0);
  if (!stream) return nullptr;
  size = get_filesize(stream);
  if (size > WHOLE_FILE_MAX) {
    file_bug("ERROR: *read_file() can only read files less than 65000b in size!",
             "Filename = '%s' (%d)", name, static_cast<int>(size));
  }
  if (size < 0) {
    fclose(stream);
    return nullptr;
  }
  return stream;
}

unsigned char* read_file(const char* name) {
  int32_t size;
  FILE* stream = open_whole(name, "rb", size);
  if (!stream) return nullptr;
  unsigned char* block = create_ptr(static_cast<uint16_t>(size + 1));
  // Each piece is bounded by the room left, so a file that grew after it was
  // measured cannot run past the block.
  size_t room = static_cast<size_t>(size);
  size_t off = 0;
  for (;;) {
    size_t want = room - off < PIECE ? room - off : PIECE;
    size_t got = fread(block + off, 1, want, stream);
    off += got;
    if (got < PIECE) break;
  }
  fclose(stream);
  return block;
}

char* read_textfile(const char* name) {
  int32_t size;
  FILE* stream = open_whole(name, "rt", size);
  if (!stream) return nullptr;
  unsigned char* block = create_ptr(static_cast<uint16_t>(size + 1));
  // Text mode may bring fewer bytes than the size; the block is zero beyond
  // whatever came, so the text ends there.
  size_t got = fread(block, 1, static_cast<size_t>(size), stream);
  (void)got;
  fclose(stream);
  return reinterpret_cast<char*>(block);
}

int16_t write_textfile(const char* name, const char* text) {
  FILE* stream = openfile(name, "wt", 0);
  if (!stream) return 0;
  size_t length = text ? strlen(text) : 0;
  bool whole = fwrite(text ? text : "", 1, length, stream) == length;
  // Buffered bytes that the close cannot write count as not written.
  whole = fclose(stream) == 0 && whole;
  return whole ? 1 : 0;
}

int16_t write_int(FILE* stream, const int16_t value) {
  uint16_t bits = static_cast<uint16_t>(value);
  for (int shift = 0; shift < 16; shift += 8) {
    if (fputc((bits >> shift) & 0xFF, stream) == EOF) return 0;
  }
  return 1;
}

int16_t write_long(FILE* stream, const int32_t value) {
  uint32_t bits = static_cast<uint32_t>(value);
  for (int shift = 0; shift < 32; shift += 8) {
    if (fputc(static_cast<int>((bits >> shift) & 0xFF), stream) == EOF) return 0;
  }
  return 1;
}

// ---- Start-up --------------------------------------------------------------

static const char MODULE_NAME[] = "FILEUTIL";
static const char MODULE_VERSION[] = "0.7";
static int16_t module_registered;

void fileutil_startup() {
  module_registered =
      registry.add_program(MODULE_NAME, MODULE_VERSION, "Orvandel", "19 May 1998");
}
