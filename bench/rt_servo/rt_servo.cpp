// The servo thread of sarnel_rt: its read and write functions at 1 kHz for 60 s with one and with
// four loopback cards, beside a bare sendmmsg/recvmmsg of the same datagrams to as many cards in
// the same thread and period. Reports the periods with a fresh sample, the p99 of read + write
// against the bare exchange's, and the age of counts-x in periods.
#include <arpa/inet.h>
#include <poll.h>
#include <sched.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

extern "C" {
#include "rt_card.h"
}

#include "monotonic_clock.h"
#include "percentile.h"

namespace {

constexpr long kPeriodNs = 1000000;
constexpr int kDatagram = 32;
constexpr int kRequests = 4; // positions, status, inputs, outputs
constexpr std::uint8_t kCodes[kRequests] = {0x01, 0x07, 0x13, 0x12};

using sarnel_bench::Now_Ns;
using sarnel_bench::Percentile;
using sarnel_bench::Sleep_Until_Ns;

sockaddr_in ipv4(const std::string& address, std::uint16_t port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    inet_pton(AF_INET, address.c_str(), &a.sin_addr);
    return a;
}

// A loopback card on ADDRESS:4000 that answers every request at once; its positions reply carries,
// as X, the microseconds since `origin` at which the request came in, so that a reader can tell
// which period the card read its counter in.
class Card {
public:
    Card(const std::string& address, std::int64_t origin) : origin_(origin) {
        fd_ = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        const sockaddr_in self = ipv4(address, 4000);
        if (bind(fd_, reinterpret_cast<const sockaddr*>(&self), sizeof self) != 0) {
            std::perror(("bind " + address).c_str());
            std::exit(1);
        }
        thread_ = std::thread([this] { run(); });
    }
    ~Card() {
        stop_ = true;
        thread_.join();
        close(fd_);
    }
    Card(const Card&) = delete;
    Card& operator=(const Card&) = delete;

private:
    void run() {
        while (!stop_) {
            pollfd p{fd_, POLLIN, 0};
            if (poll(&p, 1, 100) <= 0) {
                continue;
            }
            std::uint8_t in[64];
            sockaddr_in from{};
            socklen_t length = sizeof from;
            const ssize_t got =
                recvfrom(fd_, in, sizeof in, MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&from), &length);
            if (got <= 0 || in[0] == 0x11 || in[0] == 0x08) {
                continue; // send-only requests
            }
            std::uint8_t out[kDatagram] = {};
            out[0] = in[0];
            if (in[0] == 0x01) {
                const auto us = static_cast<std::uint32_t>((Now_Ns() - origin_) / 1000);
                std::memcpy(out + 1, &us, sizeof us);
            }
            sendto(fd_, out, sizeof out, 0, reinterpret_cast<const sockaddr*>(&from), length);
        }
    }

    int fd_ = -1;
    std::int64_t origin_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// The bare exchange of one card: the same four requests in one sendmmsg, the replies taken with one
// non-blocking recvmmsg.
struct Bare {
    int fd = -1;
    sockaddr_in peer{};
    int got = kRequests; // replies of the last send that came in

    void send() {
        std::uint8_t requests[kRequests][kDatagram] = {};
        iovec iov[kRequests];
        mmsghdr msgs[kRequests]{};
        for (int i = 0; i < kRequests; ++i) {
            requests[i][0] = kCodes[i];
            iov[i] = iovec{requests[i], kDatagram};
            msgs[i].msg_hdr.msg_name = &peer;
            msgs[i].msg_hdr.msg_namelen = sizeof peer;
            msgs[i].msg_hdr.msg_iov = &iov[i];
            msgs[i].msg_hdr.msg_iovlen = 1;
        }
        sendmmsg(fd, msgs, kRequests, MSG_DONTWAIT);
        got = 0;
    }
    bool take() {
        std::uint8_t replies[8][kDatagram];
        iovec iov[8];
        mmsghdr msgs[8]{};
        for (int i = 0; i < 8; ++i) {
            iov[i] = iovec{replies[i], kDatagram};
            msgs[i].msg_hdr.msg_iov = &iov[i];
            msgs[i].msg_hdr.msg_iovlen = 1;
        }
        const int n = recvmmsg(fd, msgs, 8, MSG_DONTWAIT, nullptr);
        got += n > 0 ? n : 0;
        return got >= kRequests;
    }
};

struct Result {
    long periods = 0;
    long fresh = 0;
    long bare_fresh = 0;
    double p99_rt_us = 0;
    double p99_bare_us = 0;
    double median_rt_us = 0;
    double median_bare_us = 0;
    std::map<long, long> ages; // age of counts-x in periods -> fresh samples
};

Result run(int count, double seconds, int first_octet) {
    const std::int64_t origin = Now_Ns();
    std::vector<std::unique_ptr<Card>> cards;
    std::vector<rt_card> rt(static_cast<std::size_t>(count));
    std::vector<rt_pins> pins(static_cast<std::size_t>(count));
    // The pins' storage, as HAL's shared memory would hold it.
    struct Storage {
        hal_s32_t s32[6];
        hal_float_t real[12];
        hal_u32_t u32[3];
        hal_bit_t bit[27];
    };
    std::vector<Storage> storage(static_cast<std::size_t>(count));
    std::vector<Bare> bare(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        const std::string address = "127.0.90." + std::to_string(first_octet + i);
        const std::string bare_address = "127.0.90." + std::to_string(first_octet + 10 + i);
        cards.push_back(std::make_unique<Card>(address, origin));
        cards.push_back(std::make_unique<Card>(bare_address, origin));
        Storage& s = storage[static_cast<std::size_t>(i)];
        std::memset(&s, 0, sizeof s);
        rt_pins& p = pins[static_cast<std::size_t>(i)];
        for (int a = 0; a < 3; ++a) {
            p.counts[a] = &s.s32[a];
            p.latched_counts[a] = &s.s32[3 + a];
            p.position[a] = &s.real[a];
            p.latched[a] = &s.real[3 + a];
            p.position_scale[a] = &s.real[6 + a];
            p.offset[a] = &s.real[9 + a];
            *p.position_scale[a] = 1.0;
        }
        p.latch_count = &s.u32[0];
        p.missed = &s.u32[1];
        p.missed_in_a_row = &s.u32[2];
        for (int k = 0; k < 16; ++k) {
            p.input[k] = &s.bit[k];
        }
        for (int k = 0; k < 8; ++k) {
            p.output[k] = &s.bit[16 + k];
        }
        p.probe = &s.bit[24];
        p.card_ok = &s.bit[25];
        p.fault = &s.bit[26];
        p.fault_reset = &s.bit[26]; // not exercised
        p.max_missed = 1000000;
        rt_card& c = rt[static_cast<std::size_t>(i)];
        std::memset(&c, 0, sizeof c);
        if (sarnel_open(("udp:" + address).c_str(), &c.card) != SARNEL_OK) {
            std::fprintf(stderr, "rt_servo: cannot open udp:%s\n", address.c_str());
            std::exit(1);
        }
        c.pins = &p;
        Bare& b = bare[static_cast<std::size_t>(i)];
        b.fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        b.peer = ipv4(bare_address, 4000);
    }
    const long total = static_cast<long>(seconds * 1e9 / kPeriodNs);
    std::vector<double> rt_us; // read + write of each period
    std::vector<double> bare_us;
    rt_us.reserve(static_cast<std::size_t>(total));
    bare_us.reserve(static_cast<std::size_t>(total));
    // When each period's write began: the card's stamp in counts-x tells which write it answered.
    std::vector<std::int64_t> writes(static_cast<std::size_t>(total) + 1, 0);
    Result r;
    // One send before the first period, as the module's load makes.
    for (int i = 0; i < count; ++i) {
        rt_write(&rt[static_cast<std::size_t>(i)], kPeriodNs);
        bare[static_cast<std::size_t>(i)].send();
    }
    const std::int64_t start = Now_Ns();
    for (long n = 1; n <= total; ++n) {
        const std::int64_t period_start = start + n * kPeriodNs;
        Sleep_Until_Ns(period_start);
        std::uint32_t missed_before[8];
        for (int i = 0; i < count; ++i) {
            missed_before[i] = *pins[static_cast<std::size_t>(i)].missed;
        }
        // Alternate which goes first, so that neither always finds the caches warm.
        const bool rt_first = (n & 1) != 0;
        std::int64_t rt_ns = 0;
        std::int64_t bare_ns = 0;
        int bare_ok = 0;
        auto run_rt = [&](bool reading) {
            const std::int64_t t = Now_Ns();
            for (int i = 0; i < count; ++i) {
                (reading ? rt_read : rt_write)(&rt[static_cast<std::size_t>(i)], kPeriodNs);
            }
            rt_ns += Now_Ns() - t;
        };
        auto run_bare = [&](bool reading) {
            const std::int64_t t = Now_Ns();
            for (int i = 0; i < count; ++i) {
                if (reading) {
                    bare_ok += bare[static_cast<std::size_t>(i)].take() ? 1 : 0;
                } else {
                    bare[static_cast<std::size_t>(i)].send();
                }
            }
            bare_ns += Now_Ns() - t;
        };
        if (rt_first) {
            run_rt(true);
            run_bare(true);
        } else {
            run_bare(true);
            run_rt(true);
        }
        // What the servo thread does between (motion, the PID) is left out: the replies get the
        // rest of the period, as they would.
        writes[static_cast<std::size_t>(n)] = Now_Ns();
        if (rt_first) {
            run_rt(false);
            run_bare(false);
        } else {
            run_bare(false);
            run_rt(false);
        }
        rt_us.push_back(static_cast<double>(rt_ns) / 1000.0);
        bare_us.push_back(static_cast<double>(bare_ns) / 1000.0);
        for (int i = 0; i < count; ++i) {
            const rt_pins& p = pins[static_cast<std::size_t>(i)];
            ++r.periods;
            if (*p.missed == missed_before[i]) {
                ++r.fresh;
                // The card read its counter at `read_at` (to the microsecond): for the write of the
                // last period that began before it.
                const std::int64_t read_at =
                    origin + static_cast<std::int64_t>(static_cast<std::uint32_t>(*p.counts[0])) * 1000 +
                    1000;
                long k = n - 1;
                while (k > 0 && writes[static_cast<std::size_t>(k)] > read_at) {
                    --k;
                }
                ++r.ages[n - k];
            }
        }
        r.bare_fresh += bare_ok;
    }
    r.p99_rt_us = Percentile(rt_us, 0.99);
    r.p99_bare_us = Percentile(bare_us, 0.99);
    r.median_rt_us = Percentile(rt_us, 0.5);
    r.median_bare_us = Percentile(bare_us, 0.5);
    for (auto& c : rt) {
        sarnel_close(c.card);
    }
    for (auto& b : bare) {
        close(b.fd);
    }
    return r;
}

} // namespace

int main(int argc, char** argv) {
    const double seconds = argc > 1 ? std::atof(argv[1]) : 60.0;
    if (seconds <= 0) {
        std::fprintf(stderr, "usage: rt_servo [SECONDS]   (default 60)\n");
        return 2;
    }
    sched_param fifo{};
    fifo.sched_priority = sched_get_priority_max(SCHED_FIFO) - 1;
    const bool realtime = sched_setscheduler(0, SCHED_FIFO, &fifo) == 0;
    std::printf("rt_servo: %.0f s at 1 kHz per run, %s scheduling\n", seconds,
                realtime ? "SCHED_FIFO" : "normal (SCHED_FIFO refused)");
    int first = 101;
    for (const int count : {1, 4}) {
        const Result r = run(count, seconds, first);
        first += 20;
        long age1 = 0;
        long older = 0;
        long most = 0;
        for (const auto& [age, n] : r.ages) {
            (age == 1 ? age1 : older) += n; // older: a reply taken a period or more after its own
            most = std::max(most, age);
        }
        std::printf("\n%d card%s, %ld periods\n", count, count == 1 ? "" : "s", r.periods / count);
        std::printf("  fresh samples / periods     %.5f (goal >= 0.999); bare exchange %.5f\n",
                    static_cast<double>(r.fresh) / static_cast<double>(r.periods),
                    static_cast<double>(r.bare_fresh) / static_cast<double>(r.periods));
        std::printf("  read + write p99            %.1f us against bare %.1f us: ratio %.2f (goal <= 1.2)\n",
                    r.p99_rt_us, r.p99_bare_us, r.p99_bare_us > 0 ? r.p99_rt_us / r.p99_bare_us : 0.0);
        std::printf("  read + write median         %.1f us against bare %.1f us: ratio %.2f\n",
                    r.median_rt_us, r.median_bare_us,
                    r.median_bare_us > 0 ? r.median_rt_us / r.median_bare_us : 0.0);
        std::printf(
            "  age of counts-x (periods)   1 in %.5f of the fresh samples, older %ld, at most %ld (goal: "
            "exactly 1)\n",
            r.fresh > 0 ? static_cast<double>(age1) / static_cast<double>(r.fresh) : 0.0, older, most);
    }
    return 0;
}
