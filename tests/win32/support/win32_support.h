// Test support for Windows: texts between UTF-8 and UTF-16, the built tool
// beside the tests, environment variables, attributes, and a file held open
// by another handle.
#ifndef TEST_WIN32_SUPPORT_H
#define TEST_WIN32_SUPPORT_H

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "child.h"
#include "platform.h"

std::wstring wide(const std::string& utf8);
std::string utf8(const std::wstring& wide);

// Console and pipe output as the program meant it: every CR LF read as LF.
std::string lf_lines(const std::string& text);

// The exit code of the child that ended last, as the system gives it: an
// exception or a Ctrl-C (STATUS_CONTROL_C_EXIT) too, which its status is -1 for.
uint32_t last_exit_code();

// Which file an open stream reads: the volume and file index of the handle
// under it. False when it cannot be told.
bool stream_id(FILE* stream, PLAT_FILE_ID* id);

// lumentor.exe, built beside the test programs.
std::string tool_path();

// The user running the tests, as SDDL spells a SID; and an SDDL text with
// every "ME" that user.
std::string me();
std::string as_me(std::string sddl);

// Runs a program in dir as one started without a standard output handle
// (standard input the null device); out is what it wrote to standard
// error, CR LF read as LF.
CHILD_RESULT run_without_output(const std::string& path, const std::vector<std::string>& args,
                                const std::string& dir);

// Runs a program in dir (standard input the null device) with standard
// output a pipe whose reader has gone; out is what it wrote to standard
// error, CR LF read as LF.
CHILD_RESULT run_into_closed_pipe(const std::string& path, const std::vector<std::string>& args,
                                  const std::string& dir);

// Runs a program in dir (standard input the null device) with standard
// output going into a pipe or, when file is given, into that file: every
// byte it wrote there, CR LF as CR LF.
std::string run_for_bytes(const std::string& path, const std::vector<std::string>& args,
                          const std::string& dir, const std::string& file = "");

// Sets a variable of this process for its lifetime, then puts back what was
// there (or nothing).
class ENV_GUARD {
 public:
  ENV_GUARD(const std::string& name, const std::string& value);
  ~ENV_GUARD();
  ENV_GUARD(const ENV_GUARD&) = delete;
  ENV_GUARD& operator=(const ENV_GUARD&) = delete;

 private:
  std::string name_, old_;
  bool had_;
};

// GetFileAttributesW, or 0xFFFFFFFF for none; SetFileAttributesW.
uint32_t attributes_of(const std::string& path);
void set_attributes(const std::string& path, uint32_t attributes);

// A file open through another handle while it lives, shared as share says
// (FILE_SHARE_... bits): as another program holds it.
class HELD_FILE {
 public:
  HELD_FILE(const std::string& path, uint32_t share);
  ~HELD_FILE();
  HELD_FILE(const HELD_FILE&) = delete;
  HELD_FILE& operator=(const HELD_FILE&) = delete;

 private:
  void* handle_;
};

#endif
