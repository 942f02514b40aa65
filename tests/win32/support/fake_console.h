// Test support for Windows: a console as the Windows layer's table of calls
// sees it, in place of the real one, for the tests of the run's console.
#ifndef TEST_FAKE_CONSOLE_H
#define TEST_FAKE_CONSOLE_H

#include <windows.h>

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "platform_win32.h"
#include "win32_support.h"

// A console as the table of calls sees it, in place of the real one: which
// standard handles are the console, how many processes it has, its output
// code page, what is written to it and the key events waiting in its input.
class FAKE_CONSOLE {
 public:
  struct SETUP {
    bool in, out, err;        // which standard handles are the console
    unsigned long processes;  // in its process list
  };
  explicit FAKE_CONSOLE(SETUP setup) : real_(plat_calls) {
    setup_ = setup;
    code_page_ = 437;
    written_.clear();
    modes_.clear();
    events_.clear();
    answer_.clear();
    plat_calls.get_std_handle = [](DWORD which) { return handle_of(which); };
    plat_calls.get_console_mode = [](void* handle, DWORD* mode) {
      *mode = COOKED;
      return static_cast<int>(is_console(handle));
    };
    plat_calls.set_console_mode = [](void*, DWORD mode) {
      modes_.push_back(mode);
      return 1;
    };
    system_ = plat_calls;
    plat_calls.file_type = [](void* handle) -> DWORD {  // a console's handles are devices
      for (DWORD which : {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE}) {
        if (handle == handle_of(which)) return FILE_TYPE_CHAR;
      }
      return system_.file_type(handle);
    };
    plat_calls.console_processes = [](DWORD*, DWORD) { return setup_.processes; };
    plat_calls.get_output_cp = [] { return code_page_; };
    plat_calls.set_output_cp = [](unsigned code_page) {
      code_page_ = code_page;
      return 1;
    };
    plat_calls.write_console = [](void* handle, const wchar_t* text, DWORD size, DWORD* done) {
      written_ += (handle == handle_of(STD_OUTPUT_HANDLE) ? "" : "elsewhere: ") +
                  utf8(std::wstring(text, size));
      *done = size;
      return 1;
    };
    plat_calls.flush_console_input = [](void*) {
      events_ = answer_;  // what was typed before the question goes
      return 1;
    };
    plat_calls.read_console_input = [](void*, INPUT_RECORD* record, DWORD, DWORD* read) {
      if (events_.empty()) return 0;
      *record = events_.front();
      events_.pop_front();
      *read = 1;
      return 1;
    };
  }
  ~FAKE_CONSOLE() { plat_calls = real_; }
  FAKE_CONSOLE(const FAKE_CONSOLE&) = delete;
  FAKE_CONSOLE& operator=(const FAKE_CONSOLE&) = delete;

  static const DWORD COOKED = ENABLE_PROCESSED_INPUT | ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT;

  // A key event typed during the run, waiting in the input; one typed once
  // the question is asked (its input flushed).
  void type(bool down, WORD virtual_key, wchar_t character, DWORD control_keys = 0,
            WORD repeat = 1) {
    events_.push_back(key(down, virtual_key, character, control_keys, repeat));
  }
  void answer(bool down, WORD virtual_key, wchar_t character, DWORD control_keys = 0) {
    answer_.push_back(key(down, virtual_key, character, control_keys));
  }
  unsigned code_page() const { return code_page_; }
  const std::string& written() const { return written_; }
  const std::vector<DWORD>& modes() const { return modes_; }
  size_t unread() const { return events_.size(); }

 private:
  static INPUT_RECORD key(bool down, WORD virtual_key, wchar_t character, DWORD control_keys,
                         WORD repeat = 1) {
    INPUT_RECORD r = {};
    r.EventType = KEY_EVENT;
    r.Event.KeyEvent = {down, repeat, virtual_key, 0, {character}, control_keys};
    return r;
  }
  static void* handle_of(DWORD which) {
    return reinterpret_cast<void*>(static_cast<uintptr_t>(0x1000 - which));
  }
  static bool is_console(void* handle) {
    return (handle == handle_of(STD_INPUT_HANDLE) && setup_.in) ||
           (handle == handle_of(STD_OUTPUT_HANDLE) && setup_.out) ||
           (handle == handle_of(STD_ERROR_HANDLE) && setup_.err);
  }

  const PLAT_CALLS real_;
  static inline PLAT_CALLS system_ = {};
  static inline SETUP setup_ = {};
  static inline unsigned code_page_ = 0;
  static inline std::string written_;
  static inline std::vector<DWORD> modes_;
  static inline std::deque<INPUT_RECORD> events_;
  static inline std::deque<INPUT_RECORD> answer_;
};

#endif
