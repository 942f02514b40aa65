#include "interrupts.h"

#include "os.h"

namespace {

int holds = 0;

}  // namespace

void hold_interrupts() {
  if (holds++ == 0) os_interrupts_hold();
}

// A release without a hold does nothing.
void release_interrupts() {
  if (holds > 0 && --holds == 0) os_interrupts_release();
}
