// FILEUTIL: log entries, logged opening, file queries, the log file,
// directory searches, raw data files, text files and integer output.
#ifndef FILEUTIL_H
#define FILEUTIL_H

#include <cstdint>
#include <cstdio>

typedef int16_t boolean;

// The conventional name of a program's log.
inline constexpr const char LOG_FILE_NAME[] = "logfile.log";

// Log state: set together by open_log_file, cleared by close_log_file.
extern FILE* log_file;
extern int16_t log_file_open;

// One time-stamped, flushed line while a log is open; nothing otherwise.
void write_log_entry(const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 1, 2)))
#endif
    ;

// Logged opening and file queries.
FILE* openfile(const char* name, const char* mode, const boolean fatal);
[[noreturn]] void file_bug(const char* message, const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 2, 3)))
#endif
    ;
int16_t fileexists(const char* name);
int32_t get_filesize(const char* name);
int32_t get_filesize(FILE* stream);
int16_t isdirectory(const char* name);
int16_t isdir(const char* name);
int16_t iswildcard(const char* text);

// The log file.
int16_t open_log_file(const char* name);
void close_log_file();

// Directory search and disk check.
int16_t search_file(const char* pattern);
int16_t search_dir(const char* pattern);
int16_t search_dirfile(const char* pattern, int16_t& counter);
int16_t check_disk(const int16_t drive);

// Raw palette, font and shade-table files.
int16_t load_pal(const char* name, unsigned char** block);
int16_t save_pal(const char* name, const unsigned char* palette);
int16_t load_font(const char* name, unsigned char** block);
int16_t load_shadetable(const char* name, unsigned char* table,
                        const int16_t levels);
int16_t save_shadetable(const char* name, unsigned char* table,
                        const int16_t levels);

// Text files and little-endian integers.
int16_t read_eol(FILE* stream, char* buffer, const uint16_t limit);
int16_t read_word(FILE* stream, char* buffer, const uint16_t limit);
unsigned char* read_file(const char* name);
char* read_textfile(const char* name);
int16_t write_textfile(const char* name, const char* text);
int16_t write_int(FILE* stream, const int16_t value);
int16_t write_long(FILE* stream, const int32_t value);

#endif
