// The kinds of calls in the POSIX layer's table, for faults.h: one per
// entry of its list (platform_posix.h), in the list's order.
#ifndef TEST_FAULT_KINDS_H
#define TEST_FAULT_KINDS_H

#include "platform_posix.h"

#define FAULT_KIND(KIND, name, result, params, args, failed, error, how) FC_##KIND,
enum FAULT_CALL { PLAT_POSIX_CALLS(FAULT_KIND) FC_COUNT };
#undef FAULT_KIND

#endif
