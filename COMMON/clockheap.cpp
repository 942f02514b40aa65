// The clock and the heap figures as DOS gave them, the same on every
// system over the primitives of os.h.
#include "os.h"
#include "platform.h"

namespace {

// Midnight of 1 January 1900 when the system gives no time; a leap second
// is the last second of its minute, as DOS knew none.
OS_LOCAL_TIME local_now(int& hundredth) {
  OS_LOCAL_TIME now;
  if (!os_local_now(now, hundredth)) {
    now = OS_LOCAL_TIME{1900, 1, 1, 0, 0, 0};
    hundredth = 0;
  }
  if (now.second > 59) now.second = 59;
  return now;
}

struct HEAP_FIGURES {
  bool known;
  uint64_t used, free;
};

HEAP_FIGURES heap_figures() {
  HEAP_FIGURES h{false, 0, 0};
  h.known = os_heap_figures(h.used, h.free);
  return h;
}

}  // namespace

void plat_gettime(PLAT_TIME* time) {
  int hundredth = 0;
  const OS_LOCAL_TIME now = local_now(hundredth);
  time->hour = static_cast<int16_t>(now.hour);
  time->minute = static_cast<int16_t>(now.minute);
  time->second = static_cast<int16_t>(now.second);
  time->hundredth = static_cast<int16_t>(hundredth);
}

void plat_getdate(PLAT_DATE* date) {
  int hundredth = 0;
  const OS_LOCAL_TIME now = local_now(hundredth);
  date->day = static_cast<int16_t>(now.day);
  date->month = static_cast<int16_t>(now.month);
  date->year = static_cast<int16_t>(now.year);
}

// 2 (sound) when the allocator gives its figures, else 1 (no figures).
int16_t plat_heap_check() { return heap_figures().known ? 2 : 1; }

uint64_t plat_heap_used() { return heap_figures().used; }

uint64_t plat_mem_free() { return heap_figures().free; }

// Nothing allocates from a far heap: always empty (1).
int16_t plat_far_heap_check() { return 1; }
