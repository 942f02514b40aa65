// The layer's one way of turning a refused allocation into a failure: its
// texts allocate through plat_alloc and throw std::bad_alloc when it refuses
// (platform.h), and no exception ever leaves a function of the layer.
#ifndef GUARDED_H
#define GUARDED_H

#include <cerrno>
#include <new>

// Runs body; a refused allocation inside it becomes failure, with errno
// ENOMEM, as a failed call of the system would say it.
template <class R, class F>
R guarded(R failure, F body) {
  try {
    return body();
  } catch (const std::bad_alloc&) {
    errno = ENOMEM;
    return failure;
  }
}

#endif
