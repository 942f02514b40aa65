#include "interrupts.h"

#include "endings.h"
#include "os.h"

namespace {

int holds = 0;

}  // namespace

void hold_interrupts() {
  if (holds++ != 0) return;
  endings_hold();
  os_interrupts_hold();
}

// A release without a hold does nothing.
void release_interrupts() {
  if (holds == 0 || --holds != 0) return;
  os_interrupts_release();
  endings_release();
}
