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
#include <sys/prctl.h>
#include <unistd.h>

#include "commands.h"
#include "failure.h"
#include "lag_histogram.h"
#include "log_writer.h"
#include "sarnel_card.h"
#include "steady_rate.h"
#include "stop_signals.h"
#include "values.h"

namespace sarnel_cli {

namespace {

// Samples all chosen cards together on a steady clock and writes one row per tick. log_command
// checks the options, opens the output and the cards, then loops: wait for the deadline, read
// every card, write the row, update the totals, and now and then flush and show the status. Output
// remembers why writing ended, and its state, a stop signal, the count or the duration ends the
// loop. Rows go to the output, while the status line, warnings and summary go to standard error. A
// failed read is counted and logging goes on; the exit status reflects it at the end.
constexpr std::int64_t kNsPerS = 1'000'000'000;
constexpr std::int64_t kFlushNs = 200'000'000; // rows reach the file at least this often
constexpr std::int64_t kStatusNs = 500'000'000;

// The values stay text until log_command parses them; an empty optional means the option was not
// given.
struct LogArguments {
    std::string rate = "100";
    std::optional<std::string> count;
    std::optional<std::string> duration;
    std::optional<std::string> format;
    std::optional<std::string> output;
};

struct Totals {
    std::uint64_t samples = 0;
    std::uint64_t failed = 0;        // card reads that failed, over all cards
    std::vector<std::uint64_t> lost; // per card
    double span_s = 0;               // first sample to last
};

double achieved_hz(const Totals& t) {
    // N samples span N - 1 intervals: 101 samples over 1 s are 100 Hz. A single sample has no
    // span, so the rate is then 0.
    return t.samples > 1 && t.span_s > 0 ? static_cast<double>(t.samples - 1) / t.span_s : 0.0;
}

std::int64_t realtime_ns() {
    timespec t{};
    clock_gettime(CLOCK_REALTIME, &t);
    return static_cast<std::int64_t>(t.tv_sec) * kNsPerS + t.tv_nsec;
}

// The output file, or standard output; closed at the end when it is a file.
class Output {
public:
    // Once the state has left kOpen it never returns, and flush() writes nothing more.
    enum class State { kOpen, kReaderGone, kInterrupted };

    explicit Output(const std::optional<std::string>& path) : name_(path ? *path : "standard output") {
        if (!path) {
            file_ = stdout;
            return;
        }
        const int fd = open(path->c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
        if (fd < 0 || !(file_ = fdopen(fd, "w"))) {
            // errno is saved first, because close() may overwrite it before the message is built.
            const int error = errno;
            if (fd >= 0)
                close(fd);
            throw Failure(kExitFailed, "cannot open " + *path + ": " + std::strerror(error));
        }
        // Set only for a file opened here, so the destructor never closes stdout.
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

    // Writes the buffered rows out.
    void flush() {
        if (state_ == State::kOpen)
            std::fflush(file_);
        check();
    }
    // After a write: a closed pipe ends the log quietly; a write that Ctrl-C cut short ends it
    // with the rows still buffered dropped (writing them would block again); any other error ends it.
    void check() {
        // The stream's error flag stays set until cleared, so a failure in an earlier buffered
        // write is seen here too.
        if (state_ != State::kOpen || !std::ferror(file_))
            return;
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
    std::FILE* file_ = nullptr;
    bool owned_ = false;
    State state_ = State::kOpen;
};

void show_status(const Totals& t) {
    // The carriage return goes back to the start of the line and the escape sequence clears what
    // follows the new text, so a shorter line leaves no remains of a longer one.
    std::fprintf(stderr, "\rsamples %llu  rate %.1f Hz  failed reads %llu\033[K",
                 static_cast<unsigned long long>(t.samples), achieved_hz(t),
                 static_cast<unsigned long long>(t.failed));
}

void print_summary(const Totals& totals, double rate, const SteadyRate& clock, const LagHistogram& lag,
                   const std::vector<Card>& cards, const LagHistogram& spread) {
    std::fprintf(stderr, "%llu samples in %.3f s: %.1f Hz of %g Hz requested, %llu failed reads",
                 static_cast<unsigned long long>(totals.samples), totals.span_s, achieved_hz(totals), rate,
                 static_cast<unsigned long long>(totals.failed));
    if (cards.size() > 1) {
        // Splits the failed reads by card, such as " (a 0, b 2)"; with one card the total already
        // says it.
        for (std::size_t i = 0; i < cards.size(); ++i)
            std::fprintf(stderr, "%s%s %llu", i ? ", " : " (", cards[i].name().c_str(),
                         static_cast<unsigned long long>(totals.lost[i]));
        std::fputc(')', stderr);
    }
    std::fprintf(stderr, ", %llu missed deadlines, lag p99 %.0f us, max %.0f us",
                 static_cast<unsigned long long>(clock.missed()), lag.percentile_us(0.99), lag.max_us());
    if (cards.size() > 1)
        std::fprintf(stderr, ", reply spread p99 %.0f us", spread.percentile_us(0.99));
    std::fputc('\n', stderr);
}

// The rate the cards can give together: the lowest of their links' highest rates.
double capped_rate(double rate, const std::vector<Card>& cards) {
    // `cards` must not be empty: the slowest card is used without a test after the loop.
    const Card* slowest = nullptr;
    for (const Card& card : cards) {
        if (!slowest || sarnel_max_rate(card.get()) < sarnel_max_rate(slowest->get()))
            slowest = &card;
    }
    const int most = sarnel_max_rate(slowest->get());
    // A limit of zero or less leaves the rate as it is. With limits of 1000 and 200, a rate of 500
    // is lowered to 200 with a warning, and 150 passes unchanged.
    if (most <= 0 || rate <= most)
        return rate;
    std::fprintf(stderr,
                 "sarnel: warning: --rate %g is above the %d samples per second that %s can give; "
                 "logging at %d Hz\n",
                 rate, most, slowest->uri().c_str(), most);
    return most;
}

// The spread of the cards' reply times in one tick, for those that answered.
void add_spread(const std::vector<sarnel_many>& entries, LagHistogram& spread) {
    // The extreme start values make the first card that answers set both ends. Replies at 100 and
    // 350 µs give a spread of 250 µs.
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
    // A single reply would add a spread of 0 and pull the percentiles down.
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
    // INT64_MAX is still there only if no card answered.
    return first == INT64_MAX ? fallback : first;
}

void log_command(const Globals& g, CardOpener& opener, const LogArguments& a) {
    // The option values are all parsed before the output is opened, so a bad one does not empty an
    // existing file.
    const std::optional<int> resolution = g.resolution();
    double rate = parse_decimal("--rate", a.rate, 0.01, 100000);
    const long long count = a.count ? parse_integer("--count", *a.count, 1, 1'000'000'000'000) : 0;
    const double duration = a.duration ? parse_decimal("--duration", *a.duration, 0.001, 1e9) : 0;
    LogWriter::Format format = g.json ? LogWriter::Format::kJsonLines : LogWriter::Format::kCsv;
    if (a.format)
        format = parse_choice("--format", *a.format, "csv", "jsonl") ? LogWriter::Format::kJsonLines
                                                                     : LogWriter::Format::kCsv;
    const std::vector<CardChoice>& choices = g.cards();
    // Opened ahead of the cards, so a path that cannot be written fails before any card is
    // contacted. The file is truncated here, even if opening a card then fails.
    Output output(a.output);
    std::vector<Card> cards;
    std::vector<std::string> names;
    for (const CardChoice& choice : choices) {
        cards.push_back(opener.open(choice));
        names.push_back(choice.name);
    }
    // Has to follow the opening, since the limit is asked of the open cards, and come before the
    // period is worked out from the rate.
    rate = capped_rate(rate, cards);
    std::vector<sarnel_many> entries(cards.size());
    // The entries only borrow the handles; `cards` owns them and must stay unchanged while the
    // loop runs.
    for (std::size_t i = 0; i < cards.size(); ++i)
        entries[i].card = cards[i].get();

    // The period in whole nanoseconds: a rate of 100 gives 10,000,000.
    const auto period = static_cast<std::int64_t>(std::llround(kNsPerS / rate));
    // Without --duration the limit is one that is never reached. The longest duration, 1e9 s, is
    // 1e18 ns and still fits in 64 bits.
    const std::int64_t last_deadline = a.duration ? static_cast<std::int64_t>(duration * kNsPerS) : INT64_MAX;
    // The status line only where it does not break into the rows on the same screen.
    const bool status_line = isatty(STDERR_FILENO) == 1 && isatty(fileno(output.file())) != 1;
    LogWriter writer(output.file(), format, resolution, names);
    writer.header();
    LagHistogram lag;
    LagHistogram spread;
    Totals totals;
    totals.lost.assign(cards.size(), 0);
    StopSignals stop;
    prctl(PR_SET_TIMERSLACK, 1000UL); // wake within 1 µs of a deadline, not the default 50 µs
    SteadyRate clock(std::max<std::int64_t>(period, 1));
    std::int64_t first = 0;
    std::int64_t flushed = 0;
    std::int64_t shown = 0;
    while (!StopSignals::requested() && output.state() == Output::State::kOpen &&
           (!count || totals.samples < static_cast<unsigned long long>(count))) {
        // Looks at the next deadline before waiting for it, so the log ends without sleeping
        // through one more period.
        if (clock.upcoming_ns() - clock.start_ns() >= last_deadline)
            break;
        const std::int64_t now = clock.next();
        if (now < 0)
            continue; // a signal: the loop condition decides
        // Taken before the cards are read, so it measures how late the wake-up was and not how
        // long the replies took.
        lag.add(now - clock.deadline_ns());
        // The first sample is the zero point of the rows' t and also starts the flush and status
        // intervals.
        if (totals.samples == 0)
            first = flushed = shown = now;
        // Read before the requests go out, so a tick without any answer still gets a time close to
        // its start.
        const std::int64_t before = realtime_ns();
        sarnel_read_many(entries.data(), entries.size());
        writer.row(static_cast<double>(now - first) / kNsPerS, entries.data(), entries.size(),
                   tick_time(entries, before));
        output.check();
        // A tick counts as a sample even when reads fail. If both of two cards fail in one tick,
        // `samples` grows by 1 and `failed` by 2.
        ++totals.samples;
        for (std::size_t i = 0; i < entries.size(); ++i) {
            if (entries[i].result != SARNEL_OK) {
                ++totals.failed;
                ++totals.lost[i];
            }
        }
        if (cards.size() > 1)
            add_spread(entries, spread);
        totals.span_s = static_cast<double>(now - first) / kNsPerS;
        const std::int64_t after = monotonic_ns();
        // Tested only after a sample, so the buffer collects rows at high rates, while at 1 Hz
        // each row from the second on goes out at once.
        if (after - flushed >= kFlushNs) {
            output.flush();
            flushed = after;
        }
        if (status_line && after - shown >= kStatusNs) {
            show_status(totals);
            shown = after;
        }
    }
    // Writes the rows left since the last flush, and may still change the state that is tested
    // below.
    output.flush();
    // Clears the status line so the summary starts on an empty one.
    if (status_line)
        std::fputs("\r\033[K", stderr);
    print_summary(totals, rate, clock, lag, cards, spread);
    // Comes after the summary, so the figures are shown even for an interrupted log. A reader that
    // closed the pipe is no failure in itself.
    if (output.state() == Output::State::kInterrupted)
        throw Failure(kExitFailed, "interrupted while writing to " + output.name() +
                                       ": the rows not yet written are lost");
    // The summary has already given the number, so the message is empty and the Failure only
    // carries the exit status.
    if (totals.failed > 0)
        throw Failure(kExitFailed, "");
}

} // namespace

void add_log_command(Commands& commands) {
    // Shared with the action, because the options write into it during parsing, after this
    // function has returned.
    auto log = std::make_shared<LogArguments>();
    CLI::App* c = commands.add("log", "sample the counts and the status word at a steady rate",
                               [log](const Globals& g, CardOpener& o) { log_command(g, o, *log); });
    c->add_option("--rate", log->rate, "samples per second (default 100; at most what the link can give)")
        ->type_name("HZ");
    CLI::Option* count = c->add_option("--count", log->count, "stop after N samples")->type_name("N");
    // CLI11 rejects --duration together with --count, so at most one of the two limits is set.
    c->add_option("--duration", log->duration, "stop after S seconds")->type_name("S")->excludes(count);
    c->add_option("--format", log->format, "csv (default; jsonl with --json) or jsonl")
        ->type_name("csv|jsonl");
    c->add_option("--output", log->output, "write to FILE instead of standard output")->type_name("FILE");
    c->footer("Without --count or --duration it samples until Ctrl-C. Each row holds t (seconds since the\n"
              "first sample), the values of each card (NAME.x, ... with several --card), and time (Unix\n"
              "seconds of the sample). A failed read leaves its values empty (null in JSON lines) and the\n"
              "log goes on; the exit status is then 1. A summary goes to standard error at the end.");
}

} // namespace sarnel_cli
