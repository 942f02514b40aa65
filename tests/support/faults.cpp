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

int fault_last_error() { return errno; }
void fault_set_last_error(int e) { errno = e; }

}  // namespace

// How a chosen call fails: PLAIN only reports the failure; RELEASES first
// releases what it was given, as a failed close still closes; UNSET leaves
// errno as it was. A NEVER call is passed on always and not counted.
#define FAULT_CALL_LIST PLAT_POSIX_CALLS
#define FAULT_CAN_FAIL_PLAIN true
#define FAULT_CAN_FAIL_RELEASES true
#define FAULT_CAN_FAIL_UNSET true
#define FAULT_CAN_FAIL_NEVER false
#define FAULT_FAIL_PLAIN(name, args, failed, error) \
  errno = error;                                     \
  return failed;
#define FAULT_FAIL_RELEASES(name, args, failed, error) \
  real().name args;                                    \
  errno = error;                                       \
  return failed;
#define FAULT_FAIL_UNSET(name, args, failed, error) return failed;
#define FAULT_FAIL_NEVER(name, args, failed, error)
#include "fault_wrappers.h"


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

FAULT_SET copy_io_kinds() { return fault_set({FC_READ, FC_WRITE, FC_FSYNC, FC_RENAMEAT}); }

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
