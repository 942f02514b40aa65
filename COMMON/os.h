// The primitives each system's file gives the platform-neutral modules of
// the layer: each a few lines over its system calls, all through that
// system's table of calls. Only the layer's own modules include this
// header; the library and the tool see platform.h alone.
#ifndef OS_H
#define OS_H

#include "platform.h"

// ---- Interrupts ----------------------------------------------------------------

// From a hold to its matching release (holds nest), the interrupts that end
// a program from the keyboard or from outside wait: one that came
// meanwhile takes effect at the last release, never between.
void os_hold_interrupts();
void os_release_interrupts();

#endif
