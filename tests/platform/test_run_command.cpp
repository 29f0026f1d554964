// Helper programs run without a shell and never for longer than allowed.

#include "platform/command_output.h"

#include <gtest/gtest.h>

#include <chrono>

namespace {

using Clock = std::chrono::steady_clock;

// Each case runs with a limit of 10000 ms. The expectations: a program that cannot be found is not
// started; one ended by a signal has exited false and status 0; output is whatever reached stdout
// before the end.
TEST(RunCommand, HowARunEnded)
{
    struct Case {
        const char* what;
        std::vector<std::string> argv;
        bool started, timedOut, exited;
        int status;
        std::string output;
    };
    const std::vector<Case> cases = {
        {"prints and succeeds", {"printf", "one\ntwo\n"}, true, false, true, 0, "one\ntwo\n"},
        {"fails with its status", {"sh", "-c", "echo partial; exit 3"}, true, false, true, 3, "partial\n"},
        {"no such program", {"tovik-no-such-program-here"}, false, false, false, 0, ""},
        // A word is one argument, never shell text.
        {"no shell in between", {"echo", "$HOME;", "`id`"}, true, false, true, 0, "$HOME; `id`\n"},
        {"killed by a signal", {"sh", "-c", "kill -TERM $$"}, true, false, false, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const TCommandRun run = RunCommand(c.argv, 10000);
        EXPECT_EQ(run.started, c.started);
        EXPECT_EQ(run.timedOut, c.timedOut);
        EXPECT_EQ(run.exited, c.exited);
        EXPECT_EQ(run.status, c.status);
        EXPECT_EQ(run.output, c.output);
    }
}

TEST(RunCommand, AHelperThatHangsIsKilledAtTheLimit)
{
    // Both ways of hanging: holding the output open, and closing it first.
    for (const char* script : {"echo early; sleep 30", "exec >&-; sleep 30"}) {
        SCOPED_TRACE(script);
        const auto start = Clock::now();
        // A 30 s sleep under a 300 ms limit. Returning within 5 s shows the helper is killed, not
        // waited for. The second script closes stdout first, so the end of the output cannot be
        // taken for the end of the run.
        const TCommandRun run = RunCommand({"sh", "-c", script}, 300);
        EXPECT_LT(Clock::now() - start, std::chrono::seconds(5));
        EXPECT_TRUE(run.started);
        EXPECT_TRUE(run.timedOut);
        // A run that timed out never counts as succeeded, whatever it printed.
        EXPECT_FALSE(run.Succeeded());
    }
}

TEST(RunCommand, CommandOutputIsEmptyUnlessTheHelperSucceeded)
{
    // Output comes back only from a run that succeeds. A failing status or an empty argv gives
    // nullopt.
    EXPECT_EQ(CommandOutput({"printf", "x"}), std::optional<std::string>("x"));
    EXPECT_EQ(CommandOutput({"false"}), std::nullopt);
    EXPECT_EQ(CommandOutput({}), std::nullopt);
}

// LaunchProgram is true when the program exits with 0 or is still running at the limit. It is
// false on a nonzero exit, a missing program or an empty argv.
TEST(LaunchProgram, StartedLeftRunningOrFailed)
{
    struct Case {
        std::vector<std::string> argv;
        bool launched;
    };
    const std::vector<Case> cases = {
        {{"true"}, true},
        {{"false"}, false},
        {{"tovik-no-such-program"}, false},
        {{}, false},
        // Still running at the limit: a browser in front of the user.
        {{"sleep", "3"}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.argv));
        const auto start = Clock::now();
        // Each call returns within 2 s, so a program still running at the 300 ms limit is left
        // running, not waited for.
        EXPECT_EQ(LaunchProgram(c.argv, 300), c.launched);
        EXPECT_LT(Clock::now() - start, std::chrono::seconds(2));
    }
}

}  // namespace
