// Holding the interrupts while files are replaced: holds nest (a kept
// original written beside its palette's save), and only the first hold and
// the last release reach the system.
#ifndef INTERRUPTS_H
#define INTERRUPTS_H

// From a hold to its matching release, the interrupts and the other signals
// that end a program by default wait: one that came meanwhile takes effect
// at the last release, never between.
void hold_interrupts();
void release_interrupts();

#endif
