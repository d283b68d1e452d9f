#pragma once

// Which sanitizer this build runs under, for the few tests the sanitizers cannot run as they are:
// GCC defines its own macros, clang answers through __has_feature.
#if defined(__SANITIZE_ADDRESS__)
#define ORVANTA_ASAN_BUILD 1
#endif
#if defined(__SANITIZE_THREAD__)
#define ORVANTA_TSAN_BUILD 1
#endif
#if defined(__has_feature)
#if __has_feature(address_sanitizer) && !defined(ORVANTA_ASAN_BUILD)
#define ORVANTA_ASAN_BUILD 1
#endif
#if __has_feature(thread_sanitizer) && !defined(ORVANTA_TSAN_BUILD)
#define ORVANTA_TSAN_BUILD 1
#endif
#endif
