// The CPU of sarnel-hal, sarnel-modbus (no clients) and one sarnel-mqtt bridge keeping 4
// simulated cards at 500 polls a second, each against its floor measured in the same run: the
// card keeper alone (keeper_poll) polling the same cards at the same rate in a poll thread per
// card, the programs' own shape, and, for the record, in one poll loop for all. Each program is
// measured between two runs of its floor, whose mean is the floor. CPU from /proc/PID/stat over
// 10 s windows.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include "cpu_time.h"
#include "hal_session.h"
#include "monotonic_clock.h"
#include "spawning.h"

namespace {

using namespace sarnel_bench;

constexpr int kCards = 4;
constexpr int kRate = 500;
constexpr double kSettle = 2.0;
constexpr double kWindow = 10.0;
constexpr const char* kModbusListen = "127.0.98.50:1502";
constexpr const char* kBroker = "127.0.98.60";
constexpr int kBrokerPort = 1883;

std::string Card_Address(int i) {
    std::string a = "127.0.98.";
    a.append(std::to_string(i + 1));
    return a;
}

// The share of one core that pid takes over the window, after it settled; -1 when it ended.
double Measure(pid_t pid) {
    Sleep_Seconds(kSettle);
    const double before = Process_Cpu_Seconds(pid);
    Sleep_Seconds(kWindow);
    const double after = Process_Cpu_Seconds(pid);
    return before < 0 || after < 0 ? -1 : Core_Share(after - before, kWindow);
}

double Floor(bool perCard) {
    std::vector<std::string> args = {KEEPER_POLL_PATH};
    if (perCard) {
        args.emplace_back("--per-card");
    }
    args.push_back(std::to_string(kRate));
    for (int i = 0; i < kCards; ++i) {
        args.push_back("udp:" + Card_Address(i));
    }
    const pid_t pid = Spawn(args);
    const double share = Measure(pid);
    Stop(pid);
    return share;
}

double Hal() {
    std::string text = "loadusr -Wn sarnel " SARNEL_HAL_PATH;
    for (int i = 0; i < kCards; ++i) {
        text.append(" --card udp:").append(Card_Address(i));
    }
    text.append(" --rate ").append(std::to_string(kRate)).append("\n");
    // HAL is one per machine: another session (a test) makes halrun refuse; try again a while.
    for (int attempt = 0; attempt < 10; ++attempt) {
        HalSession session(text);
        if (const pid_t component = session.Wait_Component("sarnel", 20)) {
            return Measure(component);
        }
        Sleep_Seconds(3);
    }
    std::fprintf(stderr, "program_cpu: sarnel-hal did not come up under halrun\n");
    return -1;
}

double Modbus() {
    std::vector<std::string> args = {SARNEL_MODBUS_PATH, "--listen", kModbusListen, "--rate",
                                     std::to_string(kRate)};
    for (int i = 0; i < kCards; ++i) {
        args.emplace_back("--card");
        args.push_back(std::to_string(i + 1) + "=udp:" + Card_Address(i));
    }
    const pid_t pid = Spawn(args);
    const double share = Measure(pid);
    Stop(pid);
    return share;
}

double Bridge(const std::string& scratch) {
    const std::string config = scratch + "/mosquitto.conf";
    {
        std::ofstream conf(config);
        conf << "listener " << kBrokerPort << " " << kBroker << "\nallow_anonymous true\npersistence false\n"
             << "user " << getpwuid(getuid())->pw_name << "\nlog_dest none\n";
    }
    const pid_t broker = Spawn_Logged({"/usr/sbin/mosquitto", "-c", config}, scratch + "/mosquitto.log");
    if (!Wait_Accepting(kBroker, kBrokerPort, 5)) {
        std::fprintf(stderr, "program_cpu: mosquitto did not listen\n");
        Stop(broker);
        return -1;
    }
    std::vector<std::string> args = {SARNEL_MQTT_PATH,
                                     "--broker",
                                     std::string(kBroker) + ":" + std::to_string(kBrokerPort),
                                     "--id",
                                     "program-cpu",
                                     "--rate",
                                     std::to_string(kRate)};
    for (int i = 0; i < kCards; ++i) {
        args.emplace_back("--card");
        args.push_back(
            std::string("c").append(std::to_string(i + 1)).append("=udp:").append(Card_Address(i)));
    }
    const pid_t bridge = Spawn_Logged(args, scratch + "/bridge.log");
    const double share = Measure(bridge);
    Stop(bridge);
    Stop(broker);
    return share;
}

struct Figure {
    const char* program;
    bool perCard;
    double share = 0;
    double floor = 0;
};

} // namespace

int main() {
    char scratch[] = "/tmp/program-cpu-XXXXXX";
    if (!mkdtemp(scratch)) {
        std::perror("mkdtemp");
        return 1;
    }
    // The programs' card locks in a folder of this run: the lock folder is the machine's, not the
    // network namespace's, and another run elsewhere may keep cards of the same addresses.
    const std::string run = std::string(scratch) + "/run";
    if (mkdir(run.c_str(), 0700) != 0 || setenv("XDG_RUNTIME_DIR", run.c_str(), 1) != 0) {
        std::perror(run.c_str());
        return 1;
    }
    std::vector<Piped> sims;
    for (int i = 0; i < kCards; ++i) {
        sims.push_back(
            Spawn_Piped({SARNEL_CARDSIM_PATH, "--udp", Card_Address(i), "--probe-period", "1000"}));
        char line[128];
        if (!std::fgets(line, sizeof line, sims.back().out)) {
            std::fprintf(stderr, "program_cpu: the simulator on %s did not start\n", Card_Address(i).c_str());
            return 1;
        }
    }
    std::printf("%d simulated cards at %d polls a second; CPU over %.0f s, as a share of one core\n", kCards,
                kRate, kWindow);
    std::printf("keeper alone, one loop for all cards: %.2f %%\n", 100 * Floor(false));
    Figure figures[] = {{"sarnel-hal", true}, {"sarnel-modbus", true}, {"sarnel-mqtt", true}};
    for (Figure& f : figures) {
        const double before = Floor(f.perCard);
        const std::string name = f.program;
        f.share = name == "sarnel-hal" ? Hal() : name == "sarnel-modbus" ? Modbus() : Bridge(scratch);
        const double after = Floor(f.perCard);
        f.floor = (before + after) / 2;
        std::printf(
            "%-14s %6.2f %%   keeper alone (%s) %6.2f %% (%.2f and %.2f)   ratio %5.2f  (goal <= 1.15)\n",
            f.program, 100 * f.share, f.perCard ? "a loop per card" : "one loop", 100 * f.floor, 100 * before,
            100 * after, f.floor > 0 ? f.share / f.floor : 0.0);
        std::fflush(stdout);
    }
    for (Piped& sim : sims) {
        Stop(sim.pid);
        std::fclose(sim.out);
        std::fclose(sim.err);
    }
    std::error_code ignored;
    std::filesystem::remove_all(scratch, ignored);
    bool ok = true;
    for (const Figure& f : figures) {
        ok = ok && f.share >= 0;
    }
    return ok ? 0 : 1;
}
