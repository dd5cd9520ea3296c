// The program basics: the stop signals as flag and descriptor, SIGPIPE ignored, the bounded file
// reader, the shared card options and their one warning, the usage hint.
#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <string>

#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include "bounded_file.h"
#include "card_options.h"
#include "exit_status.h"
#include "stop_signals.h"
#include "tests/support/temp_dir.h"

using namespace sarnel_common;

namespace {

// Raises real signals in the test process, reads real files and a FIFO from a temporary directory,
// parses options with CLI11 and compares captured standard error byte for byte. The helper here
// polls with a zero timeout, so it reports pending input without waiting for it or consuming it.
// The stop state is reached through static calls and shared by the whole process, so the signal
// test clears it before each round and again at its end.
bool Readable(int fd) {
    pollfd p{fd, POLLIN, 0};
    return poll(&p, 1, 0) == 1;
}

} // namespace

TEST(StopSignals, EachStopSignalSetsTheFlagAndTheDescriptor) {
    // Must live through the test: by default each of these signals ends the process.
    const StopSignals stop;
    ASSERT_GE(StopSignals::fd(), 0);
    for (const int number : {SIGINT, SIGTERM, SIGHUP}) {
        StopSignals::clear();
        EXPECT_FALSE(StopSignals::requested());
        EXPECT_FALSE(Readable(StopSignals::fd()));
        // raise() returns only after the handler has run, so the checks that follow need no wait.
        ASSERT_EQ(raise(number), 0); // the process lives on
        EXPECT_TRUE(StopSignals::requested()) << number;
        EXPECT_EQ(StopSignals::signal(), number);
        EXPECT_TRUE(Readable(StopSignals::fd()));
        // In the SIGINT and SIGHUP rounds this second signal differs from the first, and the
        // number reported must not change.
        ASSERT_EQ(raise(SIGTERM), 0);
        EXPECT_EQ(StopSignals::signal(), number) << "the first signal is kept";
    }
    StopSignals::clear();
    // A stop asked for by code sets the flag and the descriptor as a signal does, but its signal
    // number is 0.
    StopSignals::request();
    EXPECT_TRUE(StopSignals::requested());
    EXPECT_EQ(StopSignals::signal(), 0);
    EXPECT_TRUE(Readable(StopSignals::fd()));
    StopSignals::clear();
}

TEST(StopSignals, AClosedPipeIsAFailedWriteNotADeath) {
    // Without SIGPIPE ignored, the write below would end the test process instead of returning -1.
    const StopSignals stop;
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    // With the only read end closed, a write to the pipe has no reader and fails with EPIPE.
    close(ends[0]);
    EXPECT_EQ(write(ends[1], "x", 1), -1);
    EXPECT_EQ(errno, EPIPE);
    close(ends[1]);
}

TEST(BoundedFile, ReadsSmallRegularFilesAndRefusesTheRest) {
    const sarnel_test::TempDir dir;
    // Each temporary stream closes at the end of its statement, so the contents are on file before
    // the reader opens it. The sizes 100 and 101 sit on either side of the limit used below.
    std::ofstream(dir.File("small")) << "host = a\n";
    std::ofstream(dir.File("big")) << std::string(101, 'x');
    std::ofstream(dir.File("edge")) << std::string(100, 'x');
    ASSERT_EQ(mkfifo(dir.File("fifo").c_str(), 0600), 0);
    struct Case {
        std::string name;
        std::string text;    // on success
        std::string problem; // after "PATH: ", or "" for success
    };
    const std::vector<Case> cases = {
        {"small", "host = a\n", ""},
        {"edge", std::string(100, 'x'), ""},
        {"big", "", "larger than 100 bytes"},
        {"fifo", "", "not a regular file"}, // refused without blocking for a writer
        {".", "", "not a regular file"},
        {"missing", "", "No such file or directory"},
    };
    for (const Case& c : cases) {
        // Old contents must not survive: a refused file has to leave the text empty, and a read
        // one has to replace it.
        std::string text = "stale";
        std::string problem;
        const bool read = read_bounded_file(dir.File(c.name), 100, text, problem);
        EXPECT_EQ(read, c.problem.empty()) << c.name;
        EXPECT_EQ(text, c.text) << c.name;
        // The problem text is compared only after a failure; on success both sides become "".
        EXPECT_EQ(read ? "" : problem, c.problem.empty() ? "" : dir.File(c.name) + ": " + c.problem);
    }
}

TEST(CardOptions, OneMeaningAndOneRangeInEveryProgram) {
    struct Case {
        std::vector<std::string> args;
        std::string expected; // "TIMEOUT RETRIES LOST_AFTER SHARED", or the refusal
    };
    // With no arguments the timeout is 0, a value the option itself refuses, so here it stands for
    // an option left out. For retries 0 is both the default and a legal value.
    const std::vector<Case> cases = {
        {{}, "0 0 3 0"},
        {{"--reply-timeout", "200", "--retries", "2", "--lost-after", "5", "--shared"}, "200 2 5 1"},
        {{"--reply-timeout", "60000", "--retries", "100", "--lost-after", "1"}, "60000 100 1 0"},
        {{"--reply-timeout", "0"}, "--reply-timeout: '0' is not a whole number from 1 to 60000"},
        {{"--reply-timeout", "60001"}, "--reply-timeout: '60001' is not a whole number from 1 to 60000"},
        {{"--retries", "-1"}, "--retries: '-1' is not a whole number from 0 to 100"},
        {{"--lost-after", "0"}, "--lost-after: '0' is not a whole number from 1 to 1000"},
        {{"--lost-after", "x"}, "--lost-after: 'x' is not a whole number from 1 to 1000"},
    };
    for (const Case& c : cases) {
        CLI::App app("test", "test");
        CardOptions options;
        add_card_option(app, options.cards, "a card");
        add_reply_options(app, options);
        add_lost_after_option(app, options);
        add_shared_option(app, options);
        std::vector<std::string> args(c.args.rbegin(), c.args.rend()); // CLI11 takes them reversed
        // Parsing sits outside the try block because it takes even "--lost-after x" without
        // complaint. The ranges are checked when reply_wait and lost_after turn the stored values
        // into numbers, and a bad one surfaces there as UsageError.
        app.parse(args);
        std::string found;
        try {
            const ReplyWait wait = reply_wait(options);
            found = std::to_string(wait.timeout_ms) + " " + std::to_string(wait.retries) + " " +
                    std::to_string(lost_after(options)) + " " + (options.shared ? "1" : "0");
        } catch (const UsageError& e) {
            found = e.what();
        }
        EXPECT_EQ(found, c.expected);
    }
}

TEST(CardOptions, TheOldTimeoutNameWorksAndWarnsOnce) {
    Log log("sarnel-hal", false);
    CardOptions options;
    testing::internal::CaptureStderr();
    // The later value wins, so the timeout ends at 300, while the warning may appear in the
    // captured text just once. The return value tells whether the key is a card option, hence
    // false for "rate".
    EXPECT_TRUE(take_card_option(options, "timeout", "200", log));
    EXPECT_TRUE(take_card_option(options, "timeout", "300", log));
    EXPECT_TRUE(take_card_option(options, "card", "udp:127.0.93.4", log));
    EXPECT_FALSE(take_card_option(options, "rate", "10", log));
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(said, std::string("sarnel-hal: ") + kTimeoutAliasWarning + "\n");
    EXPECT_EQ(reply_wait(options).timeout_ms, 300);
    EXPECT_EQ(options.cards, std::vector<std::string>{"udp:127.0.93.4"});
}

TEST(ProgramBasics, TheUsageHintPointsAtTheHelp) {
    Log log("sarnel", false);
    testing::internal::CaptureStderr();
    // The hint returns the usage exit status as well as printing. A third argument names the
    // subcommand whose help is suggested.
    EXPECT_EQ(usage_hint(log, "no command given"), kExitUsage);
    EXPECT_EQ(usage_hint(log, "--rate: 'x' is not a number", "log"), kExitUsage);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "sarnel: no command given\nTry 'sarnel --help'.\n"
              "sarnel: --rate: 'x' is not a number\nTry 'sarnel log --help'.\n");
    EXPECT_EQ(version_line("sarnel-modbus"), std::string("sarnel-modbus ") + SARNEL_VERSION);
}

TEST(ProgramBasics, AMessageNeverBreaksIntoTheStatusLine) {
    Log log("sarnel", false);
    testing::internal::CaptureStderr();
    log.end_status(); // none shows: nothing to clear
    // A status starts with a carriage return and ends with the erase-to-end-of-line sequence, so
    // it overwrites the previous one in place and a shorter text leaves no remains.
    log.status("samples 1");
    log.status("samples 2");
    // A warning first wipes the status showing, then prints its own prefixed line; the next status
    // starts on the fresh line below.
    log.warn("warning: card lost");
    log.status("samples 3");
    log.end_status();
    // A report carries no program name, unlike a warning.
    log.report("3 samples in 0.020 s");
    // The status was already ended before the report, so this call must print nothing; an erase
    // here would show at the end of the captured text.
    log.end_status();
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "\rsamples 1\033[K\rsamples 2\033[K\r\033[Ksarnel: warning: card lost\n"
              "\rsamples 3\033[K\r\033[K3 samples in 0.020 s\n");
}
