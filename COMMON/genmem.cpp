#include "genmem.h"

#include <cstring>

#include "generr.h"
#include "genutil.h"
#include "platform.h"

static const char ALLOC_FAILED[] = "Could not allocate memory for pointer!";
static const char ALLOC_DETAIL[] = "create_ptr() - *temp_ptr (%u)";

static unsigned char* allocate(size_t size) {
  // Through the platform's table, so that a test can refuse any allocation;
  // the block is an array of bytes, released with delete[].
  unsigned char* block = static_cast<unsigned char*>(plat_alloc(size));
  if (!block) bug(ALLOC_FAILED, ALLOC_DETAIL, static_cast<unsigned>(size));
  return block;
}

char* create_ptr(const char* text) {
  if (!text) return nullptr;
  const size_t size = strlen(text) + 1;
  // A block holds at most 65535 bytes; a longer text ends the program as an
  // allocation that cannot be had, rather than wrapping to a short block.
  if (size > UINT16_MAX) {
    bug(ALLOC_FAILED, ALLOC_DETAIL, static_cast<unsigned>(size > UINT32_MAX ? UINT32_MAX : size));
  }
  char* copy = reinterpret_cast<char*>(allocate(size));
  memcpy(copy, text, size);
  return copy;
}

unsigned char* create_ptr(uint16_t size) {
  if (size == 0) return nullptr;
  unsigned char* block = allocate(size);
  memset(block, 0, size);
  return block;
}

static uint32_t saturate(uint64_t figure) {
  return figure > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(figure);
}

static const int16_t HEAP_OK = 2;

uint32_t get_memleft() { return saturate(plat_mem_free()); }

uint32_t get_memused() {
  if (plat_heap_check() != HEAP_OK) return 0;
  return saturate(plat_heap_used());
}

uint32_t get_memtotal() {
  if (plat_heap_check() != HEAP_OK) return 0;
  return saturate(plat_heap_used() + plat_mem_free());
}

int16_t get_heapcheck() { return plat_far_heap_check(); }

const char* get_heapstring() {
  switch (get_heapcheck()) {
    case 2:
      return "Ok";
    case 1:
      return "Empty";
    case -1:
      return "Corrupt";
    default:
      return "Undefined";
  }
}

static int16_t module_registered;

void genmem_startup() {
  module_registered = registry.add_program("GENMEM", "0.1b", "Orvandel", "19 May 1998");
}
