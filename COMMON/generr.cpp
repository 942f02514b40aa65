/*
 * Keeps a fixed-size table of error codes with their texts, and ends the program with a printed
 * report when it cannot go on. The constructor loads the standard texts, add_error appends to
 * them, and lookups scan the filled part from the front. Both forms of bug save errno, print the
 * common head through write_report_head, add their own detail and leave through end_report. Until
 * generr_startup runs the table is empty, so an earlier stop by code prints the fallback text.
 */
#include "generr.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "fileutil.h"
#include "genmem.h"
#include "genutil.h"
#include "platform.h"

// The code of the last failure, 0 for none. Many successful calls reset it, so read it straight
// after the call in question.
uint16_t err_code = 0;
uint16_t ext_err_code = 0;

// ---- ERROR_REC -------------------------------------------------------------

ERROR_REC::~ERROR_REC() { destroy(); }

void ERROR_REC::destroy() {
  delete[] message;
  message = nullptr;
  code = 0;
}

// ---- ERROR_TYPE ------------------------------------------------------------

static const char* const STANDARD_ERRORS[] = {
    "No error generated.",
    "Failed to open file!",
    "Could not read from file!",
    "Could not write to file!",
    "Not enough memory to allocate pointer!",
    "General array index overflow detected!",
    "Critical...Corrupt heap space detected!",
    "Maximum array index reached, could not add entry!",
    "Received invalid NULL pointer!",
    "Invalid input received!",
    "Cannot allocate more than 64kb at a time!",
    "Graphics mode related error.",
    "Mouse related error.",
    "Keyboard related error.",
};

ERROR_TYPE::ERROR_TYPE() : errors{}, num_errors(0), program(nullptr), version(nullptr) {
  change_program("GENERR", "0.1b");
  // A code is the text's position in STANDARD_ERRORS, so the 14 texts take 0 to 13. A text
  // inserted in the middle would shift codes that other modules set as plain numbers, such as 8
  // for a null pointer.
  uint16_t code = 0;
  for (const char* message : STANDARD_ERRORS) add_error(code++, message);
}

ERROR_TYPE::~ERROR_TYPE() { destroy(); }

void ERROR_TYPE::destroy() {
  for (ERROR_REC& record : errors) record.destroy();
  num_errors = 0;
  delete[] program;
  delete[] version;
  program = nullptr;
  version = nullptr;
}

// Returns 0 when all 50 records are taken. Duplicate codes are not refused: the second entry uses
// up a record, but get_error keeps returning the first.
int16_t ERROR_TYPE::add_error(uint16_t code, const char* message) {
  if (num_errors >= MAX_ERRORS) {
    write_log_entry("Maximum number of errors %d exceeded!", MAX_ERRORS);
    return 0;
  }
  ERROR_REC& record = errors[num_errors];
  record.code = code;
  record.message = create_ptr(message);
  // Counted last, so a stop inside create_ptr, which may search this table, does not meet a
  // half-filled record.
  ++num_errors;
  return 1;
}

// Copies before freeing, so text may point into the field it replaces, and a stop for lack of
// memory can still print the old value. A null text keeps the current one.
static void replace_text(char*& field, const char* text) {
  if (!text) return;
  char* copy = create_ptr(text);
  delete[] field;
  field = copy;
}

void ERROR_TYPE::change_program(const char* new_program, const char* new_version) {
  replace_text(program, new_program);
  replace_text(version, new_version);
}

int16_t ERROR_TYPE::error_exists(uint16_t code) {
  for (int16_t i = 0; i < num_errors; ++i) {
    if (errors[i].code == code) return 1;
  }
  return 0;
}

// The text belongs to the table and lasts until destroy. It is null for an entry added with a null
// message.
const char* ERROR_TYPE::get_error(uint16_t code) {
  for (int16_t i = 0; i < num_errors; ++i) {
    if (errors[i].code == code) return errors[i].message;
  }
  write_log_entry("Error code %u not found", static_cast<unsigned>(code));
  return "Specified Error code not found.";
}

static constinit STATIC_STORE<ERROR_TYPE> error_store;
constinit ERROR_TYPE& error_handler = error_store.obj;

static int16_t module_registered;

// Nothing may be added to the table before this call: the constructor starts from empty fields and
// would lose the earlier entries with their memory.
void generr_startup() {
  // The table so far is the all-zero empty one, which owns nothing: it is
  // built over in place.
  new (&error_handler) ERROR_TYPE();
  module_registered = registry.add_program("GENERR", "0.1b", "Orvandel", "19 May 1998");
}

// ---- Critical stop ---------------------------------------------------------

static void write_system_error(int number) {
  if (number <= 0) {
    printf("     No System Error Registered\n");
  } else if (number < plat_sys_nerr()) {
    printf("     System Error(%d): %s\n", number, strerror(number));
  } else {
    printf("     System Error: %d\n", number);
  }
}

static void write_internal_error() {
  if (err_code == 0) {
    printf("     No Internal Error Registered\n\n");
    return;
  }
  const char* message = error_handler.get_error(err_code);
  printf("     Internal Error(%u,%u): %s\n\n", static_cast<unsigned>(err_code),
         static_cast<unsigned>(ext_err_code), message ? message : "None");
}

// The report up to and with its message line; the caller writes the detail.
static void write_report_head(int system_error, const char* message) {
  plat_screen_reset();
  printf("Critical Error: Program Terminated\n");
  if (error_handler.program) {
    if (error_handler.version) {
      printf("     Program %s, version %s\n", error_handler.program, error_handler.version);
    } else {
      printf("     Program %s\n", error_handler.program);
    }
  }
  printf(
      "\nA critical error has occured and the program was terminated.  You may\n"
      "wish to record this error information along with conditions before the\n"
      "crash (what you were doing), system info (OS, config files) and send a\n"
      "bug report to the appropiate individuals.\n\n");
  printf("      Heap Status: %s\n", get_heapstring());
  // Widened to match %lu. The used and total figures are 0 when the heap check fails; the free
  // figure does not depend on it.
  const unsigned long used = get_memused(), left = get_memleft(), total = get_memtotal();
  printf("      Used/Free/Total Memory: %lu / %lu / %lu bytes\n", used, left, total);
  write_system_error(system_error);
  write_internal_error();
  printf("Error Message: %s\n", message ? message : "None");
}

// The normal exit runs the functions registered with atexit (the log's
// closing among them), then the library's exit step, then flushes the streams.
[[noreturn]] static void end_report() {
  printf("\n\n");
  exit(0);
}

void bug(const char* message, const char* format, ...) {
  const int system_error = errno;  // before the screen reset can touch it
  write_report_head(system_error, message);
  if (format) {
    printf("    ");
    va_list args;
    va_start(args, format);
    vprintf(format, args);
    va_end(args);
  }
  end_report();
}

// Room for 200 characters of detail; a longer expansion is cut.
static const size_t BUG_DETAIL_SIZE = 201;

// The message is the table's text for code, while the Internal Error line still shows err_code.
// With err_code 0, bug(4, ...) prints the memory message and "No Internal Error Registered".
void bug(uint16_t code, const char* format, ...) {
  // Taken first, since formatting and the log entry of a failed lookup can change errno.
  const int system_error = errno;
  char detail[BUG_DETAIL_SIZE] = "";
  if (format) {
    va_list args;
    va_start(args, format);
    vsnprintf(detail, sizeof detail, format, args);
    va_end(args);
  }
  // The detail is finished text: a per-cent sign in it is printed as it is.
  write_report_head(system_error, error_handler.get_error(code));
  printf("    %s", detail);
  end_report();
}
