#pragma once
// Whether this test program was built with AddressSanitizer or ThreadSanitizer: bounds on the
// time a started program takes are checked at its own speed only in the build without them.

namespace clipdeck::test {

#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define CLIPDECK_TEST_SANITIZED 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define CLIPDECK_TEST_SANITIZED 1
#endif

#ifdef CLIPDECK_TEST_SANITIZED
inline constexpr bool kSanitizedBuild = true;
#else
inline constexpr bool kSanitizedBuild = false;
#endif

} // namespace clipdeck::test
