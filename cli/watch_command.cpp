// The watch command: a live view of the card, redrawn in place on a terminal, until q or Ctrl-C.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include <poll.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include "card.h"
#include "commands.h"
#include "failure.h"
#include "json_format.h"
#include "raw_terminal.h"
#include "stop_signals.h"
#include "values.h"
#include "watch_screen.h"

namespace sarnel_cli {

namespace {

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

// Reads everything the view shows; on the first failure keeps its description instead.
void read_view(Card& card, WatchView& v) {
    std::int32_t latch[6];
    const char* what = "position request";
    Outcome o = card.get_encoder(v.counts);
    if (o == Outcome::kOk) {
        what = "status request";
        o = card.read_status(v.status);
    }
    if (o == Outcome::kOk) {
        what = "latch request";
        o = card.get_latch(latch);
    }
    if (o == Outcome::kOk) {
        what = "input request";
        o = card.read_inputs(v.inputs);
    }
    if (o == Outcome::kOk) {
        what = "output request";
        o = card.read_outputs(v.outputs);
    }
    v.have = o == Outcome::kOk;
    if (v.have) {
        for (int i = 0; i < 3; ++i)
            v.latched[i] = latch[i];
        return;
    }
    v.problem = card.describe(o, what);
    if (o == Outcome::kNotSent)
        card.reopen(); // a serial port that went away is opened again once it is back
}

class Screen {
public:
    explicit Screen(bool terminal) : terminal_(terminal) {
        if (terminal_)
            std::fputs("\033[?25l\033[H\033[2J", stdout); // hide the cursor, clear once
    }
    ~Screen() {
        if (terminal_)
            std::fputs("\033[?25h", stdout);
        std::fflush(stdout);
    }
    Screen(const Screen&) = delete;
    Screen& operator=(const Screen&) = delete;

    void draw(const std::vector<std::string>& lines) {
        if (terminal_)
            std::fputs("\033[H", stdout);
        for (const std::string& line : lines) {
            std::fputs(line.c_str(), stdout);
            std::fputs(terminal_ ? "\033[K\n" : "\n", stdout);
        }
        std::fputs(terminal_ ? "\033[J" : "\n", stdout);
        std::fflush(stdout);
    }

private:
    bool terminal_;
};

void watch_command(const Globals& g, const std::string& interval_text) {
    const std::optional<int> resolution = g.resolution();
    const int interval = static_cast<int>(parse_integer("--interval", interval_text, 10, 60000));
    const LinkChoice link = g.link_choice();
    StopSignals stop;
    Card card(link, Card::Silence::kTolerated); // an absent card shows as lost until it answers
    RawTerminal keys;
    IntervalTimer timer(interval);
    Screen screen(!g.json && isatty(STDOUT_FILENO) == 1);
    WatchView view;
    view.link = (card.over_rs485() ? "rs485 " : "udp ") + card.where();
    view.interval_ms = interval;
    view.resolution = resolution;
    pollfd fds[2] = {{timer.fd(), POLLIN, 0}, {STDIN_FILENO, POLLIN, 0}};
    while (!StopSignals::requested()) {
        const int n = poll(fds, keys.active() ? 2 : 1, -1);
        if (n < 0)
            continue; // a signal: the loop condition decides
        if (keys.active() && (fds[1].revents & (POLLIN | POLLHUP)) && keys.quit_pressed())
            break;
        if (!(fds[0].revents & POLLIN))
            continue;
        timer.take();
        read_view(card, view);
        if (g.json) {
            print_json(reading_json(view.have ? view.counts : nullptr,
                                    view.have ? std::optional<std::uint32_t>(view.status) : std::nullopt,
                                    resolution));
            std::fflush(stdout);
        } else {
            screen.draw(watch_screen(view));
        }
        if (std::ferror(stdout))
            break; // the reader has gone
    }
}

} // namespace

void add_watch_command(Commands& commands) {
    auto interval = std::make_shared<std::string>("100");
    CLI::App* c = commands.add("watch", "a live view of the card until q or Ctrl-C",
                               [interval](const Globals& g) { watch_command(g, *interval); });
    c->add_option("--interval", *interval, "redraw every MS milliseconds, 10 to 60000 (default 100)")
        ->type_name("MS");
}

} // namespace sarnel_cli
