// Runs `sarnel log --rate R` against sarnel-cardsim on loopback for 10 s at 100 Hz, 1000 Hz, at the
// link's cap (sarnel_max_rate) and at 0.9 of it, beside the library's own back-to-back rate of
// sarnel_read_sample (one round trip: positions, status, inputs and outputs together) and a bare
// clock_nanosleep loop: achieved ÷ requested rate, and how late the samples came. Then four cards in
// one log at 1000 Hz: the rate, and the spread of the four cards' reply times.
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "monotonic_clock.h"
#include "percentile.h"
#include "sarnel_card.h"
#include "spawning.h"

namespace {

constexpr const char* kAddress = "127.0.20.90";
constexpr const char* kFourAddresses[] = {"127.0.20.91", "127.0.20.92", "127.0.20.93", "127.0.20.94"};
constexpr double kRunSeconds = 10.0;

using Child = sarnel_bench::Piped;
using sarnel_bench::Percentile;
using sarnel_bench::Spawn_Piped;

struct Run {
    double requested = 0;
    long samples = 0;
    double achieved = 0;      // Hz, from the t column: (samples - 1) / last t
    double column_p99_us = 0; // from the t column: t against its nearest deadline, first sample as 0
    std::string summary;      // the tool's own line (its lag is measured against each deadline)
    bool ok = false;
};

Run Log(double rate, double seconds, const std::vector<std::string>& cards = {"--udp", kAddress}) {
    char rate_text[32], duration_text[32];
    std::snprintf(rate_text, sizeof rate_text, "%.3f", rate);
    std::snprintf(duration_text, sizeof duration_text, "%.3f", seconds);
    std::vector<std::string> args = {SARNEL_TOOL_PATH};
    args.insert(args.end(), cards.begin(), cards.end());
    args.insert(args.end(), {"log", "--rate", rate_text, "--duration", duration_text});
    Child c = Spawn_Piped(args);
    Run r;
    r.requested = rate;
    std::vector<double> deviations;
    char line[256];
    double last = 0;
    bool failed_row = false;
    if (!std::fgets(line, sizeof line, c.out))
        return r; // no header: the tool failed
    while (std::fgets(line, sizeof line, c.out)) {
        const double t = std::strtod(line, nullptr);
        failed_row |= std::string(line).find(",,") != std::string::npos;
        const double k = std::round(t * rate);
        deviations.push_back((t - k / rate) * 1e6);
        last = t;
        ++r.samples;
    }
    while (std::fgets(line, sizeof line, c.err))
        r.summary += line;
    int status = 0;
    waitpid(c.pid, &status, 0);
    std::fclose(c.out);
    std::fclose(c.err);
    r.achieved = r.samples > 1 && last > 0 ? (r.samples - 1) / last : 0;
    for (double& d : deviations)
        d = std::fabs(d);
    r.column_p99_us = Percentile(deviations, 0.99);
    r.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0 && !failed_row;
    if (!r.summary.empty() && r.summary.back() == '\n')
        r.summary.pop_back();
    return r;
}

// The machine's floor: how late a bare absolute clock_nanosleep loop wakes at this rate (p99, µs),
// with the same 1 µs timer slack the tool asks for.
double SleepFloorP99(double rate, double seconds) {
    prctl(PR_SET_TIMERSLACK, 1000UL);
    const auto period = static_cast<long long>(1e9 / rate);
    const long n = static_cast<long>(seconds * rate);
    std::vector<double> lag;
    lag.reserve(n);
    const std::int64_t start = sarnel_bench::Now_Ns();
    for (long k = 1; k <= n; ++k) {
        const std::int64_t deadline = start + k * period;
        sarnel_bench::Sleep_Until_Ns(deadline);
        lag.push_back(static_cast<double>(sarnel_bench::Now_Ns() - deadline) / 1e3);
    }
    return Percentile(lag, 0.99);
}

// The library's own rate of samples read back to back, as fast as they go; `cap` gets the rate the
// library says programs poll at, at most (sarnel_max_rate).
double PollRate(double seconds, int& cap) {
    const std::string uri = std::string("udp:") + kAddress;
    sarnel_card* card = nullptr;
    if (sarnel_open(uri.c_str(), &card) != SARNEL_OK) {
        std::fprintf(stderr, "sarnel_open %s failed\n", uri.c_str());
        std::exit(1);
    }
    cap = sarnel_max_rate(card);
    long samples = 0;
    int failures = 0;
    const auto start = std::chrono::steady_clock::now();
    std::chrono::duration<double> elapsed{};
    do {
        sarnel_sample sample{};
        failures += sarnel_read_sample(card, &sample) == SARNEL_OK ? 0 : 1;
        ++samples;
        elapsed = std::chrono::steady_clock::now() - start;
    } while (elapsed.count() < seconds);
    sarnel_close(card);
    if (failures)
        std::fprintf(stderr, "%d failed samples in the poll\n", failures);
    return samples / elapsed.count();
}

// Prints the run beside its floor, a bare clock_nanosleep loop at the same rate; returns the floor's p99.
double Print(const char* label, const Run& r) {
    std::printf("%-9s requested %8.1f Hz  achieved %8.1f Hz  ratio %.4f  p99 |t - deadline| %6.0f us  %s\n",
                label, r.requested, r.achieved, r.achieved / r.requested, r.column_p99_us,
                r.ok ? "" : "(FAILED ROWS)");
    std::printf("          tool: %s\n", r.summary.c_str());
    const double floor = SleepFloorP99(r.requested, 3.0);
    std::printf("          bare clock_nanosleep loop at this rate: p99 lateness %.0f us (ratio %.2f)\n",
                floor, r.column_p99_us / floor);
    return floor;
}

} // namespace

// The figure after `key` in the tool's summary ("reply spread p99 37 us"), or -1.
double SummaryFigure(const std::string& summary, const std::string& key) {
    const std::size_t at = summary.find(key);
    return at == std::string::npos ? -1 : std::strtod(summary.c_str() + at + key.size(), nullptr);
}

Child StartSim(const char* address) {
    Child sim = Spawn_Piped({SARNEL_CARDSIM_PATH, "--udp", address});
    char line[128];
    if (!std::fgets(line, sizeof line, sim.out)) {
        std::fprintf(stderr, "the simulator on %s did not start\n", address);
        std::exit(1);
    }
    return sim;
}

void StopSim(Child& sim) {
    sarnel_bench::Stop(sim.pid);
    std::fclose(sim.out);
    std::fclose(sim.err);
}

int main() {
    Child sim = StartSim(kAddress);

    int cap = 0;
    const double poll = PollRate(3.0, cap);
    std::printf("library poll, sarnel_read_sample back to back: %.0f samples/s (sarnel_max_rate %d)\n\n",
                poll, cap);

    const Run r100 = Log(100, kRunSeconds);
    Print("100 Hz", r100);
    const Run r1000 = Log(1000, kRunSeconds);
    const double floor1000 = Print("1000 Hz", r1000);

    // The tool caps the rate at sarnel_max_rate, so "as fast as it goes" is the cap: the log there
    // must keep the rate, and the library's back-to-back rate beside it says how much room the link
    // leaves above the cap (a machine too slow for the cap shows as a ratio under 1 here).
    const double poll_now = PollRate(3.0, cap); // again, next to the run it is compared with
    const Run at_cap = Log(cap, kRunSeconds);
    Print("at cap", at_cap);
    std::printf("          library poll measured just before: %.0f samples/s: the cap is %.2f of it\n",
                poll_now, cap / poll_now);
    // And a steady run just below it.
    const Run steady = Log(0.9 * cap, kRunSeconds);
    Print("0.9 cap", steady);
    std::printf(
        "goals at 1000 Hz: ratio >= 0.999 (%.4f), p99 deviation < 200 us (%.0f us from t, %.2f x the bare "
        "loop's; tool: see above)\n",
        r1000.achieved / r1000.requested, r1000.column_p99_us, r1000.column_p99_us / floor1000);

    StopSim(sim);

    // Four cards, four simulators, one log: all read at each tick.
    std::vector<Child> sims;
    std::vector<std::string> cards;
    for (const char* address : kFourAddresses) {
        sims.push_back(StartSim(address));
        cards.insert(cards.end(), {"--card", std::string("udp:") + address});
    }
    const Run four = Log(1000, kRunSeconds, cards);
    Print("4 cards", four);
    const double spread = SummaryFigure(four.summary, "reply spread p99 ");
    std::printf("goals for 4 cards at 1000 Hz: ratio >= 0.999 (%.4f), spread of the reply times p99 < 200 us "
                "(%.0f us)\n",
                four.achieved / four.requested, spread);
    for (Child& s4 : sims)
        StopSim(s4);
    return r100.ok && r1000.ok && at_cap.ok && four.ok ? 0 : 1;
}
