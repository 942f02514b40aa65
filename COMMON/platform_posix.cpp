// The platform layer for POSIX systems (Linux, macOS).
#include "platform.h"

#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#if defined(__GLIBC__)
#include <malloc.h>
#elif defined(__APPLE__)
#include <malloc/malloc.h>
#endif

// ---- Clock -----------------------------------------------------------------

static struct tm local_now(long* nanoseconds) {
  struct timespec ts;
  clock_gettime(CLOCK_REALTIME, &ts);
  struct tm parts;
  localtime_r(&ts.tv_sec, &parts);
  if (nanoseconds) *nanoseconds = ts.tv_nsec;
  return parts;
}

void plat_gettime(PLAT_TIME* time) {
  long ns = 0;
  const struct tm parts = local_now(&ns);
  time->hour = static_cast<int16_t>(parts.tm_hour);
  time->minute = static_cast<int16_t>(parts.tm_min);
  time->second = static_cast<int16_t>(parts.tm_sec > 59 ? 59 : parts.tm_sec);
  time->hundredth = static_cast<int16_t>(ns / 10000000L);
}

void plat_getdate(PLAT_DATE* date) {
  const struct tm parts = local_now(nullptr);
  date->day = static_cast<int16_t>(parts.tm_mday);
  date->month = static_cast<int16_t>(parts.tm_mon + 1);
  date->year = static_cast<int16_t>(parts.tm_year + 1900);
}

// ---- Heap figures ----------------------------------------------------------

struct HEAP_FIGURES {
  bool known;
  uint64_t used, free;
};

static HEAP_FIGURES heap_figures() {
#if defined(__GLIBC__)
  const struct mallinfo2 info = mallinfo2();
  return {true, info.uordblks + info.hblkhd, info.fordblks};
#elif defined(__APPLE__)
  malloc_statistics_t stats;
  malloc_zone_statistics(nullptr, &stats);
  return {true, stats.size_in_use, stats.size_allocated - stats.size_in_use};
#else
  return {false, 0, 0};
#endif
}

int16_t plat_heap_check() { return heap_figures().known ? 2 : 1; }

uint64_t plat_heap_used() { return heap_figures().used; }

uint64_t plat_mem_free() { return heap_figures().free; }

int16_t plat_far_heap_check() { return 1; }

// ---- System errors ---------------------------------------------------------

int plat_sys_nerr() {
#if defined(__linux__)
  return 134;  // EHWPOISON, 133, is the highest
#elif defined(ELAST)
  return ELAST + 1;
#else
  return 100;
#endif
}

// ---- Console ---------------------------------------------------------------

void plat_screen_reset() {
  const int saved = errno;
  const int tty = open("/dev/tty", O_WRONLY | O_NOCTTY | O_CLOEXEC);
  if (tty >= 0) {
    static const char RESET[] = "\033[0m\033[H\033[2J";  // default attributes, home, clear
    ssize_t written = write(tty, RESET, sizeof RESET - 1);
    (void)written;
    close(tty);
  }
  errno = saved;
}
