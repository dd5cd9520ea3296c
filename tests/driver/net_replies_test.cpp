// The reply rule: decoding of every reply, the failures that leave outputs untouched, the
// source-address check, the healing after a late reply, receives cut short by signals, and floods
// of stale replies.
#include <gtest/gtest.h>
#include <linux/sock_diag.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <set>
#include <thread>

#include "sarnel.h"
#include "tests/support/udp_fake_card.h"
#include "tests/support/wait_until.h"

using namespace sarnel_test;
using namespace std::chrono_literals;

namespace {

// The outputs of every request-reply command, filled with a marker before each call.
struct Outputs {
    int32_t counts[3];
    int32_t latch[6];
    uint32_t status;
    uint8_t levels[5];
    uint8_t outputs;
    uint16_t inputs;
    uint8_t arm, fpga;

    void Mark() { std::memset(this, 0xA5, sizeof *this); }
    bool Marked() const {
        Outputs m;
        m.Mark();
        return std::memcmp(this, &m, sizeof m) == 0;
    }
};

struct ReadCommand {
    const char* name;
    std::uint8_t code;
    std::function<int(Outputs&)> run;
    std::function<std::string(const Outputs&)> show;
};

const ReadCommand kReads[] = {
    {"Net_Get_Encoder", 0x01, [](Outputs& o) { return Net_Get_Encoder(o.counts); },
     [](const Outputs& o) {
         return std::to_string(o.counts[0]) + " " + std::to_string(o.counts[1]) + " " +
                std::to_string(o.counts[2]);
     }},
    {"Net_Get_Latch_Value", 0x03, [](Outputs& o) { return Net_Get_Latch_Value(o.latch); },
     [](const Outputs& o) {
         std::string s;
         for (const auto v : o.latch) {
             s += std::to_string(v) + " ";
         }
         return s;
     }},
    {"Net_Read_Latch_Status", 0x07, [](Outputs& o) { return Net_Read_Latch_Status(&o.status); },
     [](const Outputs& o) {
         return HexFromBytes({std::uint8_t(o.status >> 24), std::uint8_t(o.status >> 16),
                              std::uint8_t(o.status >> 8), std::uint8_t(o.status)});
     }},
    {"Net_Read_Light", 0x0F, [](Outputs& o) { return Net_Read_Light(o.levels); },
     [](const Outputs& o) { return HexFromBytes(Bytes(o.levels, o.levels + 5)); }},
    {"Net_Read_OutPort", 0x12, [](Outputs& o) { return Net_Read_OutPort(&o.outputs); },
     [](const Outputs& o) { return HexFromBytes({o.outputs}); }},
    {"Net_Read_InPort", 0x13, [](Outputs& o) { return Net_Read_InPort(&o.inputs); },
     [](const Outputs& o) { return std::to_string(o.inputs); }},
    {"Net_Firmware_Ver", 0x1F, [](Outputs& o) { return Net_Firmware_Ver(&o.arm, &o.fpga); },
     [](const Outputs& o) {
         return HexFromBytes({o.arm, o.fpga});
     }},
};

const ReadCommand& Read(std::uint8_t code) {
    for (const auto& r : kReads) {
        if (r.code == code) {
            return r;
        }
    }
    throw std::logic_error("no such read");
}

void Open(FakeCard& card, const char* address) {
    card.Answer(0xF0, {0xF0});
    ASSERT_EQ(Net_Init(address), 1);
}

} // namespace

TEST(NetReplies, DecodesEveryReply) {
    const struct {
        std::uint8_t code;
        std::string reply; // exactly the bytes the card sends
        std::string shown;
    } cases[] = {
        // A count of -5 arrives as FB FF FF FF.
        {0x01, "01 FB FF FF FF 02 00 00 00 00 00 00 80", "-5 2 -2147483648"},
        // A short reply is accepted; what it does not cover reads as 0.
        {0x01, "01 FB FF FF FF", "-5 0 0"},
        {0x01, "01", "0 0 0"},
        {0x03,
         "03 01 00 00 00 02 00 00 00 03 00 00 00 04 00 00 00 05 00 00 00 06 00 00 00 07 07 07 07 07 07 07",
         "1 2 3 4 5 6 "},
        // All six latch values are written, also from a 13-byte reply.
        {0x03, "03 01 00 00 00 02 00 00 00 FF FF FF FF", "1 2 -1 0 0 0 "},
        // Latch flags of X, Y, Z, probe active, search under way on X, mark found on Y.
        {0x07, "07 17 21 00 00", "00 00 21 17"},
        {0x07, "07 01 02 03 04", "04 03 02 01"},
        {0x0F, "0F 0A 14 1E 28 32 99", "0A 14 1E 28 32"},
        {0x12, "12 81", "81"},
        {0x12, "12", "00"},
        // Inputs 1, 3 and 16.
        {0x13, "13 05 80", std::to_string(0x8005)},
        {0x1F, "1F 12 21", "12 21"},
    };
    FakeCard card("127.0.0.20");
    Open(card, "127.0.0.20");
    for (const auto& c : cases) {
        const ReadCommand& read = Read(c.code);
        SCOPED_TRACE(std::string(read.name) + " <- " + c.reply);
        card.Answer(c.code, BytesFromHex(c.reply));
        Outputs out;
        out.Mark();
        EXPECT_EQ(read.run(out), 1);
        EXPECT_EQ(read.show(out), c.shown);
    }
}

TEST(NetReplies, FailedRepliesLeaveOutputsUntouched) {
    enum class Bad { kWrongCode, kEmpty, kLong33, kLong64, kNone };
    const struct {
        Bad bad;
        const char* name;
    } kinds[] = {{Bad::kWrongCode, "another code"},
                 {Bad::kEmpty, "empty datagram"},
                 {Bad::kLong33, "33 bytes"},
                 {Bad::kLong64, "64 bytes"},
                 {Bad::kNone, "no reply"}};
    std::atomic<Bad> current{Bad::kNone};
    FakeCard card("127.0.0.21");
    card.OnRequest([&](FakeCard& self, const Received& r) {
        const std::uint8_t code = r.bytes.at(0);
        Bytes reply(32, 0x5A);
        reply[0] = code;
        switch (current.load()) {
        case Bad::kWrongCode:
            reply[0] = code == 0x01 ? 0x07 : 0x01;
            break;
        case Bad::kEmpty:
            reply.clear();
            break;
        case Bad::kLong33:
            reply.resize(33, 0x5A);
            break;
        case Bad::kLong64:
            reply.resize(64, 0x5A);
            break;
        case Bad::kNone:
            return;
        }
        if (code == 0xF0) {
            reply = {0xF0};
        }
        self.SendTo(r.from, reply);
    });
    current = Bad::kEmpty;
    ASSERT_EQ(Net_Init("127.0.0.21"), 1);
    for (const auto& kind : kinds) {
        current = kind.bad;
        for (const auto& read : kReads) {
            SCOPED_TRACE(std::string(read.name) + ", " + kind.name);
            Outputs out;
            out.Mark();
            EXPECT_EQ(read.run(out), 0);
            EXPECT_TRUE(out.Marked());
        }
    }
}

TEST(NetReplies, InitJudgesItsReply) {
    const struct {
        const char* reply; // nullptr: no reply
        int result;
    } cases[] = {
        {"F0", 1}, {"F0 01 02", 1}, {"F1", 0}, {"00", 0}, {"", 0}, {nullptr, 0},
    };
    Bytes reply;
    bool answer = false;
    std::mutex m;
    FakeCard card("127.0.0.22");
    card.OnRequest([&](FakeCard& self, const Received& r) {
        std::lock_guard lock(m);
        if (answer) {
            self.SendTo(r.from, reply);
        }
    });
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reply ? c.reply : "no reply");
        {
            std::lock_guard lock(m);
            answer = c.reply != nullptr;
            reply = answer ? BytesFromHex(c.reply) : Bytes{};
        }
        EXPECT_EQ(Net_Init("127.0.0.22"), c.result);
    }
    // 33 bytes beginning F0 are not a reply either.
    {
        std::lock_guard lock(m);
        answer = true;
        reply = BytesFromHex("F0", 33);
    }
    EXPECT_EQ(Net_Init("127.0.0.22"), 0);
}

TEST(NetReplies, ReplyFromAnotherAddressIsDropped) {
    std::atomic<bool> impostor{true};
    FakeCard card("127.0.0.23");
    card.OnRequest([&](FakeCard& self, const Received& r) {
        Bytes reply = {r.bytes.at(0), 0x2A};
        if (impostor) {
            self.SendFrom("127.0.0.24", r.from, reply);
        } else {
            self.SendTo(r.from, reply);
        }
    });
    EXPECT_EQ(Net_Init("127.0.0.23"), 0); // the init reply came from elsewhere
    uint8_t outputs = 0x77;
    EXPECT_EQ(Net_Read_OutPort(&outputs), 0);
    EXPECT_EQ(outputs, 0x77);

    impostor = false;
    EXPECT_EQ(Net_Read_OutPort(&outputs), 1);
    EXPECT_EQ(outputs, 0x2A);
    // Every request went to the card address given to Net_Init.
    EXPECT_EQ(card.WaitFor(3).size(), 3u);
}

// A reply that comes after its command gave up is lost, not served to the next command.
TEST(NetReplies, LateReplyDoesNotPassForTheNextCommand) {
    std::atomic<int> encoderRequests{0};
    FakeCard card("127.0.0.25");
    card.OnRequest([&](FakeCard& self, const Received& r) {
        const std::uint8_t code = r.bytes.at(0);
        if (code == 0xF0) {
            self.SendTo(r.from, {0xF0});
            return;
        }
        if (code == 0x01 && encoderRequests++ == 0) {
            std::this_thread::sleep_for(150ms); // well past the 50 ms receive time-out
            self.SendTo(r.from, BytesFromHex("01 6F 00 00 00"));
            return;
        }
        self.SendTo(r.from, code == 0x07   ? BytesFromHex("07 17 21 00 00")
                            : code == 0x13 ? BytesFromHex("13 05 80")
                                           : BytesFromHex("01 DE 00 00 00"));
    });
    ASSERT_EQ(Net_Init("127.0.0.25"), 1);

    int32_t counts[3] = {};
    EXPECT_EQ(Net_Get_Encoder(counts), 0);
    ASSERT_TRUE(card.WaitSent(2)); // the late reply now waits in the library's socket

    // The poll rotates codes: each command gets its own reply.
    uint32_t status = 0;
    EXPECT_EQ(Net_Read_Latch_Status(&status), 1);
    EXPECT_EQ(status, 0x2117u);
    uint16_t inputs = 0;
    EXPECT_EQ(Net_Read_InPort(&inputs), 1);
    EXPECT_EQ(inputs, 0x8005);
    EXPECT_EQ(Net_Get_Encoder(counts), 1);
    EXPECT_EQ(counts[0], 0xDE);
}

TEST(NetReplies, RepeatedReadReturnsTheCurrentAnswer) {
    std::atomic<int> requests{0};
    FakeCard card("127.0.0.26");
    card.OnRequest([&](FakeCard& self, const Received& r) {
        if (r.bytes.at(0) == 0xF0) {
            self.SendTo(r.from, {0xF0});
        } else if (requests++ == 0) {
            std::this_thread::sleep_for(150ms);
            self.SendTo(r.from, BytesFromHex("01 6F 00 00 00")); // 111, too late
        } else {
            self.SendTo(r.from, BytesFromHex("01 DE 00 00 00")); // 222, the current answer
        }
    });
    ASSERT_EQ(Net_Init("127.0.0.26"), 1);
    int32_t counts[3] = {};
    EXPECT_EQ(Net_Get_Encoder(counts), 0);
    ASSERT_TRUE(card.WaitSent(2));
    EXPECT_EQ(Net_Get_Encoder(counts), 1);
    EXPECT_EQ(counts[0], 222);
}

// A signal that interrupts the wait neither fails the command early nor stretches the wait.
TEST(NetReplies, SignalsDoNotCutTheReceiveShort) {
    struct sigaction action {};
    action.sa_handler = [](int) {};
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0; // no SA_RESTART: the receive sees EINTR
    ASSERT_EQ(sigaction(SIGUSR1, &action, nullptr), 0);

    std::atomic<bool> answer{true};
    FakeCard card("127.0.0.27");
    card.OnRequest([&](FakeCard& self, const Received& r) {
        if (r.bytes.at(0) == 0xF0) {
            self.SendTo(r.from, {0xF0});
        } else if (answer) {
            std::this_thread::sleep_for(25ms);
            self.SendTo(r.from, BytesFromHex("01 05 00 00 00"));
        }
    });
    ASSERT_EQ(Net_Init("127.0.0.27"), 1);

    std::atomic<bool> stop{false};
    const pthread_t target = pthread_self();
    std::thread interrupter([&] {
        while (!stop) {
            pthread_kill(target, SIGUSR1);
            std::this_thread::sleep_for(2ms);
        }
    });
    int32_t counts[3] = {};
    const int delayed = Net_Get_Encoder(counts);
    answer = false;
    const auto start = std::chrono::steady_clock::now();
    const int unanswered = Net_Get_Encoder(counts);
    const auto waited = std::chrono::steady_clock::now() - start;
    stop = true;
    interrupter.join();

    EXPECT_EQ(delayed, 1);
    EXPECT_EQ(counts[0], 5);
    EXPECT_EQ(unanswered, 0);
    EXPECT_LT(waited, 2s); // bounded despite the stream of signals
}

namespace {

// The socket descriptors of this process.
std::set<int> SocketFds() {
    std::set<int> fds;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code error;
        const auto target = std::filesystem::read_symlink(entry.path(), error).string();
        if (!error && target.rfind("socket:", 0) == 0) {
            fds.insert(std::stoi(entry.path().filename().string()));
        }
    }
    return fds;
}

// Bytes the datagrams queued on a socket take in its receive buffer.
std::uint32_t QueuedMemory(int fd) {
    std::uint32_t info[SK_MEMINFO_VARS] = {};
    socklen_t length = sizeof info;
    getsockopt(fd, SOL_SOCKET, SO_MEMINFO, info, &length);
    return info[SK_MEMINFO_RMEM_ALLOC];
}

// Net_Init to a card that answers 0x01 with 7 while `answer` holds; returns the library's socket,
// the one whose local port the init request came from.
int OpenLibrarySocket(FakeCard& card, const char* address, std::atomic<bool>& answer) {
    card.OnRequest([&answer](FakeCard& self, const Received& r) {
        if (r.bytes.at(0) == 0xF0) {
            self.SendTo(r.from, {0xF0});
        } else if (answer) {
            self.SendTo(r.from, BytesFromHex("01 07 00 00 00"));
        }
    });
    EXPECT_EQ(Net_Init(address), 1);
    const auto requests = card.WaitFor(1);
    if (requests.empty()) {
        return -1;
    }
    for (const int fd : SocketFds()) {
        sockaddr_in self{};
        socklen_t length = sizeof self;
        if (getsockname(fd, reinterpret_cast<sockaddr*>(&self), &length) == 0 && self.sin_family == AF_INET &&
            self.sin_port == requests.back().from.sin_port) {
            return fd;
        }
    }
    return -1;
}

const Bytes kStale = BytesFromHex("01 3F 42 0F 00"); // a count of 999999

} // namespace

// However many old replies wait on the socket (a receive buffer of many megabytes holds thousands),
// none of them passes for the answer to a new request.
TEST(NetReplies, FloodOfStaleRepliesNeverPassesForTheReply) {
    std::atomic<bool> answer{true};
    FakeCard card("127.0.0.82");
    const int library = OpenLibrarySocket(card, "127.0.0.82", answer);
    ASSERT_GE(library, 0);
    // Room for the whole flood, as a system with a large default receive buffer gives.
    const int room = 32 << 20;
    if (setsockopt(library, SOL_SOCKET, SO_RCVBUFFORCE, &room, sizeof room) != 0) {
        setsockopt(library, SOL_SOCKET, SO_RCVBUF, &room, sizeof room);
    }
    const sockaddr_in peer = card.All().at(0).from;
    constexpr int kFlood = 5000;
    for (const bool answered : {true, false}) {
        SCOPED_TRACE(answered ? "the card answers" : "the card is silent");
        answer = answered;
        // One datagram tells what each takes in the buffer; then the flood, all of it queued.
        const std::uint32_t empty = QueuedMemory(library);
        card.SendTo(peer, kStale);
        ASSERT_TRUE(WaitUntil([&] { return QueuedMemory(library) > empty; }));
        const std::uint32_t each = QueuedMemory(library) - empty;
        for (int i = 1; i < kFlood; ++i) {
            card.SendTo(peer, kStale);
        }
        if (!WaitUntil([&] { return QueuedMemory(library) == empty + kFlood * each; })) {
            GTEST_SKIP() << "the socket cannot hold " << kFlood << " datagrams here (net.core.rmem_max)";
        }
        int32_t counts[3] = {-1, -1, -1};
        const auto start = std::chrono::steady_clock::now();
        const int result = Net_Get_Encoder(counts);
        EXPECT_LT(std::chrono::steady_clock::now() - start, 300ms);
        EXPECT_NE(counts[0], 999999) << "a stale reply passed for the answer";
        EXPECT_EQ(result, answered ? 1 : 0);
        EXPECT_EQ(counts[0], answered ? 7 : -1);
    }
}

// Stale replies that keep coming while a command runs cannot hold it past its time-outs.
TEST(NetReplies, ContinuingFloodDoesNotStretchTheCall) {
    std::atomic<bool> answer{true};
    FakeCard card("127.0.0.83");
    ASSERT_GE(OpenLibrarySocket(card, "127.0.0.83", answer), 0);
    const sockaddr_in peer = card.All().at(0).from;
    std::atomic<bool> stop{false};
    std::thread flood([&] {
        while (!stop) {
            card.SendTo(peer, kStale);
        }
    });
    for (int i = 0; i < 5; ++i) {
        int32_t counts[3];
        const auto start = std::chrono::steady_clock::now();
        Net_Get_Encoder(counts);
        EXPECT_LT(std::chrono::steady_clock::now() - start, 300ms);
    }
    stop = true;
    flood.join();
}
