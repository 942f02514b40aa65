// A program whose own start-up code registers an exit function before the
// library's start-up has run: that function must still find the registry
// and the error table whole, since the library's exit step runs after every
// exit function, whenever it was registered.
#include <cstdio>
#include <cstdlib>

#include "generr.h"
#include "genutil.h"

namespace {

void report() {
  printf("%u modules, %s\n", static_cast<unsigned>(registry.num_programs),
         error_handler.get_error(13) ? "errors known" : "errors gone");
}

struct EARLY {
  EARLY() { atexit(report); }
};

// Built before any other global of the program, the library's included.
__attribute__((init_priority(101))) EARLY early;

}  // namespace

int main() { return 0; }
