/*
 * Keeps a list of the modules in use, starts the library and shuts it down, and supplies small
 * character and number helpers. The static object library_autorun calls library_startup during
 * static initialisation; that hands over library_exit for the end of the program and runs the
 * start-up steps, several of which enter their module through add_program. The registry owns its
 * records and each record owns copies of its four texts, so destroying the registry frees them
 * all. Adding, fetching and listing report through err_code, with 0 for success.
 */
#include "genutil.h"

#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <new>

#include "fileutil.h"
#include "generr.h"
#include "genmem.h"
#include "platform.h"

// ---- Module registry -------------------------------------------------------

REG_PROGRAM::REG_PROGRAM() : name(nullptr), version(nullptr), author(nullptr), date(nullptr) {}

REG_PROGRAM::REG_PROGRAM(const char* name, const char* version, const char* author,
                         const char* date)
    : name(create_ptr(name)),
      version(create_ptr(version)),
      author(create_ptr(author)),
      date(create_ptr(date)) {}

REG_PROGRAM::~REG_PROGRAM() { destroy(); }

// Being noexcept, a null result makes the new expression yield null without running the
// constructor, so add_program can write its own report.
void* REG_PROGRAM::operator new(size_t size, const std::nothrow_t&) noexcept {
  return plat_alloc(size);
}

void* REG_PROGRAM::operator new[](size_t size, const std::nothrow_t&) noexcept {
  return plat_alloc(size);
}

// Code 4 is the table's "Not enough memory to allocate pointer!".
static void* record_block(size_t size) {
  void* block = plat_alloc(size);
  // The plain forms of new must not return null, because the new expression does not test for it;
  // the program stops instead.
  if (!block) bug(4, "REG_PROGRAM::operator new() (%zu)", size);
  return block;
}

void* REG_PROGRAM::operator new(size_t size) { return record_block(size); }

void* REG_PROGRAM::operator new[](size_t size) { return record_block(size); }

// The table's blocks are arrays of bytes.
void REG_PROGRAM::operator delete(void* record) noexcept { ::operator delete[](record); }

void REG_PROGRAM::operator delete[](void* records) noexcept { ::operator delete[](records); }

void REG_PROGRAM::destroy() {
  for (char** field : {&name, &version, &author, &date}) {
    delete[] *field;
    *field = nullptr;
  }
}

REG_TYPE::REG_TYPE() : initialized(0), programs{}, num_programs(0) { build(); }

REG_TYPE::~REG_TYPE() { destroy(); }

// On a fresh registry GENUTIL takes index 0, because add_program builds the table before it stores
// another module's entry.
void REG_TYPE::build() {
  if (initialized) return;
  for (REG_PROGRAM*& slot : programs) slot = nullptr;
  num_programs = 0;
  initialized = 1;  // before the registration below, which must not build again
  add_program("GENUTIL", "1.0", "Orvandel", "19 May 1998");
}

static size_t text_length(const char* text) { return text ? strlen(text) : 0; }

int16_t REG_TYPE::add_program(const char* name, const char* version, const char* author,
                              const char* date) {
  if (!initialized) build();
  if (num_programs >= REG_MAX_PROGRAMS) {
    err_code = 7;
    return 0;
  }
  const uint16_t i = num_programs;
  if (!programs[i]) {
    programs[i] = new (std::nothrow) REG_PROGRAM();
    if (!programs[i]) {
      const size_t size = text_length(name) + text_length(version) + text_length(author) +
                          text_length(date) + 8;
      bug(error_handler.get_error(err_code), "REG_TYPE::add_program() - *programs[%d] (%u)",
          i, static_cast<unsigned>(size));
    }
  } else {
    write_log_entry("Warning: REG_TYPE::*programs[%d] already exists!", i);
    // The record is reused, so its old texts are freed before the fields are overwritten below.
    programs[i]->destroy();
  }
  REG_PROGRAM* record = programs[i];
  record->name = create_ptr(name);
  record->version = create_ptr(version);
  record->author = create_ptr(author);
  record->date = create_ptr(date);
  ++num_programs;
  err_code = 0;
  return 1;
}

// The index counts from 0. The record stays owned by the registry and is gone after destroy.
REG_PROGRAM* REG_TYPE::get_program(uint16_t index) {
  if (index >= num_programs) {
    err_code = 5;
    return nullptr;
  }
  err_code = 0;
  return programs[index];
}

static void write_field(FILE* stream, const char* label, const char* text) {
  fprintf(stream, "%s%s\n", label, text ? text : "NULL");
}

// fields is a set of bits: 1 program, 2 version, 4 date, 8 author. A value of 5 writes the program
// and date of each module, and 0 writes just the count line.
void REG_TYPE::fwrite_modules(FILE* stream, int16_t fields) {
  if (!stream) {
    err_code = 8;
    return;
  }
  fprintf(stream, "%u Modules currently in use.\n", static_cast<unsigned>(num_programs));
  if (fields) {
    for (uint16_t i = 0; i < num_programs; ++i) {
      const REG_PROGRAM* record = get_program(i);
      fprintf(stream, "     %u) ", static_cast<unsigned>(i + 1));
      if (!record) {
        fputs("Pointer = NULL!\n", stream);
        continue;
      }
      if (fields & 1) write_field(stream, "Program: ", record->name);
      if (fields & 2) write_field(stream, "         Version: ", record->version);
      if (fields & 4) write_field(stream, "         Date: ", record->date);
      if (fields & 8) write_field(stream, "         Created By: ", record->author);
    }
  }
  err_code = 0;
}

// Walks the whole array rather than the counted part; deleting null does nothing, so a repeated
// call has no effect. initialized stays set, so a later add_program does not enter GENUTIL again.
void REG_TYPE::destroy() {
  for (REG_PROGRAM*& slot : programs) {
    delete slot;
    slot = nullptr;
  }
  num_programs = 0;
}

static constinit STATIC_STORE<REG_TYPE> registry_store;
constinit REG_TYPE& registry = registry_store.obj;

// ---- Start-up and exit -----------------------------------------------------

void genutil_startup() { registry.build(); }

// Runs after every function a program registers with atexit, whenever it
// was registered (also by start-up code that ran before the library's):
// the registry is emptied, then the error table.
static void library_exit() {
  registry.destroy();
  error_handler.destroy();
}

// The library's start-up steps in their fixed order, before main. Each
// global they touch is constant-initialised, so the order of the C++ run-time
// among translation units plays no part.
void library_startup() {
  plat_at_final_exit(library_exit);
  fileutil_startup();
  genutil_startup();
  genstrin_startup();
  genmem_startup();
  // The steps above run with an empty error table and must add nothing to it, as it is constructed
  // afresh here.
  generr_startup();
}

static AUTORUN_TYPE library_autorun(library_startup);

// ---- Character classes -----------------------------------------------------

int16_t iscomment(char c) { return c == ';' || c == '#'; }

int16_t isprintable(char c) {
  const unsigned char u = static_cast<unsigned char>(c);
  return u >= 0x20 && u <= 0x7E;
}

// These are the separators chr_rpunc looks for when it searches back from the end of a string.
int16_t ispunctuation(unsigned char c) { return c == ' ' || c == '-' || c == '/' || c == '\\'; }

int16_t isextpunct(unsigned char c) {
  // strchr also matches the terminator, so a zero byte has to be ruled out first.
  return (c != '\0' && strchr(" !\"'(),-.:;?[]`", c) != nullptr) || c >= 0xFC;
}

// ---- Numeric utilities -----------------------------------------------------

uint32_t powl2(int16_t n) { return n >= 0 && n <= 31 ? UINT32_C(1) << n : 0; }

// Powers that 16 bits cannot hold, and negative ones, give 0: pow2(15) is 32768, pow2(16) is 0.
uint16_t pow2(int16_t n) { return n >= 0 && n <= 15 ? static_cast<uint16_t>(1u << n) : 0; }

int16_t sign(int16_t x) { return x > 0 ? 1 : (x < 0 ? -1 : 0); }

// Exchanges without a temporary: 5 and 3 become 6 and 3, then 6 and 5, then 3 and 5. The arguments
// must be two different variables, since on a single one the first step leaves 0.
void swap(int16_t& a, int16_t& b) {
  a ^= b;
  b ^= a;
  a ^= b;
}

int16_t max_string_length = 101;

// Indexed from 0, so June is entry 5. Entries are three or four letters long, so columns need room
// for four.
const char* const month_abr[12] = {"Jan", "Feb", "Mar",  "Apr", "May", "June",
                                   "July", "Aug", "Sept", "Oct", "Nov", "Dec"};
const char* const months[12] = {"January", "February", "March",     "April",
                                "May",     "June",     "July",      "August",
                                "September", "October", "November", "December"};

AUTORUN_TYPE::AUTORUN_TYPE(void (*function)()) {
  if (function) function();
}
