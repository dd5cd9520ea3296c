// 4 simulated cards behind sarnel-modbus (--rate 100) and 8 clients reading the positions (input
// registers 0-5, the units in turn): first as fast as they can, then 1000 requests a second in all
// on fixed deadlines. The floor, in the same run with the same clients, is libmodbus's own
// server on a static map. Prints requests per second and their ratio, the response times at
// 1000 requests a second (median, p99, worst), the CPU each server takes meanwhile, and the CPU
// sarnel-modbus takes for polling alone, before any client comes: what it takes beyond that is
// its serving part, set against the static server's CPU.
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include <modbus.h>
#include <unistd.h>

#include "cpu_time.h"
#include "monotonic_clock.h"
#include "percentile.h"
#include "spawning.h"

namespace {

constexpr int kCards = 4;
constexpr int kClients = 8;
constexpr int kPort = 1502;
constexpr const char* kModbusAddress = "127.0.75.10";
constexpr const char* kStaticAddress = "127.0.75.11";
constexpr int kFirstCard = 1; // cards on 127.0.75.1 to 127.0.75.4
constexpr double kFastSeconds = 5.0;
constexpr double kPacedSeconds = 10.0;
constexpr int kPacedRate = 1000; // requests per second, all clients together

using sarnel_bench::Percentile;
using sarnel_bench::Process_Cpu_Seconds;
using sarnel_bench::Spawn;
using sarnel_bench::Stop;

// Retries while the server is still starting: 100 attempts with 50 ms between them, about 5 s when
// connections are refused at once. Each attempt takes a new context and frees it on failure. The
// caller owns the returned context and must close and free it.
modbus_t* connect_client(const char* address) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        modbus_t* ctx = modbus_new_tcp(address, kPort);
        // A request without an answer fails after one second instead of holding up its client.
        modbus_set_response_timeout(ctx, 1, 0);
        if (modbus_connect(ctx) == 0)
            return ctx;
        modbus_free(ctx);
        usleep(50000);
    }
    std::fprintf(stderr, "modbus_serve: cannot connect to %s:%d\n", address, kPort);
    std::exit(1);
}

// What measure returns for one server. us is sorted in ascending order and holds successful
// requests alone, which percentile and print rely on; errors adds up the failures of both phases.
struct Result {
    double rate = 0;        // requests per second, as fast as possible
    std::vector<double> us; // response times at the paced rate, microseconds
    double cpu_share = 0;   // of one core, during the paced phase
    long errors = 0;
};

Result measure(const char* address, pid_t server) {
    std::vector<modbus_t*> clients;
    for (int i = 0; i < kClients; ++i)
        clients.push_back(connect_client(address));
    // Every card answers before the clock starts.
    for (int unit = kFirstCard; unit < kFirstCard + kCards; ++unit) {
        uint16_t regs[6];
        modbus_set_slave(clients[0], unit);
        for (int i = 0; i < 200 && modbus_read_input_registers(clients[0], 0, 6, regs) != 6; ++i)
            usleep(50000);
    }
    Result result;
    std::atomic<long> done{0};
    std::atomic<long> errors{0};

    // As fast as they can.
    std::atomic<bool> go{true};
    std::vector<std::thread> threads;
    for (int c = 0; c < kClients; ++c) {
        threads.emplace_back([&, c] {
            uint16_t regs[6];
            long n = 0;
            for (int k = c; go.load(std::memory_order_relaxed); ++k) {
                modbus_set_slave(clients[c], kFirstCard + k % kCards);
                if (modbus_read_input_registers(clients[c], 0, 6, regs) == 6)
                    ++n;
                else
                    errors.fetch_add(1);
            }
            done.fetch_add(n);
        });
    }
    const auto start = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::duration<double>(kFastSeconds));
    go = false;
    for (auto& t : threads)
        t.join();
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    result.rate = static_cast<double>(done.load()) / elapsed;
    threads.clear();

    // Paced: each client its share of the rate, on absolute deadlines.
    std::vector<std::vector<double>> times(kClients);
    const long per_client = static_cast<long>(kPacedSeconds * kPacedRate / kClients);
    const long period_ns = 1000000000L * kClients / kPacedRate;
    const double cpu_before = Process_Cpu_Seconds(server);
    const auto paced_start = std::chrono::steady_clock::now();
    for (int c = 0; c < kClients; ++c) {
        threads.emplace_back([&, c] {
            times[c].reserve(static_cast<std::size_t>(per_client));
            uint16_t regs[6];
            // Spread the clients over the period.
            std::int64_t next = sarnel_bench::Now_Ns() + period_ns * c / kClients;
            for (long k = 0; k < per_client; ++k) {
                next += period_ns;
                sarnel_bench::Sleep_Until_Ns(next);
                modbus_set_slave(clients[c], kFirstCard + static_cast<int>((k + c) % kCards));
                const auto t0 = std::chrono::steady_clock::now();
                const int n = modbus_read_input_registers(clients[c], 0, 6, regs);
                const auto t1 = std::chrono::steady_clock::now();
                if (n == 6)
                    times[c].push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
                else
                    errors.fetch_add(1);
            }
        });
    }
    for (auto& t : threads)
        t.join();
    const double paced =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - paced_start).count();
    result.cpu_share = sarnel_bench::Core_Share(Process_Cpu_Seconds(server) - cpu_before, paced);
    for (auto& t : times)
        result.us.insert(result.us.end(), t.begin(), t.end());
    result.errors = errors.load();
    for (modbus_t* ctx : clients) {
        modbus_close(ctx);
        modbus_free(ctx);
    }
    return result;
}

void print(const char* name, Result& r) {
    std::printf("%-28s %9.0f req/s   paced: median %6.1f us  p99 %6.1f us  worst %7.1f us  CPU %5.2f %%  "
                "errors %ld\n",
                name, r.rate, Percentile(r.us, 0.5), Percentile(r.us, 0.99), Percentile(r.us, 1.0),
                100.0 * r.cpu_share, r.errors);
}

} // namespace

int main() {
    std::signal(SIGPIPE, SIG_IGN);
    std::vector<pid_t> cards;
    std::vector<std::string> server_args = {SARNEL_MODBUS_PATH, "--listen",
                                            std::string(kModbusAddress) + ":" + std::to_string(kPort),
                                            "--rate", "100"};
    for (int i = 0; i < kCards; ++i) {
        const std::string address = "127.0.75." + std::to_string(kFirstCard + i);
        cards.push_back(Spawn({SARNEL_CARDSIM_PATH, "--udp", address, "--probe-period", "0"}));
        server_args.push_back("--card");
        server_args.push_back(std::to_string(kFirstCard + i) + "=udp:" + address);
    }
    usleep(300000);
    const pid_t modbus = Spawn(server_args);
    const pid_t baseline = Spawn({STATIC_SERVER_PATH, kStaticAddress, std::to_string(kPort)});

    std::printf("%d clients, %d cards (sarnel-modbus polls each 100 times a second); %.0f s as fast as they "
                "can, then %d requests/s for %.0f s\n",
                kClients, kCards, kFastSeconds, kPacedRate, kPacedSeconds);
    // What polling the cards takes alone, without a client.
    sleep(1);
    const double idle_before = Process_Cpu_Seconds(modbus);
    const auto idle_start = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::duration<double>(kPacedSeconds));
    const double idle_share = sarnel_bench::Core_Share(
        Process_Cpu_Seconds(modbus) - idle_before,
        std::chrono::duration<double>(std::chrono::steady_clock::now() - idle_start).count());
    Result fixed = measure(kStaticAddress, baseline);
    Result served = measure(kModbusAddress, modbus);
    print("libmodbus, static map", fixed);
    print("sarnel-modbus, 4 cards", served);
    const double served99 = Percentile(served.us, 0.99);
    std::printf("ratio of requests per second: %.2f (goal >= 0.8); p99 at %d requests/s: %.0f us (goal < "
                "1000; %.2f x "
                "the static server's); CPU: %.2f %% of a core (goal < 5 %%)\n",
                served.rate / fixed.rate, kPacedRate, served99, served99 / Percentile(fixed.us, 0.99),
                100.0 * served.cpu_share);
    const double serving = served.cpu_share - idle_share;
    std::printf(
        "sarnel-modbus without clients (polling the %d cards alone): CPU %.2f %% of a core; serving %d "
        "requests/s adds %.2f %%, the static server takes %.2f %%: ratio %.2f (goal <= 1.0)\n",
        kCards, 100.0 * idle_share, kPacedRate, 100.0 * serving, 100.0 * fixed.cpu_share,
        fixed.cpu_share > 0 ? serving / fixed.cpu_share : 0.0);

    Stop(modbus);
    Stop(baseline);
    for (pid_t p : cards)
        Stop(p);
    return 0;
}
