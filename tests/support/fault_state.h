// Test support for the injectors of each system (faults.cpp,
// faults_win32.cpp): the count that every wrapper of the table shares, kept
// by fault_injector.cpp, and what each system's injector gives it.
#ifndef TEST_FAULT_STATE_H
#define TEST_FAULT_STATE_H

#include "faults.h"
#ifdef _WIN32
#include "platform_win32.h"
#else
#include "platform_posix.h"
#endif

// Counts a call of kind; true when it is the one to fail, whose error the
// caller then sets as the system would.
bool fault_hits(FAULT_CALL kind);

// Runs the test's hook after a call that went through to the system.
void fault_report(FAULT_CALL kind);

// The table the injector replaced, through which the wrappers pass calls on.
PLAT_CALLS& fault_real_calls();

// Each system's wrappers, one per entry of its table.
extern const PLAT_CALLS FAULT_WRAPPERS;

#endif
