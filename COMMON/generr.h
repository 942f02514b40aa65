// GENERR: the error table, the last-error code and the critical stop.
#ifndef GENERR_H
#define GENERR_H

#include <cstdint>

#include "genutil.h"

extern uint16_t err_code;
extern uint16_t ext_err_code;

class ERROR_REC {
 public:
  uint16_t code;
  char* message;

  constexpr ERROR_REC() : code(0), message(nullptr) {}
  ~ERROR_REC();
  void destroy();
};

const int16_t MAX_ERRORS = 50;

class ERROR_TYPE {
 public:
  ERROR_REC errors[MAX_ERRORS];
  int16_t num_errors;
  char* program;
  char* version;

  ERROR_TYPE();
  constexpr explicit ERROR_TYPE(ZERO_INIT_TAG)
      : errors{}, num_errors(0), program(nullptr), version(nullptr) {}
  ~ERROR_TYPE();

  void destroy();
  int16_t add_error(uint16_t code, const char* message);
  void change_program(const char* program, const char* version);
  int16_t error_exists(uint16_t code);
  const char* get_error(uint16_t code);
};

extern ERROR_TYPE& error_handler;

// The critical stop: writes the stop report to standard output and ends the
// program through exit(0). Neither form returns.
[[noreturn]] void bug(const char* message, const char* format, ...);
[[noreturn]] void bug(uint16_t code, const char* format, ...);

#endif
