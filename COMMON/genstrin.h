// GENSTRIN: string editing, trimming, searching, number text and
// case-insensitive comparison on caller-owned buffers.
#ifndef GENSTRIN_H
#define GENSTRIN_H

#include <cstdint>
#include <cstring>  // first: a C library's own strnicmp/strlwr/strupr are
                    // declared before the names below are taken over

// The library's strnicmp, strlwr and strupr replace any run-time functions
// of those names in every caller, whatever the C library declares.
#undef strnicmp
#undef strlwr
#undef strupr
#define strnicmp genstrin_strnicmp
#define strlwr genstrin_strlwr
#define strupr genstrin_strupr

void chradd(char* s, int16_t pos, char c);
void chrcat(char* s, char c);
void chrdel(char* s, int16_t pos);
void chrdellast(char* s);
int16_t chr_rpunc(const char* s);
int16_t uitoa(uint16_t value, char* buffer);
char* lstrip(char* s);
char* print_number(uint32_t value, char* buffer);
char* rstrip(char* s);
char* strcpy_b(char* dst, const char* src, int16_t count);
char* strprop(char* s);
int32_t strstr_b(const char* buf, const char* pat, uint16_t end,
                 uint16_t patlen, uint16_t start);
int32_t strstr_bi(const char* buf, const char* pat, uint16_t end,
                  uint16_t patlen, uint16_t start);
int16_t strnicmp(const char* a, const char* b, uint16_t count);
uint16_t m_strlen(const char* s);
uint16_t w_strlen(const char* s);
uint16_t w_strhgt(const char* s);
char* strlwr(char* s);
char* strupr(char* s);

#endif
