#include "faults.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <utility>

#include "fault_state.h"
#include "platform.h"

namespace {

// The kinds' names, as the list spells its entries.
#define FAULT_NAME(KIND, name, result, params, args, failed, error, how) #name,
const char* const NAMES[FC_COUNT] = {PLAT_POSIX_CALLS(FAULT_NAME)};
#undef FAULT_NAME

template <class R>
R went(FAULT_CALL kind, R result) {
  const int saved = errno;
  fault_report(kind);
  errno = saved;
  return result;
}

PLAT_CALLS& real() { return fault_real_calls(); }

// How a chosen call fails: PLAIN only reports the failure; RELEASES first
// releases what it was given, as a failed close still closes; UNSET leaves
// errno as it was. A NEVER call is passed on always and not counted.
#define FAULT_CAN_FAIL_PLAIN true
#define FAULT_CAN_FAIL_RELEASES true
#define FAULT_CAN_FAIL_UNSET true
#define FAULT_CAN_FAIL_NEVER false
#define FAULT_FAIL_PLAIN(name, args, error) errno = error;
#define FAULT_FAIL_RELEASES(name, args, error) \
  real().name args;                            \
  errno = error;
#define FAULT_FAIL_UNSET(name, args, error)
#define FAULT_FAIL_NEVER(name, args, error)

// A wrapper fails its call when chosen, else passes it on and reports it.
#define FAULT_WRAPPER(KIND, name, result, params, args, failed, error, how) \
  result w_##name params {                                                  \
    if (FAULT_CAN_FAIL_##how && fault_hits(FC_##KIND)) {                    \
      FAULT_FAIL_##how(name, args, error) return failed;                    \
    }                                                                       \
    return went(FC_##KIND, real().name args);                               \
  }
PLAT_POSIX_CALLS(FAULT_WRAPPER)
#undef FAULT_WRAPPER

}  // namespace

#define FAULT_WRAPPER_ENTRY(KIND, name, result, params, args, failed, error, how) w_##name,
const PLAT_CALLS FAULT_WRAPPERS = {PLAT_POSIX_CALLS(FAULT_WRAPPER_ENTRY)};
#undef FAULT_WRAPPER_ENTRY

const char* fault_name(FAULT_CALL kind) { return NAMES[kind]; }

int open_fd_count() {
  struct rlimit limit;
  long top = getrlimit(RLIMIT_NOFILE, &limit) == 0 ? static_cast<long>(limit.rlim_cur) : 1024;
  if (top > 4096) top = 4096;
  int count = 0;
  for (int fd = 0; fd < top; ++fd) {
    if (fcntl(fd, F_GETFD) != -1) ++count;
  }
  return count;
}

FAULT_SET removal_kinds() { return fault_set({FC_UNLINKAT}); }

bool handles_as_before(int before, int after) { return after == before; }

bool strays_removed(const std::string& dir, const std::string& keep) {
  bool any = false;
  for (const auto& e : std::filesystem::directory_iterator(dir)) {
    if (e.path().filename() == keep) continue;
    std::filesystem::remove_all(e.path());
    any = true;
  }
  return any;
}
