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
#include <unistd.h>

#include "card_keeper.h"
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

using sarnel_common::CardChange;
using sarnel_common::CardKeeper;
using sarnel_common::PollHandler;
using sarnel_common::PollLoop;

// A card of the view, kept by the program layer (opened when it first answers, tried again at every
// interval while it does not).
struct Watched {
    std::unique_ptr<CardKeeper> keeper;
    WatchView view;
    std::int64_t time_ns = 0; // of the last sample read
};

// What the view shows of one poll: the sample and the latched values, or why not. A card that fails
// a poll shows its last values until the keeper calls it lost (--lost-after).
void take_poll(Watched& w, int result, ReplyWait wait) {
    WatchView& v = w.view;
    CardKeeper& k = *w.keeper;
    w.time_ns = 0;
    v.fresh = false;
    v.lost = k.lost();
    if (!k.card()) { // the open failed
        v.problem = k.problem();
        v.have = v.have && !v.lost;
        return;
    }
    wait.timeout_ms = sarnel_timeout(k.card());
    std::int32_t latch[6];
    sarnel_command command = SARNEL_CMD_READ_POSITIONS;
    if (result == SARNEL_OK) {
        command = SARNEL_CMD_READ_LATCH;
        result = sarnel_read_latch(k.card(), latch);
    }
    if (result != SARNEL_OK) {
        v.problem = sarnel_common::command_message(command, k.uri(), result, wait);
        v.have = v.have && !v.lost;
        return;
    }
    const sarnel_sample& sample = k.sample(); // positions, status, inputs and outputs
    for (int i = 0; i < 3; ++i) {
        v.counts[i] = sample.counts[i];
        v.latched[i] = latch[i];
    }
    v.status = sample.status;
    v.inputs = sample.inputs;
    v.outputs = sample.outputs;
    v.have = v.fresh = true;
    v.problem.clear();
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
            reading_json(v.fresh ? v.counts : nullptr,
                         v.fresh ? std::optional<std::uint32_t>(v.status) : std::nullopt, resolution);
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

// The view's rounds: one screen (or JSON line) per interval, until q, Ctrl-C or the reader goes.
class WatchRounds : public PollHandler {
public:
    WatchRounds(std::vector<Watched>& watched, const Globals& g, ReplyWait wait, int interval, Screen& screen,
                RawTerminal& keys)
        : watched_(watched), json_(g.json), resolution_(g.resolution()), wait_(wait), interval_(interval),
          screen_(screen), keys_(keys), views_(watched.size()) {}

    void polled(CardKeeper& keeper, int result, CardChange) override {
        for (Watched& w : watched_) {
            if (w.keeper.get() == &keeper)
                take_poll(w, result, wait_);
        }
    }

    void round_done(std::int64_t woke_ns, std::int64_t) override {
        if (first_ < 0)
            first_ = woke_ns;
        for (std::size_t i = 0; i < watched_.size(); ++i)
            views_[i] = watched_[i].view;
        if (json_)
            print_json_line(watched_, static_cast<double>(woke_ns - first_) / kNsPerS, resolution_);
        else
            screen_.draw(watch_screen(views_, interval_), watch_compact(views_, interval_));
    }

    bool between_polls(std::int64_t) override {
        if (std::ferror(stdout))
            return false; // the reader has gone
        pollfd key{STDIN_FILENO, POLLIN, 0};
        return !(keys_.active() && poll(&key, 1, 0) == 1 && keys_.quit_pressed());
    }

private:
    std::vector<Watched>& watched_;
    const bool json_;
    const std::optional<int> resolution_;
    const ReplyWait wait_;
    const int interval_;
    Screen& screen_;
    RawTerminal& keys_;
    std::vector<WatchView> views_;
    std::int64_t first_ = -1;
};

void watch_command(const Globals& g, CardOpener& opener, const std::string& interval_text) {
    const std::optional<int> resolution = g.resolution();
    const int interval = static_cast<int>(parse_integer("--interval", interval_text, 10, 60000));
    // The view shows a card lost after --lost-after failed polls in a row, and needs no card at the start.
    sarnel_common::KeeperSettings settings = sarnel_common::keeper_settings(g.reply, false, false);
    settings.announce = false;
    std::vector<Watched> watched;
    PollLoop loop;
    for (const CardChoice& choice : g.cards()) {
        Watched& w = watched.emplace_back();
        w.keeper = std::make_unique<CardKeeper>(choice, settings, opener.log());
        sarnel_options traced{};
        opener.trace(choice, traced);
        w.keeper->set_trace(traced.trace, traced.trace_user);
        w.view.name = choice.name;
        w.view.uri = choice.uri;
        w.view.resolution = resolution;
    }
    for (Watched& w : watched)
        loop.add(*w.keeper);
    // Intervals the cards cannot keep up with are skipped, not made up.
    loop.set_period_ns(static_cast<std::int64_t>(interval) * 1'000'000);
    const StopSignals stop;
    RawTerminal keys;
    if (keys.active())
        loop.add_wake_fd(STDIN_FILENO);
    Screen screen(!g.json && isatty(STDOUT_FILENO) == 1);
    WatchRounds rounds(watched, g, settings.wait, interval, screen, keys);
    loop.run(rounds);
}

} // namespace

void add_watch_command(Commands& commands) {
    auto interval = std::make_shared<std::string>("100");
    CLI::App* c =
        commands.add("watch", "a live view of the card until q or Ctrl-C",
                     [interval](const Globals& g, CardOpener& o) { watch_command(g, o, *interval); });
    c->add_option("--interval", *interval, "redraw every MS milliseconds, 10 to 60000 (default 100)")
        ->type_name("MS");
    c->footer(
        "With several --card options the view shows each card. A card that fails a poll keeps its last\n"
        "values, marked, and is shown as lost after --lost-after failed polls in a row (default 3);\n"
        "it is tried again at every interval.");
}

} // namespace sarnel_cli
