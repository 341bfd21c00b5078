#pragma once
// Tests that need a server of their own (the Avahi daemon, a display) skip when it cannot
// start on this machine, but fail when the environment says CI=true: a CI run never passes by
// skipping what it was meant to test. JACK servers are held to more (REQUIRE_JACK_SERVER,
// support/JackTestServer.h).
//
//     AvahiTestDaemon daemon;
//     CLIPDECK_REQUIRE_SERVER(daemon.running(), "avahi-daemon");
//
// Use it where a test body or SetUp() may return (it returns from the function). Each
// requirement is one statement, closed in itself: an else written after it belongs to the
// caller's if, and nothing can be streamed onto it.

#include <gtest/gtest.h>

#include <string>

namespace clipdeck::test {

// CI is set to "true" (any case) in the environment.
bool runningUnderContinuousIntegration();

// What a test records for a server it needs that did not come up: a skip or a fatal failure,
// and why.
struct ServerShortfall {
    ::testing::TestPartResult::Type result;
    std::string message;
};

// A skip, or a failure under CI.
inline ServerShortfall serverShortfall(const std::string& serverName)
{
    if (runningUnderContinuousIntegration())
        return {::testing::TestPartResult::kFatalFailure,
                serverName + " could not start, and CI=true does not let a test skip for that"};
    return {::testing::TestPartResult::kSkip, serverName + " could not start here"};
}

// Records the shortfall as GTEST_SKIP() or GTEST_FAIL() at that line would; the requirement
// returns from the test's function right after.
inline void recordServerShortfall(const char* file, int line, const ServerShortfall& shortfall)
{
    GTEST_MESSAGE_AT_(file, line, shortfall.message.c_str(), shortfall.result);
}

} // namespace clipdeck::test

// Each requirement is a switch around an if that has its else, as gtest's own assertions are:
// a statement that is not an if and leaves no if open, so that an else after it can only be
// the caller's, and no compiler warns of an ambiguous else around it.
#define CLIPDECK_REQUIREMENT_STATEMENT_ \
    switch (0)                          \
    case 0:                             \
    default:

#define CLIPDECK_REQUIRE_SERVER(running, serverName)                                                                   \
    CLIPDECK_REQUIREMENT_STATEMENT_                                                                                    \
    if (running) {                                                                                                     \
    } else                                                                                                             \
        return ::clipdeck::test::recordServerShortfall(__FILE__, __LINE__,                                              \
                                                       ::clipdeck::test::serverShortfall(serverName))
