// Test support: an environment variable set for the life of an object, then
// unset.
#ifndef TEST_ENV_VAR_H
#define TEST_ENV_VAR_H

#include <cstdlib>
#include <string>
#ifdef _WIN32
#include <windows.h>
#endif

class ENV_VAR {
 public:
  ENV_VAR(const char* name, const std::string& value) : name_(name) { set(value.c_str()); }
  ~ENV_VAR() { set(nullptr); }
  ENV_VAR(const ENV_VAR&) = delete;
  ENV_VAR& operator=(const ENV_VAR&) = delete;

 private:
  void set(const char* value) {
#ifdef _WIN32
    SetEnvironmentVariableA(name_, value);
#else
    if (value) {
      setenv(name_, value, 1);
    } else {
      unsetenv(name_);
    }
#endif
  }
  const char* name_;
};

#endif
