#include "genstrin.h"

#include "generr.h"
#include "genutil.h"

static int16_t module_registered;

void genstrin_startup() {
  module_registered = registry.add_program("GENSTRIN", "0.2b", "Orvandel", "19 May 1998");
}
