// A program that links the library and names nothing of it but the registry:
// every module's start-up step must still have run.
#include <cstdio>

#include "genutil.h"

int main() {
  registry.fwrite_modules(stdout, 1);
  return 0;
}
