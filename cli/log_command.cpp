// The log command: samples the counts and the status word at a steady rate into CSV or JSON lines.
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>

#include <fcntl.h>
#include <sys/prctl.h>
#include <unistd.h>

#include "card.h"
#include "commands.h"
#include "failure.h"
#include "lag_histogram.h"
#include "log_writer.h"
#include "steady_rate.h"
#include "stop_signals.h"
#include "values.h"

namespace sarnel_cli {

namespace {

constexpr std::int64_t kNsPerS = 1'000'000'000;
constexpr std::int64_t kFlushNs = 200'000'000; // rows reach the file at least this often
constexpr std::int64_t kStatusNs = 500'000'000;

struct LogArguments {
    std::string rate = "100";
    std::optional<std::string> count;
    std::optional<std::string> duration;
    std::optional<std::string> format;
    std::optional<std::string> output;
};

struct Totals {
    std::uint64_t samples = 0;
    std::uint64_t failed = 0;
    double span_s = 0; // first sample to last
};

double achieved_hz(const Totals& t) {
    return t.samples > 1 && t.span_s > 0 ? (t.samples - 1) / t.span_s : 0.0;
}

// The output file, or standard output; closed at the end when it is a file.
class Output {
public:
    explicit Output(const std::optional<std::string>& path) : name_(path ? *path : "standard output") {
        if (!path) {
            file_ = stdout;
            return;
        }
        const int fd = open(path->c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
        if (fd < 0 || !(file_ = fdopen(fd, "w"))) {
            const int error = errno;
            if (fd >= 0)
                close(fd);
            throw Failure(kExitFailed, "cannot open " + *path + ": " + std::strerror(error));
        }
        owned_ = true;
    }
    ~Output() {
        if (owned_)
            std::fclose(file_);
    }
    Output(const Output&) = delete;
    Output& operator=(const Output&) = delete;

    std::FILE* file() const { return file_; }
    // Flushes; false when the reader has gone (a closed pipe ends the log quietly).
    bool flush() {
        if (std::fflush(file_) == 0 && !std::ferror(file_))
            return true;
        if (errno == EPIPE)
            return false;
        throw Failure(kExitFailed, "cannot write to " + name_ + ": " + std::strerror(errno));
    }

private:
    std::string name_;
    std::FILE* file_ = nullptr;
    bool owned_ = false;
};

void show_status(const Totals& t) {
    std::fprintf(stderr, "\rsamples %llu  rate %.1f Hz  failed reads %llu\033[K",
                 static_cast<unsigned long long>(t.samples), achieved_hz(t),
                 static_cast<unsigned long long>(t.failed));
}

void log_command(const Globals& g, const LogArguments& a) {
    const std::optional<int> resolution = g.resolution();
    const double rate = parse_decimal("--rate", a.rate, 0.01, 100000);
    const long long count = a.count ? parse_integer("--count", *a.count, 1, 1'000'000'000'000) : 0;
    const double duration = a.duration ? parse_decimal("--duration", *a.duration, 0.001, 1e9) : 0;
    LogWriter::Format format = g.json ? LogWriter::Format::kJsonLines : LogWriter::Format::kCsv;
    if (a.format)
        format = parse_choice("--format", *a.format, "csv", "jsonl") ? LogWriter::Format::kJsonLines
                                                                     : LogWriter::Format::kCsv;
    const LinkChoice link = g.link_choice();
    Output output(a.output);
    Card card(link);

    const auto period = static_cast<std::int64_t>(std::llround(kNsPerS / rate));
    const std::int64_t last_deadline = a.duration ? static_cast<std::int64_t>(duration * kNsPerS) : INT64_MAX;
    // The status line only where it does not break into the rows on the same screen.
    const bool status_line = isatty(STDERR_FILENO) == 1 && isatty(fileno(output.file())) != 1;
    LogWriter writer(output.file(), format, resolution);
    writer.header();
    LagHistogram lag;
    Totals totals;
    StopSignals stop;
    prctl(PR_SET_TIMERSLACK, 1000UL); // wake within 1 µs of a deadline, not the default 50 µs
    SteadyRate clock(std::max<std::int64_t>(period, 1));
    std::int64_t first = 0;
    std::int64_t flushed = 0;
    std::int64_t shown = 0;
    bool reader_gone = false;
    while (!StopSignals::requested() && !reader_gone &&
           (!count || totals.samples < static_cast<unsigned long long>(count))) {
        if (clock.upcoming_ns() - clock.start_ns() >= last_deadline)
            break;
        const std::int64_t now = clock.next();
        if (now < 0)
            continue; // a signal: the loop condition decides
        lag.add(now - clock.deadline_ns());
        if (totals.samples == 0)
            first = flushed = shown = now;
        std::int32_t counts[3];
        std::uint32_t status = 0;
        const bool have_counts = card.get_encoder(counts) == Outcome::kOk;
        const bool have_status = card.read_status(status) == Outcome::kOk;
        writer.row(static_cast<double>(now - first) / kNsPerS, have_counts ? counts : nullptr,
                   have_status ? &status : nullptr);
        ++totals.samples;
        totals.failed += (have_counts && have_status) ? 0 : 1;
        totals.span_s = static_cast<double>(now - first) / kNsPerS;
        const std::int64_t after = monotonic_ns();
        if (after - flushed >= kFlushNs) {
            reader_gone = !output.flush();
            flushed = after;
        }
        if (status_line && after - shown >= kStatusNs) {
            show_status(totals);
            shown = after;
        }
    }
    if (!reader_gone)
        output.flush();
    if (status_line)
        std::fputs("\r\033[K", stderr);
    std::fprintf(
        stderr,
        "%llu samples in %.3f s: %.1f Hz of %g Hz requested, %llu failed reads, %llu missed deadlines, "
        "lag p99 %.0f us, max %.0f us\n",
        static_cast<unsigned long long>(totals.samples), totals.span_s, achieved_hz(totals), rate,
        static_cast<unsigned long long>(totals.failed), static_cast<unsigned long long>(clock.missed()),
        lag.percentile_us(0.99), lag.max_us());
}

} // namespace

void add_log_command(Commands& commands) {
    auto log = std::make_shared<LogArguments>();
    CLI::App* c = commands.add("log", "sample the counts and the status word at a steady rate",
                               [log](const Globals& g) { log_command(g, *log); });
    c->add_option("--rate", log->rate, "samples per second (default 100)")->type_name("HZ");
    CLI::Option* count = c->add_option("--count", log->count, "stop after N samples")->type_name("N");
    c->add_option("--duration", log->duration, "stop after S seconds")->type_name("S")->excludes(count);
    c->add_option("--format", log->format, "csv (default; jsonl with --json) or jsonl")
        ->type_name("csv|jsonl");
    c->add_option("--output", log->output, "write to FILE instead of standard output")->type_name("FILE");
    c->footer("Without --count or --duration it samples until Ctrl-C. A failed read is a row with empty\n"
              "values (null in JSON lines). A summary goes to standard error at the end.");
}

} // namespace sarnel_cli
