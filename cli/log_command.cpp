// The log command: samples the counts and the status word of one card or several at a steady rate.
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <stdio_ext.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "card_keeper.h"
#include "commands.h"
#include "lag_histogram.h"
#include "layer.h"
#include "log_writer.h"
#include "sarnel_card.h"
#include "values.h"

namespace sarnel_cli {

namespace {

using sarnel_common::CardChange;
using sarnel_common::CardKeeper;
using sarnel_common::PollHandler;
using sarnel_common::PollLoop;

constexpr std::int64_t kNsPerS = 1'000'000'000;
constexpr std::int64_t kFlushNs = 200'000'000; // rows reach the file at least this often
// The least time between two updates of the status line, which is refreshed only at the end of a
// round.
constexpr std::int64_t kStatusNs = 500'000'000;

struct LogArguments {
    std::optional<std::string> rate;
    std::optional<std::string> count;
    std::optional<std::string> duration;
    std::optional<std::string> format;
    std::optional<std::string> output;
    bool allow_missing = false;
};

// A sample is one round over all the cards, while failed counts single reads. A round in which two
// of three cards fail adds 1 to samples and 2 to failed, and 1 to lost for each of those two.
struct Totals {
    std::uint64_t samples = 0;
    std::uint64_t failed = 0;        // card reads that failed, over all cards
    std::vector<std::uint64_t> lost; // per card
    double span_s = 0;               // first sample to last
};

// N samples span N - 1 intervals, so 101 samples over 1 s are 100 Hz. With fewer than two samples
// or no elapsed time there is no rate to give, and the result is 0.
double achieved_hz(const Totals& t) {
    return t.samples > 1 && t.span_s > 0 ? static_cast<double>(t.samples - 1) / t.span_s : 0.0;
}

// Wall-clock time for the time column. Deadlines and the flush and status intervals use the
// monotonic clock instead, which does not jump when the system time is set.
std::int64_t realtime_ns() {
    timespec t{};
    clock_gettime(CLOCK_REALTIME, &t);
    return static_cast<std::int64_t>(t.tv_sec) * kNsPerS + t.tv_nsec;
}

// The output file, or standard output; closed at the end when it is a file.
class Output {
public:
    // Both states other than kOpen are final: check() does nothing more after them, and
    // LogRounds::between_polls ends the log. kReaderGone is not an error in itself; kInterrupted
    // makes log_command fail.
    enum class State { kOpen, kReaderGone, kInterrupted };

    Output(const std::optional<std::string>& path, Log& log)
        : name_(path ? *path : "standard output"), log_(log) {
        if (!path) {
            file_ = stdout;
            return;
        }
        // An existing file is emptied here, before any card has answered.
        const int fd = open(path->c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
        if (fd < 0 || !(file_ = fdopen(fd, "w"))) {
            // errno is saved first because close() may change it. The descriptor has to be closed
            // by hand, as the destructor does not run when the constructor throws.
            const int error = errno;
            if (fd >= 0)
                close(fd);
            throw Failure(kExitFailed, "cannot open " + *path + ": " + std::strerror(error));
        }
        // Set only for a file opened here, so standard output is neither closed by the destructor
        // nor looked at for deletion in flush().
        owned_ = true;
    }
    ~Output() {
        if (owned_)
            std::fclose(file_);
    }
    Output(const Output&) = delete;
    Output& operator=(const Output&) = delete;

    std::FILE* file() const { return file_; }
    const std::string& name() const { return name_; }
    State state() const { return state_; }

    // Writes the buffered rows out, and says at once when the file was deleted under the log.
    void flush() {
        if (state_ == State::kOpen)
            std::fflush(file_);
        check();
        struct stat info {};
        // A link count of 0 means that no name leads to the file any more, though writes to it
        // still succeed. A renamed file keeps its link and gives no warning. deleted_ limits the
        // warning to one and later makes log_command fail.
        if (owned_ && !deleted_ && fstat(fileno(file_), &info) == 0 && info.st_nlink == 0) {
            deleted_ = true;
            log_.warn("warning: " + name_ + " was deleted while the log runs: its rows are lost");
        }
    }
    bool deleted() const { return deleted_; }
    // After a write: a closed pipe ends the log quietly; a write that Ctrl-C cut short ends it
    // with the rows still buffered dropped (writing them would block again); any other error ends it.
    void check() {
        // The stream's error flag stays set until it is cleared, so a write that failed inside an
        // earlier stdio call is noticed here too.
        if (state_ != State::kOpen || !std::ferror(file_))
            return;
        // errno is only meaningful right after the failed write, so callers run this directly
        // after writing, with nothing in between that could change it.
        const int error = errno;
        if (error == EPIPE) {
            state_ = State::kReaderGone;
        } else if (error == EINTR && StopSignals::requested()) {
            state_ = State::kInterrupted;
            // Without this the fclose in the destructor would try to write the same rows again.
            __fpurge(file_);
        } else if (error != EINTR) {
            throw Failure(kExitFailed, "cannot write to " + name_ + ": " + std::strerror(error));
        } else {
            std::clearerr(file_); // another signal: the rows are written on
        }
    }

private:
    std::string name_;
    Log& log_;
    std::FILE* file_ = nullptr;
    bool owned_ = false;
    bool deleted_ = false;
    State state_ = State::kOpen;
};

// Text longer than 159 characters is cut off. The pattern is not checked against the values, so
// callers cast the 64-bit counts to match %llu.
std::string format(const char* pattern, auto... values) {
    char text[160];
    std::snprintf(text, sizeof text, pattern, values...);
    return text;
}

void show_status(const Totals& t, Log& log) {
    log.status(format("samples %llu  rate %.1f Hz  failed reads %llu",
                      static_cast<unsigned long long>(t.samples), achieved_hz(t),
                      static_cast<unsigned long long>(t.failed)));
}

// Cards and totals.lost share one order, so index i is the same card in both. The rate printed as
// requested is the one loop.set_rate returned.
void print_summary(const Totals& totals, double rate, const SteadyRate& clock, const LagHistogram& lag,
                   const std::vector<std::unique_ptr<CardKeeper>>& cards, const LagHistogram& spread,
                   Log& log) {
    std::string line = format("%llu samples in %.3f s: %.1f Hz of %g Hz requested, %llu failed reads",
                              static_cast<unsigned long long>(totals.samples), totals.span_s,
                              achieved_hz(totals), rate, static_cast<unsigned long long>(totals.failed));
    // With two cards named a and b this adds " (a 0, b 3)". The names are joined as strings,
    // outside the fixed buffer of format(). For one card the total already says it.
    if (cards.size() > 1) {
        for (std::size_t i = 0; i < cards.size(); ++i)
            line += (i ? ", " : " (") + cards[i]->name() + " " + std::to_string(totals.lost[i]);
        line += ')';
    }
    line += format(", %llu missed deadlines, lag p99 %.0f us, max %.0f us",
                   static_cast<unsigned long long>(clock.missed()), lag.percentile_us(0.99), lag.max_us());
    if (cards.size() > 1)
        line += format(", reply spread p99 %.0f us", spread.percentile_us(0.99));
    log.report(line);
}

// The spread of the cards' reply times in one tick, for those that answered.
void add_spread(const std::vector<sarnel_many>& entries, LagHistogram& spread) {
    // Starting at the opposite extremes lets the first answer replace both values.
    std::int64_t first = INT64_MAX;
    std::int64_t last = INT64_MIN;
    int answered = 0;
    for (const sarnel_many& e : entries) {
        if (e.result != SARNEL_OK)
            continue;
        first = std::min(first, e.sample.reply_ns);
        last = std::max(last, e.sample.reply_ns);
        ++answered;
    }
    // Replies at 1000, 1400 and 1250 µs give a spread of 400 µs. A lone answer has no spread, and
    // counting it as 0 would pull the percentile down. With no answer the two start values must
    // not be subtracted.
    if (answered > 1)
        spread.add(last - first);
}

// The tick's time: the earliest request of the cards that answered, else `fallback`.
std::int64_t tick_time(const std::vector<sarnel_many>& entries, std::int64_t fallback) {
    std::int64_t first = INT64_MAX;
    for (const sarnel_many& e : entries) {
        if (e.result == SARNEL_OK)
            first = std::min(first, e.sample.request_ns);
    }
    return first == INT64_MAX ? fallback : first;
}

// The log's rounds: one row per round of the poll loop, and the ends of a log (count, duration,
// the output gone, a stop signal).
class LogRounds : public PollHandler {
public:
    LogRounds(const std::vector<std::unique_ptr<CardKeeper>>& cards, LogWriter& writer, Output& output,
              long long count, std::int64_t last_deadline, bool status_line, Log& log)
        : cards_(cards), writer_(writer), output_(output), count_(count), last_deadline_(last_deadline),
          status_line_(status_line), log_(log), entries_(cards.size()) {
        totals.lost.assign(cards.size(), 0);
        for (std::size_t i = 0; i < cards.size(); ++i)
            entries_[i].card = cards[i]->card();
    }

    // Must be called before the loop runs, because between_polls() follows this pointer without
    // testing it.
    void set_loop(const PollLoop& loop) { loop_ = &loop; }

    // The keeper is found by its address. After a failed read the entry keeps its older sample, so
    // result has to be looked at before sample is used, as tick_time and add_spread do.
    void polled(CardKeeper& keeper, int result, CardChange) override {
        for (std::size_t i = 0; i < cards_.size(); ++i) {
            if (cards_[i].get() != &keeper)
                continue;
            entries_[i].result = result;
            if (result == SARNEL_OK)
                entries_[i].sample = keeper.sample();
        }
    }

    void round_done(std::int64_t woke_ns, std::int64_t deadline_ns) override {
        // The lag is how long after its deadline the round woke up; the histogram counts a
        // negative one as 0.
        lag.add(woke_ns - deadline_ns);
        // The first round sets the zero of the t column and starts both intervals. It is
        // recognised by samples still being 0, so this must come before the count goes up.
        if (totals.samples == 0)
            first_ = flushed_ = shown_ = woke_ns;
        writer_.row(static_cast<double>(woke_ns - first_) / kNsPerS, entries_.data(), entries_.size(),
                    tick_time(entries_, realtime_ns()));
        // Follows the write directly so that errno still belongs to it. If the output has gone,
        // this round is still counted and between_polls() then stops the log.
        output_.check();
        ++totals.samples;
        for (std::size_t i = 0; i < entries_.size(); ++i) {
            if (entries_[i].result != SARNEL_OK) {
                ++totals.failed;
                ++totals.lost[i];
            }
        }
        if (entries_.size() > 1)
            add_spread(entries_, spread);
        totals.span_s = static_cast<double>(woke_ns - first_) / kNsPerS;
        // The clock is read again after the row is written, so the time spent on polling and
        // writing counts towards both intervals.
        const std::int64_t after = monotonic_ns();
        // Writing the buffer out at every row would cost a system call each time; at 100 Hz this
        // makes it about one for every 20 rows.
        if (after - flushed_ >= kFlushNs) {
            output_.flush();
            flushed_ = after;
        }
        if (status_line_ && after - shown_ >= kStatusNs) {
            show_status(totals, log_);
            shown_ = after;
        }
    }

    // Returning false ends the log. A count of 0 means no limit, which is unambiguous because
    // --count accepts nothing below 1.
    bool between_polls(std::int64_t deadline_ns) override {
        if (output_.state() != Output::State::kOpen)
            return false;
        if (count_ && totals.samples >= static_cast<unsigned long long>(count_))
            return false;
        // The duration is measured on the planned deadline, not on the time of waking, so late
        // rounds do not change the number of samples. For 1 s at 100 Hz the deadline at 0.99 s is
        // still taken and the one at 1.00 s is not.
        return deadline_ns - loop_->schedule()->start_ns() < last_deadline_;
    }

    Totals totals;
    LagHistogram lag;
    LagHistogram spread;

private:
    const std::vector<std::unique_ptr<CardKeeper>>& cards_;
    LogWriter& writer_;
    Output& output_;
    const long long count_;
    const std::int64_t last_deadline_;
    const bool status_line_;
    Log& log_;
    const PollLoop* loop_ = nullptr;
    std::vector<sarnel_many> entries_;
    std::int64_t first_ = 0;
    std::int64_t flushed_ = 0;
    std::int64_t shown_ = 0;
};

// The options are checked before the output is opened, so a bad value does not empty an existing
// file. Then the cards are opened, the header is written and the loop runs until LogRounds or a
// stop ends it. The summary comes before the failures at the end, so it is printed for those too.
void log_command(const Globals& g, CardOpener& opener, const LogArguments& a) {
    const std::optional<int> resolution = g.resolution();
    const double rate = a.rate ? parse_decimal("--rate", *a.rate, 0.01, 100000) : 100;
    const long long count = a.count ? parse_integer("--count", *a.count, 1, 1'000'000'000'000) : 0;
    const double duration = a.duration ? parse_decimal("--duration", *a.duration, 0.001, 1e9) : 0;
    // This variable hides the function format() for the rest of the body. An explicit --format
    // wins over --json.
    LogWriter::Format format = g.json ? LogWriter::Format::kJsonLines : LogWriter::Format::kCsv;
    if (a.format)
        format = parse_choice("--format", *a.format, "csv", "jsonl") ? LogWriter::Format::kJsonLines
                                                                     : LogWriter::Format::kCsv;
    Output output(a.output, opener.log());
    // The log shows a failing card in its rows and its summary, not in messages of its own.
    sarnel_common::KeeperSettings settings = sarnel_common::keeper_settings(g.reply, false, false);
    settings.announce = false;
    std::vector<std::unique_ptr<CardKeeper>> cards;
    std::vector<std::string> names;
    PollLoop loop;
    for (const CardChoice& choice : g.cards()) {
        cards.push_back(std::make_unique<CardKeeper>(choice, settings, opener.log()));
        sarnel_options traced{};
        opener.trace(choice, traced);
        // Handed over before open(), so the trace is in place when the card is first opened.
        cards.back()->set_trace(traced.trace, traced.trace_user);
        // Every card answers before the log starts; with --allow-missing one that does not is opened
        // again at every tick, its values empty meanwhile.
        const int result = cards.back()->open();
        if (result != SARNEL_OK && !a.allow_missing)
            throw Failure(exit_status(result), sarnel_common::open_message(choice.uri, result, settings.wait,
                                                                           cards.back()->open_errno()));
        if (result != SARNEL_OK)
            opener.log().warn(
                "warning: " +
                sarnel_common::open_message(choice.uri, result, settings.wait, cards.back()->open_errno()) +
                "; logging without it until it answers");
        // Cards that did not answer join the loop as well, which is how they are tried again. The
        // loop, cards and names are filled in the same order, and the columns and the lost counts
        // rely on that.
        loop.add(*cards.back());
        names.push_back(choice.name);
    }
    // The option is named only if the user gave it; for the default rate the name is empty.
    const double polled_rate = loop.set_rate(rate, opener.log(), a.rate ? "--rate" : "");
    // The longest duration, 1e9 s, is 1e18 ns and still fits in 64 bits. Without --duration the
    // limit is one that no deadline reaches.
    const std::int64_t last_deadline = a.duration ? static_cast<std::int64_t>(duration * kNsPerS) : INT64_MAX;
    // The status line only where it does not break into the rows on the same screen.
    const bool status_line = isatty(STDERR_FILENO) == 1 && isatty(fileno(output.file())) != 1;
    LogWriter writer(output.file(), format, resolution, names);
    writer.header();
    LogRounds rounds(cards, writer, output, count, last_deadline, status_line, opener.log());
    rounds.set_loop(loop);
    const StopSignals stop;
    loop.run(rounds);
    // Writes out the rows buffered since the last interval. It can still change the output's
    // state, so the tests of state() and deleted() come after it.
    output.flush();
    opener.log().end_status();
    print_summary(rounds.totals, polled_rate, *loop.schedule(), rounds.lag, cards, rounds.spread,
                  opener.log());
    // Only the first reason that applies is reported. A reader that closed the pipe is not among
    // them, so that log succeeds unless reads failed.
    if (output.state() == Output::State::kInterrupted)
        throw Failure(kExitFailed, "interrupted while writing to " + output.name() +
                                       ": the rows not yet written are lost");
    if (output.deleted())
        throw Failure(kExitFailed, output.name() + " was deleted while the log ran: its rows are lost");
    // The message is empty because the summary has already given the number of failed reads; only
    // the exit status is left to set.
    if (rounds.totals.failed > 0)
        throw Failure(kExitFailed, "");
}

} // namespace

void add_log_command(Commands& commands) {
    // Shared with the action, since the options store their values here only when the command line
    // is parsed, after this function has returned.
    auto log = std::make_shared<LogArguments>();
    CLI::App* c = commands.add("log", "sample the counts and the status word at a steady rate",
                               [log](const Globals& g, CardOpener& o) { log_command(g, o, *log); });
    c->add_option("--rate", log->rate, "samples per second (default 100; at most what the link can give)")
        ->type_name("HZ");
    // Kept in a variable so that --duration can exclude it; giving both is then an error of the
    // parser, and log_command sees at most one of the two limits.
    CLI::Option* count = c->add_option("--count", log->count, "stop after N samples")->type_name("N");
    c->add_option("--duration", log->duration, "stop after S seconds")->type_name("S")->excludes(count);
    c->add_option("--format", log->format, "csv (default; jsonl with --json) or jsonl")
        ->type_name("csv|jsonl");
    c->add_option("--output", log->output, "write to FILE instead of standard output")->type_name("FILE");
    c->add_flag("--allow-missing", log->allow_missing,
                "start without the cards that do not answer: their values stay empty until they do");
    c->footer("Without --count or --duration it samples until Ctrl-C. Each row holds t (seconds since the\n"
              "first sample), the values of each card (NAME.x, ... with several --card), and time (Unix\n"
              "seconds of the sample). A failed read leaves its values empty (null in JSON lines) and the\n"
              "log goes on; the exit status is then 1. A summary goes to standard error at the end.");
}

} // namespace sarnel_cli
