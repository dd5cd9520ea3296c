// 16 simulated cards at 100 Hz through 16 sarnel-mqtt bridges, then through one bridge serving all
// 16, into one mosquitto broker and one subscriber to sarnel/+/positions: messages received per
// message expected, the age of a message on arrival (its "t" against this process's clock), and
// the CPU the bridges take. The baseline, measured in the same run through the same broker and
// subscriber, is a bare libmosquitto publisher at the same total rate.
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <mosquitto.h>
#include <pwd.h>
#include <time.h>
#include <unistd.h>

#include "cpu_time.h"
#include "monotonic_clock.h"
#include "percentile.h"
#include "spawning.h"

namespace {

// Together these fix the load at 16 x 100 = 1600 messages a second, so a full 10 s window expects
// 16000 messages and the baseline's half window 8000.
constexpr int kCards = 16;
constexpr int kRate = 100;
constexpr const char* kBroker = "127.0.34.99";
constexpr int kPort = 1883;
constexpr int kFirstCard = 101; // cards on 127.0.34.101 to 127.0.34.116
// Slept before every window, so that start-up and connecting stay outside the figures.
constexpr double kWarmUp = 2.0;
constexpr double kWindow = 10.0;

// Wall-clock time, because the "t" in a payload is compared with it. The baseline publisher stamps
// its messages with this same function.
double unix_now() {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

// For durations only: a step of the wall clock during a window would falsify a CPU share computed
// from unix_now().
double mono_now() {
    return static_cast<double>(sarnel_bench::Now_Ns()) / 1e9;
}

pid_t spawn(const std::vector<std::string>& args, const std::string& log) {
    return sarnel_bench::Spawn_Logged(args, log);
}

using sarnel_bench::Stop;

double cpu_seconds(pid_t pid) {
    return sarnel_bench::Process_Cpu_Seconds(pid);
}

// before, i and after in one string, appended: g++ 12 at -O3 warns (-Wrestrict, GCC bug 105651) on
// "text" + std::to_string(i).
std::string numbered(const char* before, int i, const char* after) {
    std::string s = before;
    s.append(std::to_string(i)).append(after);
    return s;
}

// Counts the messages stamped inside the window and keeps their ages on arrival.
struct Receiver {
    // Guards all the fields below: take() runs on libmosquitto's network thread, open_window() and
    // report() on the main thread.
    std::mutex mutex;
    // The window is half open, from <= t < to. While both are 0, before the first open_window(),
    // no stamp can pass, so early messages are dropped.
    double from = 0, to = 0; // unix seconds
    long received = 0;
    std::vector<double> ages_ms;

    void take(const char* payload, int length) {
        // Read before the copy, the parsing and the wait for the lock, so that none of them adds
        // to the age.
        const double now = unix_now();
        // An MQTT payload carries a length and no terminating zero; the copy gives strtod a string
        // that ends.
        const std::string p(payload, static_cast<std::size_t>(length));
        const auto at = p.find("\"t\":");
        if (at == std::string::npos)
            return;
        // The key "t": is 4 characters long, so the number starts at at + 4; strtod stops at the
        // comma after it. In {"t":12.5,"x":7} the key is found at 1 and the number read from 5.
        const double t = std::strtod(p.c_str() + at + 4, nullptr);
        std::lock_guard lock(mutex);
        // Counted by its stamp, so that the window's edges do not depend on delivery.
        if (t < from || t >= to)
            return;
        ++received;
        ages_ms.push_back((now - t) * 1000.0);
    }
    // Discards the previous window's figures, so report() has to come before the next call.
    // Messages still under way with an older stamp are then rejected by take().
    void open_window(double seconds) {
        std::lock_guard lock(mutex);
        received = 0;
        ages_ms.clear();
        from = unix_now();
        to = from + seconds;
    }
};

// v is a copy on purpose: whatever order Percentile leaves it in, the caller's vector is
// untouched.
double percentile(std::vector<double> v, double p) {
    return sarnel_bench::Percentile(v, p);
}

void on_message(mosquitto*, void* receiver, const mosquitto_message* m) {
    static_cast<Receiver*>(receiver)->take(static_cast<const char*>(m->payload), m->payloadlen);
}

// Used for the subscriber and, with a null receiver, for the baseline publisher, which gets no
// message callback. It makes a single attempt and ends the program if that fails, so the broker
// must be listening already.
mosquitto* connect_client(const char* id, Receiver* receiver) {
    mosquitto* c = mosquitto_new(id, true, receiver);
    // Turns off Nagle's algorithm, which could hold back small packets and so add to the measured
    // ages.
    mosquitto_int_option(c, MOSQ_OPT_TCP_NODELAY, 1);
    if (receiver)
        mosquitto_message_callback_set(c, on_message);
    if (mosquitto_connect(c, kBroker, kPort, 10) != MOSQ_ERR_SUCCESS) {
        std::fprintf(stderr, "mqtt_fanout: cannot connect to the broker\n");
        std::exit(1);
    }
    // Starts the network thread that does the client's traffic and calls on_message. The callback
    // is set before this, so no message can arrive without a handler.
    mosquitto_loop_start(c);
    return c;
}

// Prints what arrived; returns the p99 age, ms.
double report(const char* what, Receiver& r, double expected) {
    // Stragglers may still come in on the network thread while the figures are read.
    std::lock_guard lock(r.mutex);
    const double p99 = percentile(r.ages_ms, 0.99);
    std::printf("%-34s received/expected %.4f (%ld of %.0f), age median %.3f ms, p99 %.3f ms\n", what,
                static_cast<double>(r.received) / expected, r.received, expected, percentile(r.ages_ms, 0.5),
                p99);
    return p99;
}

} // namespace

int main() {
    char scratch[] = "/tmp/mqtt-fanout-XXXXXX";
    if (!mkdtemp(scratch)) {
        std::perror("mkdtemp");
        return 1;
    }
    const std::string dir = scratch;
    {
        // The enclosing block closes the stream, so the whole configuration is on disk before the
        // broker starts and reads it.
        std::ofstream conf(dir + "/mosquitto.conf");
        // Started as root, mosquitto would switch to an account of its own; naming the current
        // user keeps it on this one, which owns the scratch folder.
        conf << "listener " << kPort << " " << kBroker << "\nallow_anonymous true\npersistence false\n"
             << "user " << getpwuid(getuid())->pw_name << "\nlog_dest none\n";
    }
    std::vector<pid_t> pids;
    const pid_t broker =
        spawn({"/usr/sbin/mosquitto", "-c", dir + "/mosquitto.conf"}, dir + "/mosquitto.log");
    sarnel_bench::Wait_Accepting(kBroker, kPort, 3.0);

    mosquitto_lib_init();
    Receiver receiver;
    mosquitto* sub = connect_client("fanout-subscriber", &receiver);
    // QoS 0 has no acknowledgement and no resending, so a lost message shows as a ratio below 1.
    mosquitto_subscribe(sub, nullptr, "sarnel/+/positions", 0);
    // The same client takes both topic trees, so the baseline and the bridges share one receiving
    // path. They never overlap: the baseline publisher is joined before the first bridge starts.
    mosquitto_subscribe(sub, nullptr, "baseline/+/positions", 0);
    // Time for the broker to register both subscriptions before anything is published.
    usleep(200000);

    // Baseline: one bare publisher, the same total rate, the same payload shape.
    double floor_p99 = 0;
    {
        mosquitto* pub = connect_client("fanout-baseline", nullptr);
        std::atomic<bool> done{false};
        std::thread publisher([&] {
            std::int64_t next = sarnel_bench::Now_Ns();
            // 1000000000 / 1600 = 625000 ns between messages. Topics are used in turn, so each of
            // the 16 gets 100 messages a second.
            const long period_ns = 1000000000L / (kRate * kCards);
            std::vector<std::string> topics;
            for (int i = 0; i < kCards; ++i)
                topics.push_back(numbered("baseline/c", i, "/positions"));
            for (long n = 0; !done; ++n) {
                char payload[128];
                const int len = std::snprintf(payload, sizeof payload,
                                              "{\"t\":%.6f,\"x\":%ld,\"y\":0,\"z\":0}", unix_now(), n);
                mosquitto_publish(pub, nullptr, topics[n % kCards].c_str(), len, payload, 0, false);
                // Deadlines advance by a fixed step, not from the time of waking: a late wake-up
                // shortens the next wait and the mean rate holds.
                next += period_ns;
                sarnel_bench::Sleep_Until_Ns(next);
            }
        });
        usleep(static_cast<useconds_t>(kWarmUp * 1e6));
        receiver.open_window(kWindow / 2);
        // Waits 200 ms past the window so that messages stamped just before its end can still
        // arrive. Those the publisher stamps meanwhile lie beyond the window and are not counted.
        usleep(static_cast<useconds_t>(kWindow / 2 * 1e6 + 200000));
        done = true;
        // The thread uses pub, so it must have ended before the client is disconnected and
        // destroyed.
        publisher.join();
        // The disconnect must come first: without force, mosquitto_loop_stop waits for the network
        // thread, which ends only once the client has disconnected.
        mosquitto_disconnect(pub);
        mosquitto_loop_stop(pub, false);
        mosquitto_destroy(pub);
        floor_p99 = report("baseline (bare publisher)", receiver, kRate * kCards * kWindow / 2);
    }

    std::vector<pid_t> bridges;
    for (int i = 0; i < kCards; ++i) {
        const std::string card = numbered("127.0.34.", kFirstCard + i, "");
        pids.push_back(spawn({SARNEL_CARDSIM_PATH, "--udp", card, "--probe-period", "1000"},
                             dir + numbered("/cardsim-", i, ".log")));
        // Kept apart from pids, because the bridges stop before the single-bridge phase while the
        // simulated cards run on through it.
        bridges.push_back(
            spawn({SARNEL_MQTT_PATH, "--name", numbered("c", i, ""), "--udp", card, "--broker",
                   std::string(kBroker) + ":" + std::to_string(kPort), "--rate", std::to_string(kRate)},
                  dir + numbered("/bridge-", i, ".log")));
    }
    usleep(static_cast<useconds_t>(kWarmUp * 1e6));
    std::vector<double> cpu_before;
    for (pid_t b : bridges)
        cpu_before.push_back(cpu_seconds(b));
    const double broker_before = cpu_seconds(broker);
    const double started = mono_now();
    receiver.open_window(kWindow);
    usleep(static_cast<useconds_t>(kWindow * 1e6));
    // Taken before the 200 ms wait for stragglers, so CPU time and elapsed time cover the same
    // stretch.
    const double elapsed = mono_now() - started;
    std::vector<double> cpu;
    // Percent of one core: 0.15 s of CPU over 10 s gives 1.5.
    for (std::size_t i = 0; i < bridges.size(); ++i)
        cpu.push_back((cpu_seconds(bridges[i]) - cpu_before[i]) / elapsed * 100.0);
    const double broker_cpu = (cpu_seconds(broker) - broker_before) / elapsed * 100.0;
    usleep(200000);
    const double sixteen_p99 = report("16 bridges at 100 Hz", receiver, kRate * kCards * kWindow);
    std::printf("CPU per bridge: median %.2f %%, highest %.2f %% of a core; broker %.2f %%\n",
                percentile(cpu, 0.5), *std::max_element(cpu.begin(), cpu.end()), broker_cpu);
    std::printf(
        "goals: ratio >= 0.999, p99 age < 5 ms (%.2f x the bare publisher's), CPU < 2 %% per bridge\n",
        sixteen_p99 / floor_p99);

    double sixteen_total = 0;
    for (double c : cpu)
        sixteen_total += c;
    // The 16 bridges must be gone before the next window, or their messages would be counted along
    // with the single bridge's.
    for (pid_t b : bridges)
        Stop(b);

    // One bridge serving all 16 cards, over one broker connection.
    {
        std::vector<std::string> args = {SARNEL_MQTT_PATH,
                                         "--broker",
                                         std::string(kBroker) + ":" + std::to_string(kPort),
                                         "--rate",
                                         std::to_string(kRate),
                                         "--id",
                                         "fanout"};
        for (int i = 0; i < kCards; ++i) {
            char card[64];
            std::snprintf(card, sizeof card, "c%d=udp:127.0.34.%d", i, kFirstCard + i);
            args.push_back("--card");
            args.push_back(card);
        }
        const pid_t one = spawn(args, dir + "/bridge-all.log");
        usleep(static_cast<useconds_t>(kWarmUp * 1e6));
        const double one_before = cpu_seconds(one);
        const double one_started = mono_now();
        receiver.open_window(kWindow);
        usleep(static_cast<useconds_t>(kWindow * 1e6));
        const double one_cpu = (cpu_seconds(one) - one_before) / (mono_now() - one_started) * 100.0;
        usleep(200000);
        // The same 16000 messages are expected as from the 16 bridges, which makes the two reports
        // directly comparable.
        const double one_p99 = report("1 bridge, 16 cards at 100 Hz", receiver, kRate * kCards * kWindow);
        std::printf("CPU: the one bridge %.2f %% of a core; the 16 bridges together %.2f %% (ratio %.2f)\n",
                    one_cpu, sixteen_total, sixteen_total > 0 ? one_cpu / sixteen_total : 0.0);
        std::printf(
            "goals: ratio >= 0.999, p99 age < 5 ms (%.2f x the bare publisher's), one bridge < half the "
            "CPU of the 16\n",
            one_p99 / floor_p99);
        Stop(one);
    }
    for (pid_t p : pids)
        Stop(p);
    // The subscriber leaves while the broker still runs, and the library is cleaned up only after
    // its last client is destroyed.
    mosquitto_disconnect(sub);
    mosquitto_loop_stop(sub, false);
    mosquitto_destroy(sub);
    mosquitto_lib_cleanup();
    Stop(broker);
    std::error_code ec;
    // With an error_code the call reports failure without throwing, so a leftover folder does not
    // change the exit status.
    std::filesystem::remove_all(dir, ec);
    return 0;
}
