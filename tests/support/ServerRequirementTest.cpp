// The server requirements are statements closed in themselves: an else written after one
// belongs to the caller's if, and a server that did not come up ends the function the
// requirement is in, with a skip where one is allowed and a fatal failure where it is not.
#include "support/JackTestServer.h"
#include "support/ServerRequirement.h"

#include <QByteArray>
#include <QString>

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <vector>

namespace {

// Stands where a JackTestServer does.
struct FakeServer {
    bool up = false;
    bool cannotRun = false;
    bool running() const { return up; }
    bool programCannotRun() const { return cannotRun; }
    QString failure() const { return up ? QString() : QStringLiteral("a stand-in of the requirements' own test, never started"); }
};

// The environment variable CI set to value (unset when empty) while this lives.
class ContinuousIntegration {
public:
    explicit ContinuousIntegration(const char* value) : had_(qEnvironmentVariableIsSet("CI")), was_(qgetenv("CI"))
    {
        if (*value)
            qputenv("CI", value);
        else
            qunsetenv("CI");
    }
    ~ContinuousIntegration()
    {
        if (had_)
            qputenv("CI", was_);
        else
            qunsetenv("CI");
    }

private:
    bool had_;
    QByteArray was_;
};

// What a function holding one requirement records, and whether it ran on past it.
struct Outcome {
    std::vector<::testing::TestPartResult::Type> recorded;
    bool ranOn = false;
};

template <typename Function>
Outcome run(Function function)
{
    Outcome outcome;
    ::testing::TestPartResultArray results;
    {
        ::testing::ScopedFakeTestPartResultReporter reporter(
            ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &results);
        function(outcome.ranOn);
    }
    for (int i = 0; i < results.size(); ++i)
        outcome.recorded.push_back(results.GetTestPartResult(i).type());
    return outcome;
}

} // namespace

TEST(ServerRequirement, anElseAfterARequirementBelongsToTheCallersIf)
{
    const FakeServer up{true, false};
    for (const bool condition : {false, true}) {
        SCOPED_TRACE(condition ? "condition true" : "condition false");
        bool elseTaken = false;
        if (condition)
            REQUIRE_JACK_SERVER(up);
        else
            elseTaken = true;
        EXPECT_EQ(elseTaken, !condition);

        elseTaken = false;
        if (condition)
            CLIPDECK_REQUIRE_SERVER(up.running(), "a server");
        else
            elseTaken = true;
        EXPECT_EQ(elseTaken, !condition);
    }
}

TEST(ServerRequirement, aMissingServerEndsTheFunctionWithASkipOnlyWhereOneIsAllowed)
{
    using Type = ::testing::TestPartResult::Type;
    constexpr auto skip = ::testing::TestPartResult::kSkip;
    constexpr auto failure = ::testing::TestPartResult::kFatalFailure;
    const FakeServer up{true, false};
    const FakeServer notInstalled{false, true};
    const FakeServer died{false, false};
    struct Case {
        const char* what;
        const char* ci;
        std::function<void(bool&)> function;
        std::optional<Type> recorded; // none: nothing recorded, and the function runs on
    };
    const std::vector<Case> cases = {
        {"a server that came up", "true", [&](bool& ranOn) { REQUIRE_JACK_SERVER(up); ranOn = true; }, std::nullopt},
        {"a JACK server that cannot be run", "", [&](bool& ranOn) { REQUIRE_JACK_SERVER(notInstalled); ranOn = true; },
         skip},
        {"a JACK server that cannot be run, under CI", "true",
         [&](bool& ranOn) { REQUIRE_JACK_SERVER(notInstalled); ranOn = true; }, failure},
        {"a JACK server that died", "", [&](bool& ranOn) { REQUIRE_JACK_SERVER(died); ranOn = true; }, failure},
        {"a server that did not start", "", [&](bool& ranOn) { CLIPDECK_REQUIRE_SERVER(false, "a server"); ranOn = true; },
         skip},
        {"a server that did not start, under CI", "TRUE",
         [&](bool& ranOn) { CLIPDECK_REQUIRE_SERVER(false, "a server"); ranOn = true; }, failure},
        // Behind a caller's if, with an else after it: still the end of the function.
        {"a requirement behind an if", "",
         [&](bool& ranOn) {
             bool elseTaken = false;
             if (!elseTaken)
                 REQUIRE_JACK_SERVER(died);
             else
                 elseTaken = true;
             ranOn = true;
         },
         failure},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const ContinuousIntegration ci(c.ci);
        const Outcome outcome = run(c.function);
        if (c.recorded) {
            EXPECT_EQ(outcome.recorded, std::vector<Type>{*c.recorded});
            EXPECT_FALSE(outcome.ranOn);
        } else {
            EXPECT_TRUE(outcome.recorded.empty());
            EXPECT_TRUE(outcome.ranOn);
        }
    }
}
