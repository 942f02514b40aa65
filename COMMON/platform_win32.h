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
struct _INPUT_RECORD;
struct _CONSOLE_SCREEN_BUFFER_INFO;
struct _SYSTEMTIME;
struct _FILETIME;

// The one list of the table. Each entry gives the kind's name for the tests
// (FC_<KIND>), the entry's name, its result and parameters, the arguments
// that pass them on, what it returns when it fails, the error a real system
// gives then, and how it fails: LAST_ERROR sets the thread's last error;
// RELEASES also releases what it was given, as a failed CloseHandle still
// closes; ERRNO sets errno instead; STATUS returns the error itself;
// CONSUMES sets errno and closes the handle it was given; NEVER is a call
// the system never fails, which a test may replace but no fault fails. The
// calls the system gives no result return 0 here. The table, its
// defaults (sys_<name> in platform_win32.cpp), the tests' kinds, their
// names and their wrappers all come from this list.
#define PLAT_WIN32_CALLS(X)                                                                        \
  /* Blocks that are released with delete[]: ::operator new[] without throwing. */                 \
  X(ALLOC, alloc, void*, (size_t size), (size), nullptr, ENOMEM, ERRNO)                            \
  /* CreateFileW without security attributes or template. */                                       \
  X(CREATE_FILE, create_file, void*,                                                               \
    (const wchar_t* path, unsigned long access, unsigned long share, unsigned long disposition,    \
     unsigned long flags),                                                                         \
    (path, access, share, disposition, flags), PLAT_NO_HANDLE, ERROR_ACCESS_DENIED, LAST_ERROR)    \
  X(CLOSE_HANDLE, close_handle, int, (void* handle), (handle), 0, ERROR_INVALID_HANDLE, RELEASES)  \
  X(READ_FILE, read_file, int,                                                                     \
    (void* handle, void* buffer, unsigned long size, unsigned long* done),                         \
    (handle, buffer, size, done), 0, ERROR_READ_FAULT, LAST_ERROR)                                 \
  /* ReadFile at an offset (an OVERLAPPED one, on a handle opened for plain reads). */           \
  X(READ_FILE_AT, read_file_at, int,                                                               \
    (void* handle, void* buffer, unsigned long size, uint64_t offset, unsigned long* done),        \
    (handle, buffer, size, offset, done), 0, ERROR_READ_FAULT, LAST_ERROR)                         \
  X(WRITE_FILE, write_file, int,                                                                   \
    (void* handle, const void* buffer, unsigned long size, unsigned long* done),                   \
    (handle, buffer, size, done), 0, ERROR_DISK_FULL, LAST_ERROR)                                  \
  /* FlushFileBuffers. */                                                                          \
  X(FLUSH_FILE, flush_file, int, (void* handle), (handle), 0, ERROR_DISK_FULL, LAST_ERROR)         \
  X(FILE_INFO, file_info, int, (void* handle, struct _BY_HANDLE_FILE_INFORMATION* info),           \
    (handle, info), 0, ERROR_ACCESS_DENIED, LAST_ERROR)                                            \
  /* GetFileType: FILE_TYPE_UNKNOWN (0) when it fails. */                                          \
  X(FILE_TYPE, file_type, unsigned long, (void* handle), (handle), 0, ERROR_INVALID_HANDLE,        \
    LAST_ERROR)                                                                                    \
  /* SetFileInformationByHandle(FileBasicInfo): the attributes and the */                          \
  /* creation time (a FILETIME as 64 bits; 0 leaves it). */                                        \
  X(SET_BASIC_INFO, set_basic_info, int,                                                           \
    (void* handle, unsigned long attributes, uint64_t created), (handle, attributes, created), 0,  \
    ERROR_ACCESS_DENIED, LAST_ERROR)                                                               \
  /* GetFileAttributesExW(GetFileExInfoStandard). */                                               \
  X(ATTRIBUTES, attributes, int, (const wchar_t* path, struct _WIN32_FILE_ATTRIBUTE_DATA* data),   \
    (path, data), 0, ERROR_ACCESS_DENIED, LAST_ERROR)                                              \
  /* GetFinalPathNameByHandleW with a drive letter where there is one; the */                      \
  /* length, or 0 on failure. */                                                                   \
  X(FINAL_PATH, final_path, unsigned long, (void* handle, wchar_t* buffer, unsigned long size),    \
    (handle, buffer, size), 0, ERROR_NOT_ENOUGH_MEMORY, LAST_ERROR)                                \
  /* GetFullPathNameW: the length, or the size needed, or 0 on failure. */                         \
  X(FULL_PATH, full_path, unsigned long,                                                           \
    (const wchar_t* path, unsigned long size, wchar_t* buffer), (path, size, buffer), 0,           \
    ERROR_INVALID_NAME, LAST_ERROR)                                                                \
  /* GetDriveTypeW of a root ("X:\"); DRIVE_NO_ROOT_DIR (1) for none. */                           \
  X(DRIVE_TYPE, drive_type, unsigned, (const wchar_t* root), (root), 1, ERROR_NOT_READY,           \
    LAST_ERROR)                                                                                    \
  /* GetEnvironmentVariableW: the length, or the size needed, or 0. */                             \
  X(GET_ENV, get_env, unsigned long, (const wchar_t* name, wchar_t* buffer, unsigned long size),   \
    (name, buffer, size), 0, ERROR_ENVVAR_NOT_FOUND, LAST_ERROR)                                   \
  /* GetSecurityInfo on a file handle: the parts named by what (a */                               \
  /* SECURITY_INFORMATION) as one self-relative descriptor, released with */                       \
  /* LocalFree. A Win32 error code, 0 on success. */                                               \
  X(GET_SECURITY, get_security, unsigned long,                                                     \
    (void* handle, unsigned long what, void** descriptor), (handle, what, descriptor),             \
    ERROR_ACCESS_DENIED, ERROR_ACCESS_DENIED, STATUS)                                              \
  /* SetKernelObjectSecurity: those parts of the descriptor set on the handle. */                  \
  X(SET_SECURITY, set_security, int, (void* handle, unsigned long what, void* descriptor),         \
    (handle, what, descriptor), 0, ERROR_ACCESS_DENIED, LAST_ERROR)                                \
  /* MoveFileExW. */                                                                               \
  X(MOVE_FILE, move_file, int, (const wchar_t* from, const wchar_t* to, unsigned long flags),      \
    (from, to, flags), 0, ERROR_ACCESS_DENIED, LAST_ERROR)                                         \
  X(DELETE_FILE, delete_file, int, (const wchar_t* path), (path), 0, ERROR_ACCESS_DENIED,          \
    LAST_ERROR)                                                                                    \
  /* CreateDirectoryW with that security descriptor; for null, with what */                        \
  /* its parent passes on. */                                                                      \
  X(CREATE_DIRECTORY, create_directory, int, (const wchar_t* path, void* descriptor),              \
    (path, descriptor), 0, ERROR_ACCESS_DENIED, LAST_ERROR)                                        \
  /* SetFileInformationByHandle(FileDispositionInfo): the open file goes when */                   \
  /* its handle closes. It needs no name, so a file can be taken back even */                      \
  /* when no memory is left to spell one. */                                                       \
  X(DISCARD_FILE, discard_file, int, (void* handle), (handle), 0, ERROR_ACCESS_DENIED, LAST_ERROR) \
  /* SetFileInformationByHandle(FileDispositionInfoEx), DELETE with */                             \
  /* POSIX_SEMANTICS: the open file's name goes the moment this handle */                          \
  /* closes, whatever other handles to the file stay open. Windows 10 1709 */                      \
  /* and later, on NTFS; refused elsewhere (ERROR_INVALID_PARAMETER: an */                         \
  /* older system, another file system, Wine 8). */                                                \
  X(UNLINK_FILE, unlink_file, int, (void* handle), (handle), 0, ERROR_INVALID_PARAMETER,           \
    LAST_ERROR)                                                                                    \
  /* FindFirstFileExW(FindExInfoBasic) over a pattern. */                                          \
  X(FIND_FIRST, find_first, void*, (const wchar_t* pattern, struct _WIN32_FIND_DATAW* data),       \
    (pattern, data), PLAT_NO_HANDLE, ERROR_ACCESS_DENIED, LAST_ERROR)                              \
  X(FIND_NEXT, find_next, int, (void* find, struct _WIN32_FIND_DATAW* data), (find, data), 0,      \
    ERROR_NOT_READY, LAST_ERROR)                                                                   \
  X(FIND_CLOSE, find_close, int, (void* find), (find), 0, ERROR_INVALID_HANDLE, RELEASES)          \
  /* SetCurrentDirectoryW. */                                                                      \
  X(SET_CWD, set_cwd, int, (const wchar_t* path), (path), 0, ERROR_ACCESS_DENIED, LAST_ERROR)      \
  /* GetCurrentDirectoryW: the length, or the size needed when the buffer is */                    \
  /* too small, or 0 on failure. */                                                                \
  X(GET_CWD, get_cwd, unsigned long, (unsigned long size, wchar_t* buffer), (size, buffer), 0,     \
    ERROR_NOT_ENOUGH_MEMORY, LAST_ERROR)                                                           \
  /* A C run-time stream over a handle (_open_osfhandle, _fdopen), which owns */                   \
  /* the handle from then on; flags are _open_osfhandle's (_O_RDONLY, */                           \
  /* _O_TEXT ...). Null, the handle closed, when no stream can be had. The */                      \
  /* stream's own reads and writes are the run-time's. */                                          \
  X(OPEN_STREAM, open_stream, FILE*, (void* handle, int flags, const char* mode),                  \
    (handle, flags, mode), nullptr, ENOMEM, CONSUMES)                                              \
  /* The run-time's descriptor fd (0, 1 or 2) made over handle, which it */                        \
  /* owns from then on (_open_osfhandle, then _dup2 to fd where the */                             \
  /* number differs); flags are _open_osfhandle's. The handle fd has then */                       \
  /* (_get_osfhandle), or null, the handle closed, when no descriptor can */                       \
  /* be had. */                                                                                    \
  X(STD_DESCRIPTOR, std_descriptor, void*, (void* handle, int flags, int fd), (handle, flags, fd), \
    nullptr, EMFILE, CONSUMES)                                                                     \
  /* GetCommandLineW: the command line the program was started with. */                            \
  X(COMMAND_LINE, command_line, const wchar_t*, (), (), nullptr, ERROR_NOT_ENOUGH_MEMORY,          \
    LAST_ERROR)                                                                                    \
  /* CommandLineToArgvW: its words and their count, released with LocalFree. */                    \
  X(SPLIT_COMMAND_LINE, split_command_line, wchar_t**, (const wchar_t* line, int* count),          \
    (line, count), nullptr, ERROR_NOT_ENOUGH_MEMORY, LAST_ERROR)                                   \
  /* GetStdHandle: null for a handle the program was started without. */                           \
  X(GET_STD_HANDLE, get_std_handle, void*, (unsigned long which), (which), PLAT_NO_HANDLE,         \
    ERROR_INVALID_HANDLE, LAST_ERROR)                                                              \
  X(SET_STD_HANDLE, set_std_handle, int, (unsigned long which, void* handle), (which, handle), 0,  \
    ERROR_INVALID_HANDLE, LAST_ERROR)                                                              \
  /* GetConsoleMode: fails for a handle that is no console. */                                     \
  X(GET_CONSOLE_MODE, get_console_mode, int, (void* console, unsigned long* mode),                 \
    (console, mode), 0, ERROR_INVALID_HANDLE, LAST_ERROR)                                          \
  X(SET_CONSOLE_MODE, set_console_mode, int, (void* console, unsigned long mode),                  \
    (console, mode), 0, ERROR_INVALID_PARAMETER, LAST_ERROR)                                       \
  /* ReadConsoleInputW: waits for one event at least. */                                           \
  X(READ_CONSOLE_INPUT, read_console_input, int,                                                   \
    (void* console, struct _INPUT_RECORD* records, unsigned long size, unsigned long* read),       \
    (console, records, size, read), 0, ERROR_INVALID_HANDLE, LAST_ERROR)                           \
  X(SCREEN_BUFFER_INFO, screen_buffer_info, int,                                                   \
    (void* console, struct _CONSOLE_SCREEN_BUFFER_INFO* info), (console, info), 0,                 \
    ERROR_INVALID_HANDLE, LAST_ERROR)                                                              \
  X(SET_TEXT_ATTRIBUTE, set_text_attribute, int, (void* console, unsigned short attribute),        \
    (console, attribute), 0, ERROR_INVALID_HANDLE, LAST_ERROR)                                     \
  /* FillConsoleOutputCharacterW and FillConsoleOutputAttribute from the */                        \
  /* top left cell. */                                                                             \
  X(FILL_CHARACTERS, fill_characters, int,                                                         \
    (void* console, wchar_t character, unsigned long cells, unsigned long* done),                  \
    (console, character, cells, done), 0, ERROR_INVALID_HANDLE, LAST_ERROR)                        \
  X(FILL_ATTRIBUTES, fill_attributes, int,                                                         \
    (void* console, unsigned short attribute, unsigned long cells, unsigned long* done),           \
    (console, attribute, cells, done), 0, ERROR_INVALID_HANDLE, LAST_ERROR)                        \
  /* SetConsoleCursorPosition. */                                                                  \
  X(SET_CURSOR, set_cursor, int, (void* console, short x, short y), (console, x, y), 0,            \
    ERROR_INVALID_HANDLE, LAST_ERROR)                                                              \
  /* GetConsoleProcessList: how many processes the console has (also when */                       \
  /* more than size fit the list), or 0 for none. */                                               \
  X(CONSOLE_PROCESSES, console_processes, unsigned long,                                           \
    (unsigned long* list, unsigned long size), (list, size), 0, ERROR_INVALID_HANDLE, LAST_ERROR)  \
  /* GetConsoleOutputCP: 0 without a console. */                                                   \
  X(GET_OUTPUT_CP, get_output_cp, unsigned, (), (), 0, ERROR_INVALID_HANDLE, LAST_ERROR)           \
  X(SET_OUTPUT_CP, set_output_cp, int, (unsigned code_page), (code_page), 0,                       \
    ERROR_INVALID_PARAMETER, LAST_ERROR)                                                           \
  /* WriteConsoleW. */                                                                             \
  X(WRITE_CONSOLE, write_console, int,                                                             \
    (void* console, const wchar_t* text, unsigned long size, unsigned long* done),                 \
    (console, text, size, done), 0, ERROR_INVALID_HANDLE, LAST_ERROR)                              \
  /* FlushConsoleInputBuffer. */                                                                   \
  X(FLUSH_CONSOLE_INPUT, flush_console_input, int, (void* console), (console), 0,                  \
    ERROR_INVALID_HANDLE, LAST_ERROR)                                                              \
  /* SetConsoleCtrlHandler. */                                                                     \
  X(CTRL_HANDLER, ctrl_handler, int, (int(__stdcall * handler)(unsigned long), int add),           \
    (handler, add), 0, ERROR_NOT_ENOUGH_MEMORY, LAST_ERROR)                                        \
  /* OpenProcessToken of this process. */                                                          \
  X(OPEN_PROCESS_TOKEN, open_process_token, int, (unsigned long access, void** token),             \
    (access, token), 0, ERROR_ACCESS_DENIED, LAST_ERROR)                                           \
  /* GetTokenInformation; kind is a TOKEN_INFORMATION_CLASS. */                                    \
  X(TOKEN_INFORMATION, token_information, int,                                                     \
    (void* token, int kind, void* buffer, unsigned long size, unsigned long* needed),              \
    (token, kind, buffer, size, needed), 0, ERROR_ACCESS_DENIED, LAST_ERROR)                       \
  X(GET_ERROR_MODE, get_error_mode, unsigned, (), (), 0, 0, NEVER)                                 \
  /* SetErrorMode: the mode before. */                                                             \
  X(SET_ERROR_MODE, set_error_mode, unsigned, (unsigned mode), (mode), 0, 0, NEVER)                \
  /* GetLocalTime. */                                                                              \
  X(LOCAL_TIME, local_time, int, (struct _SYSTEMTIME* now), (now), 0, 0, NEVER)                    \
  /* GetSystemTimeAsFileTime, as 64 bits. */                                                       \
  X(SYSTEM_TIME, system_time, uint64_t, (), (), 0, 0, NEVER)                                       \
  /* FileTimeToLocalFileTime: by the time zone's rules. */                                         \
  X(LOCAL_FILE_TIME, local_file_time, int,                                                         \
    (const struct _FILETIME* time, struct _FILETIME* local), (time, local), 0,                     \
    ERROR_INVALID_PARAMETER, LAST_ERROR)                                                           \
  /* LocalFree: null; it fails only for what is no block of the system's. */                       \
  X(LOCAL_FREE, local_free, void*, (void* block), (block), nullptr, 0, NEVER)                      \
  /* ExitProcess, which does not return. */                                                        \
  X(EXIT_PROCESS, exit_process, int, (unsigned status), (status), 0, 0, NEVER)

// INVALID_HANDLE_VALUE, which a failed CreateFileW or FindFirstFileExW gives.
#define PLAT_NO_HANDLE (reinterpret_cast<void*>(static_cast<intptr_t>(-1)))

struct PLAT_CALLS {
#define PLAT_CALL_ENTRY(KIND, name, result, params, args, failed, error, how) result(*name) params;
  PLAT_WIN32_CALLS(PLAT_CALL_ENTRY)
#undef PLAT_CALL_ENTRY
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

// The held interrupts as one word: twice the saves under way, plus 1 while a
// Ctrl-C or Ctrl-Break that came during them waits. A hold counts a save in;
// an interrupt is held (true) only while a save is under way, else it is the
// system's to handle at once (false); a release counts a save out and is
// true when it was the last one and an interrupt is held: the program ends
// there. Each change is one compare-and-swap, so no interrupt falls between.
void plat_win32_hold(volatile long& state);
bool plat_win32_hold_interrupt(volatile long& state);
bool plat_win32_release(volatile long& state);
// The layer's console handler, over the word os_interrupts_hold counts in:
// true when the event (CTRL_C_EVENT ...) is held, false when the system's
// own handling follows.
bool plat_win32_console_event(unsigned long event);

// The run's console, from the start of the run (plat_guard_std_streams) to
// its end. Where standard output or error is a console, the console shows
// the program's UTF-8 for the run; where the console is the program's own
// (its window opened for this program alone: started from Explorer or a
// shortcut) and standard input and output are that console, the run's end
// asks for a key before the window closes.
void plat_win32_console_begin();
// The end of the run: the key asked for (when ask and begun so), then the
// console put back as it was. Once; a later call does nothing.
void plat_win32_console_end(bool ask);

#endif
