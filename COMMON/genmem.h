// GENMEM: allocation that never hands a failure back, and the heap figures.
#ifndef GENMEM_H
#define GENMEM_H

#include <cstdint>

// A copy of the text (none for none). Release with delete[].
char* create_ptr(const char* text);
// A zeroed block of size bytes (none for 0). Release with delete[].
unsigned char* create_ptr(uint16_t size);

uint32_t get_memused();
uint32_t get_memleft();
uint32_t get_memtotal();
int16_t get_heapcheck();
const char* get_heapstring();

#endif
