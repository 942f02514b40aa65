// GENUTIL: the module registry, character classes, numeric utilities and
// month names, and the start-up arrangement of the whole library.
#ifndef GENUTIL_H
#define GENUTIL_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <new>

// Tag for the constant-initialised (all-zero) state of the library's global
// objects, so they are valid before any start-up step has run.
struct ZERO_INIT_TAG {};
inline constexpr ZERO_INIT_TAG ZERO_INIT{};

// Storage for a global whose life the library steers itself: constant
// initialised, never destroyed by the run-time (the exit step empties it).
template <class T>
union STATIC_STORE {
  T obj;
  constexpr STATIC_STORE() : obj(ZERO_INIT) {}
  ~STATIC_STORE() {}
};

class REG_PROGRAM {
 public:
  char* name;
  char* version;
  char* author;
  char* date;

  REG_PROGRAM();
  REG_PROGRAM(const char* name, const char* version, const char* author,
              const char* date);
  ~REG_PROGRAM();
  void destroy();

  // Records come from the platform's allocation table, as every block of the
  // library does, so that a test can refuse one. Created with plain new
  // (one or an array), a record whose memory cannot be had ends the program
  // through the critical stop, as any allocation of the library does; the
  // nothrow forms hand back null, and the registry raises its own stop.
  static void* operator new(size_t size);
  static void* operator new[](size_t size);
  static void* operator new(size_t size, const std::nothrow_t&) noexcept;
  static void* operator new[](size_t size, const std::nothrow_t&) noexcept;
  static void operator delete(void* record) noexcept;
  static void operator delete[](void* records) noexcept;
};

const uint16_t REG_MAX_PROGRAMS = 20;

class REG_TYPE {
 public:
  int16_t initialized;
  REG_PROGRAM* programs[REG_MAX_PROGRAMS];
  uint16_t num_programs;

  REG_TYPE();
  constexpr explicit REG_TYPE(ZERO_INIT_TAG)
      : initialized(0), programs{}, num_programs(0) {}
  ~REG_TYPE();

  void build();  // the constructor's work: builds unless already built
  int16_t add_program(const char* name, const char* version,
                      const char* author, const char* date);
  REG_PROGRAM* get_program(uint16_t index);
  void fwrite_modules(FILE* stream, int16_t fields);
  void destroy();
};

extern REG_TYPE& registry;

// Start-up steps of the library's modules. GENUTIL's start-up runs them once
// before main, in this order, and registers the library's exit step.
void fileutil_startup();
void genutil_startup();
void genstrin_startup();
void genmem_startup();
void generr_startup();
// The whole start-up as it runs before main: the library's exit step is
// registered, then the steps above run in their order. Tests run it again in
// a child process, from the zero state of registry and error table.
void library_startup();

// Character classes: 1 for a member, else 0.
int16_t iscomment(char c);
int16_t isprintable(char c);
int16_t ispunctuation(unsigned char c);
int16_t isextpunct(unsigned char c);

// Numeric utilities.
uint32_t powl2(int16_t n);
uint16_t pow2(int16_t n);
int16_t sign(int16_t x);
void swap(int16_t& a, int16_t& b);

extern int16_t max_string_length;
extern const char* const month_abr[12];
extern const char* const months[12];

// Declaring a global AUTORUN_TYPE makes its function a start-up step.
class AUTORUN_TYPE {
 public:
  explicit AUTORUN_TYPE(void (*function)());
};

#endif
