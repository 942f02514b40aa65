// The Windows platform layer's table of system calls. Every allocation of the
// library's blocks and every file-system call of platform_win32.cpp goes
// through it, so that a test can put a failing call in the place of any of
// them. The defaults are the system's own calls, one each (a few with their
// fixed arguments filled in). Only the Windows layer and the tests of it
// include this header.
//
// Windows' types are spelt out so that no <windows.h> is needed here: a
// HANDLE is a void* (INVALID_HANDLE_VALUE is (void*)-1), a DWORD an unsigned
// long (32 bits on Windows), a BOOL an int; a failed call sets the thread's
// last error, as the system's own calls do.
#ifndef PLATFORM_WIN32_H
#define PLATFORM_WIN32_H

#include <cstddef>
#include <cstdint>
#include <cstdio>

struct _WIN32_FIND_DATAW;
struct _WIN32_FILE_ATTRIBUTE_DATA;
struct _BY_HANDLE_FILE_INFORMATION;

struct PLAT_CALLS {
  // Blocks that are released with delete[]: ::operator new[] without throwing.
  void* (*alloc)(size_t size);
  // CreateFileW without security attributes or template; INVALID_HANDLE_VALUE
  // on failure.
  void* (*create_file)(const wchar_t* path, unsigned long access, unsigned long share,
                       unsigned long disposition, unsigned long flags);
  int (*close_handle)(void* handle);
  int (*read_file)(void* handle, void* buffer, unsigned long size, unsigned long* done);
  int (*write_file)(void* handle, const void* buffer, unsigned long size, unsigned long* done);
  int (*flush_file)(void* handle);  // FlushFileBuffers
  int (*file_info)(void* handle, struct _BY_HANDLE_FILE_INFORMATION* info);
  // SetFileInformationByHandle(FileBasicInfo): the attributes and the
  // creation time (a FILETIME as 64 bits; 0 leaves it).
  int (*set_basic_info)(void* handle, unsigned long attributes, uint64_t created);
  // GetFileAttributesExW(GetFileExInfoStandard).
  int (*attributes)(const wchar_t* path, struct _WIN32_FILE_ATTRIBUTE_DATA* data);
  // GetFinalPathNameByHandleW with a drive letter where there is one; the
  // length, or 0 on failure.
  unsigned long (*final_path)(void* handle, wchar_t* buffer, unsigned long size);
  // GetSecurityInfo on a file handle: the parts named by what (a
  // SECURITY_INFORMATION) as one self-relative descriptor, released with
  // LocalFree. A Win32 error code, 0 on success.
  unsigned long (*get_security)(void* handle, unsigned long what, void** descriptor);
  // SetKernelObjectSecurity: those parts of the descriptor set on the handle.
  int (*set_security)(void* handle, unsigned long what, void* descriptor);
  int (*move_file)(const wchar_t* from, const wchar_t* to,
                   unsigned long flags);  // MoveFileExW
  int (*delete_file)(const wchar_t* path);
  // SetFileInformationByHandle(FileDispositionInfo): the open file goes when
  // its handle closes. It needs no name, so a file can be taken back even
  // when no memory is left to spell one.
  int (*discard_file)(void* handle);
  // FindFirstFileExW(FindExInfoBasic) over a pattern; INVALID_HANDLE_VALUE
  // on failure.
  void* (*find_first)(const wchar_t* pattern, struct _WIN32_FIND_DATAW* data);
  int (*find_next)(void* find, struct _WIN32_FIND_DATAW* data);
  int (*find_close)(void* find);
  int (*set_cwd)(const wchar_t* path);  // SetCurrentDirectoryW
  // GetCurrentDirectoryW: the length, or the size needed when the buffer is
  // too small, or 0 on failure.
  unsigned long (*get_cwd)(unsigned long size, wchar_t* buffer);
  // CreatePipe without security attributes: the two ends of an anonymous pipe.
  int (*create_pipe)(void** read_end, void** write_end, unsigned long size);
  // _beginthreadex: a thread running body(arg); null when none can be had.
  void* (*start_thread)(unsigned (*body)(void* arg), void* arg);
  // A C run-time stream over a handle (_open_osfhandle, _fdopen), which owns
  // the handle from then on; flags are _open_osfhandle's (_O_RDONLY,
  // _O_TEXT ...). Null, the handle closed, when no stream can be had. The
  // stream's own reads and writes are the run-time's: a stream that must
  // write through this table is a save's (platform_win32.cpp).
  FILE* (*open_stream)(void* handle, int flags, const char* mode);
};

extern PLAT_CALLS plat_calls;

// ---- For the tests of the layer ---------------------------------------------

// One console key event as ReadConsoleInputW reports it.
struct PLAT_KEY_EVENT {
  bool down;              // pressed (true) or released
  uint16_t repeat;        // how often the key came, held down
  uint16_t virtual_key;   // VK_... code
  wchar_t character;      // the character it types, 0 for none
  uint32_t control_keys;  // dwControlKeyState: Alt, Ctrl, Shift, locks
};
// What getch makes of one event: the key (a character below 128, 27 for
// Esc), PLAT_KEY_UNKNOWN for a key that types no character (an arrow, a
// function key), one outside ASCII (a letter with an accent) or a key with
// Alt (Alt+Y, as a DOS getch gave it: an extended key), and -1 for an event
// that is no key press at all (a release, Shift, Ctrl, Alt, a lock key).
// AltGr (Ctrl and right Alt together) types its character as it is.
int plat_win32_decode_key(const PLAT_KEY_EVENT& event);
// The console input mode getch reads a key in, from the mode before: no line
// input and no echo; no virtual-terminal input, which would turn an arrow
// key into Esc, "[" and a letter (three keys, the first an Esc); processed
// input on, so that Ctrl-C ends the program at a prompt as it does anywhere.
unsigned long plat_win32_key_read_mode(unsigned long mode);

#endif
