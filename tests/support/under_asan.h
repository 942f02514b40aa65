// Test support: UNDER_ASAN is defined where AddressSanitizer is built in,
// whose allocator keeps figures and reserves space of its own, so that tests
// of the heap's figures and of a real allocation failure can step aside.
#ifndef TEST_UNDER_ASAN_H
#define TEST_UNDER_ASAN_H

#if defined(__SANITIZE_ADDRESS__)
#define UNDER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define UNDER_ASAN 1
#endif
#endif

#endif
