// The watch command: a live view of one card or several, redrawn in place on a terminal, until q or Ctrl-C.
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>

#include <poll.h>
#include <sys/ioctl.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include "commands.h"
#include "json_format.h"
#include "layer.h"
#include "log_writer.h"
#include "raw_terminal.h"
#include "sarnel_card.h"
#include "values.h"
#include "watch_screen.h"

namespace sarnel_cli {

namespace {

constexpr std::int64_t kNsPerS = 1'000'000'000;

// A periodic timer on the monotonic clock: the kernel keeps the deadlines, so the view does not drift.
class IntervalTimer {
public:
    explicit IntervalTimer(int interval_ms)
        : fd_(timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC | TFD_NONBLOCK)) {
        if (fd_ < 0)
            throw Failure(kExitFailed, std::string("cannot create a timer: ") + std::strerror(errno));
        itimerspec period{};
        period.it_interval = {interval_ms / 1000, (interval_ms % 1000) * 1'000'000L};
        period.it_value = {0, 1}; // the first frame at once
        timerfd_settime(fd_, 0, &period, nullptr);
    }
    ~IntervalTimer() { close(fd_); }
    IntervalTimer(const IntervalTimer&) = delete;
    IntervalTimer& operator=(const IntervalTimer&) = delete;
    int fd() const { return fd_; }
    void take() {
        std::uint64_t expirations = 0; // intervals missed while reading are dropped, not made up
        [[maybe_unused]] const ssize_t n = read(fd_, &expirations, sizeof expirations);
    }

private:
    int fd_;
};

// A card of the view: opened when it first answers, then kept (the card API reopens a lost port).
struct Watched {
    CardChoice choice;
    std::optional<Card> card;
    WatchView view;
    std::int64_t time_ns = 0; // of the last sample read
};

// Reads everything the view shows; on the first failure keeps its description instead.
void read_view(Watched& w, CardOpener& opener) {
    WatchView& v = w.view;
    w.time_ns = 0;
    if (!w.card && opener.try_open(w.choice, w.card, v.problem) != SARNEL_OK) {
        v.have = false;
        return;
    }
    sarnel_card* card = w.card->get();
    sarnel_sample sample{};
    std::int32_t latch[6];
    sarnel_command command = SARNEL_CMD_READ_POSITIONS;
    int result = sarnel_read_sample(card, &sample); // positions, status, inputs and outputs
    if (result == SARNEL_OK) {
        command = SARNEL_CMD_READ_LATCH;
        result = sarnel_read_latch(card, latch);
    }
    v.have = result == SARNEL_OK;
    if (!v.have) {
        v.problem = w.card->describe(result, command);
        return;
    }
    for (int i = 0; i < 3; ++i) {
        v.counts[i] = sample.counts[i];
        v.latched[i] = latch[i];
    }
    v.status = sample.status;
    v.inputs = sample.inputs;
    v.outputs = sample.outputs;
    w.time_ns = sample.request_ns;
}

class Screen {
public:
    explicit Screen(bool terminal) : terminal_(terminal) {
        if (terminal_)
            std::fputs("\033[?25l\033[H\033[2J", stdout); // hide the cursor, clear once
    }
    ~Screen() {
        if (terminal_)
            std::fputs("\033[?25h\n", stdout);
        std::fflush(stdout);
    }
    Screen(const Screen&) = delete;
    Screen& operator=(const Screen&) = delete;

    // The full screen, or the compact one where the full one does not fit the terminal.
    void draw(const std::vector<std::string>& screen, const std::vector<std::string>& compact) {
        if (!terminal_) {
            for (const std::string& line : screen)
                std::printf("%s\n", line.c_str());
            std::fputc('\n', stdout);
            std::fflush(stdout);
            return;
        }
        winsize size{};
        if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) != 0)
            size = {};
        const std::vector<std::string> lines = fit_either(screen, compact, size.ws_row, size.ws_col);
        // No line end after the last line: on a full terminal it would scroll the view.
        std::fputs("\033[H", stdout);
        for (std::size_t i = 0; i < lines.size(); ++i)
            std::printf("%s\033[K%s", lines[i].c_str(), i + 1 < lines.size() ? "\n" : "");
        std::fputs("\033[J", stdout);
        std::fflush(stdout);
    }

private:
    bool terminal_;
};

std::int64_t realtime_ns() {
    timespec t{};
    clock_gettime(CLOCK_REALTIME, &t);
    return static_cast<std::int64_t>(t.tv_sec) * kNsPerS + t.tv_nsec;
}

// One JSON line per interval: t, the reading (of each card under its name, with several), time.
void print_json_line(const std::vector<Watched>& watched, double t, std::optional<int> resolution) {
    Json o = Json::object();
    o["t"] = std::round(t * 1e6) / 1e6;
    std::int64_t time_ns = 0;
    for (const Watched& w : watched) {
        const WatchView& v = w.view;
        Json reading =
            reading_json(v.have ? v.counts : nullptr,
                         v.have ? std::optional<std::uint32_t>(v.status) : std::nullopt, resolution);
        if (watched.size() == 1)
            o.update(reading);
        else
            o[v.name] = reading;
        if (w.time_ns && (!time_ns || w.time_ns < time_ns))
            time_ns = w.time_ns;
    }
    o["time"] = std::stod(unix_time_text(time_ns ? time_ns : realtime_ns()));
    print_json(o);
    std::fflush(stdout);
}

void watch_command(const Globals& g, CardOpener& opener, const std::string& interval_text) {
    const std::optional<int> resolution = g.resolution();
    const int interval = static_cast<int>(parse_integer("--interval", interval_text, 10, 60000));
    std::vector<Watched> watched;
    for (const CardChoice& choice : g.cards()) {
        watched.push_back({choice, std::nullopt, {}, 0});
        watched.back().view.name = choice.name;
        watched.back().view.uri = choice.uri;
        watched.back().view.resolution = resolution;
    }
    StopSignals stop;
    RawTerminal keys;
    IntervalTimer timer(interval);
    Screen screen(!g.json && isatty(STDOUT_FILENO) == 1);
    std::vector<WatchView> views(watched.size());
    pollfd fds[2] = {{timer.fd(), POLLIN, 0}, {STDIN_FILENO, POLLIN, 0}};
    std::int64_t first = -1;
    while (!StopSignals::requested()) {
        const int n = poll(fds, keys.active() ? 2 : 1, -1);
        if (n < 0)
            continue; // a signal: the loop condition decides
        if (keys.active() && (fds[1].revents & (POLLIN | POLLHUP)) && keys.quit_pressed())
            break;
        if (!(fds[0].revents & POLLIN))
            continue;
        timer.take();
        const std::int64_t now = monotonic_ns();
        if (first < 0)
            first = now;
        for (std::size_t i = 0; i < watched.size(); ++i) {
            read_view(watched[i], opener);
            views[i] = watched[i].view;
        }
        if (g.json)
            print_json_line(watched, static_cast<double>(now - first) / kNsPerS, resolution);
        else
            screen.draw(watch_screen(views, interval), watch_compact(views, interval));
        if (std::ferror(stdout))
            break; // the reader has gone
    }
}

} // namespace

void add_watch_command(Commands& commands) {
    auto interval = std::make_shared<std::string>("100");
    CLI::App* c =
        commands.add("watch", "a live view of the card until q or Ctrl-C",
                     [interval](const Globals& g, CardOpener& o) { watch_command(g, o, *interval); });
    c->add_option("--interval", *interval, "redraw every MS milliseconds, 10 to 60000 (default 100)")
        ->type_name("MS");
    c->footer("With several --card options the view shows each card. A card that does not answer is shown\n"
              "as lost and tried again at every interval.");
}

} // namespace sarnel_cli
