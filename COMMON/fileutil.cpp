#include "fileutil.h"

#include <cstdarg>

#include "generr.h"
#include "genmem.h"
#include "genstrin.h"
#include "genutil.h"
#include "platform.h"

// ---- Log entries -----------------------------------------------------------

FILE* log_file = nullptr;
int16_t log_file_open = 0;

void write_log_entry(const char* format, ...) {
  if (!log_file_open || !log_file || !format) return;
  PLAT_TIME now;
  plat_gettime(&now);
  fprintf(log_file, "%2d:%02d:%02d.%02d - ", now.hour, now.minute, now.second,
          now.hundredth);
  va_list args;
  va_start(args, format);
  vfprintf(log_file, format, args);
  va_end(args);
  fputc('\n', log_file);
  fflush(log_file);
}

// ---- Start-up --------------------------------------------------------------

static const char MODULE_NAME[] = "FILEUTIL";
static const char MODULE_VERSION[] = "0.7";
static int16_t module_registered;

void fileutil_startup() {
  module_registered =
      registry.add_program(MODULE_NAME, MODULE_VERSION, "Orvandel", "19 May 1998");
}
