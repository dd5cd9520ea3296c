// The capture writer: the blocks it lays out, its size bound, its errors, its threads, tshark's view.
#include "capture_file.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "pcapng_reader.h"
#include "tests/support/temp_dir.h"

using namespace sarnel_test;
using sarnel_common::CaptureFile;

namespace {

// Plays the part of the library: hands made-up frames to a CaptureFile through the trace callback
// that attach puts into a sarnel_options, then checks the file byte by byte with ReadPcapng. A
// test opens the capture, attaches one Feed per card, sends frames and closes before reading; some
// break that order on purpose to pin down what is dropped. Interfaces are numbered in the order of
// attachment, which is how a packet is matched to its card. Further tests cover rotation under a
// size bound, failing writes, several threads and tshark's reading.
constexpr std::int64_t kSecond = 1'000'000'000;
// A writer that kept microseconds would lose the final 789.
constexpr std::int64_t kStart = 1'700'000'000 * kSecond + 123'456'789; // nanoseconds matter

// One card's side of the capture. The callback starts out null, so Frame may be called only on a
// Feed that Attach has returned.
struct Feed {
    sarnel_options options{sizeof(sarnel_options), 0, 0, nullptr, nullptr};

    void Frame(bool sent, std::int64_t timeNs, const std::vector<std::uint8_t>& bytes,
               bool discarded = false) const {
        // The frame borrows the vector's memory, so its data pointer is good only as long as
        // `bytes` lives.
        const sarnel_frame f{sent ? 1 : 0, discarded ? 1 : 0, timeNs, bytes.data(),
                             static_cast<std::uint32_t>(bytes.size())};
        options.trace(options.trace_user, nullptr, &f);
    }
};

// attach fills in the callback and its user pointer; returning the Feed by value copies the pair
// along.
Feed Attach(CaptureFile& capture, const std::string& uri) {
    Feed feed;
    capture.attach(uri, feed.options);
    return feed;
}

std::vector<std::uint8_t> Datagram(std::uint8_t code) {
    std::vector<std::uint8_t> d(32, 0);
    d[0] = code;
    return d;
}

const std::vector<std::uint8_t> kRs485Request = {0xAA, 0xA0, 0, 0, 0, 0, 0, 0xA0};

// A missing file counts as 0 bytes and so passes an upper bound; the rotation test also parses
// each file, which throws if it is not there.
std::uint64_t FileSize(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
}

// Collects standard output only. A command that cannot start gives "", which then fails the
// caller's comparison.
std::string RunCommand(const std::string& command) {
    std::string out;
    FILE* p = popen(command.c_str(), "r");
    if (p == nullptr) {
        return out;
    }
    char buffer[4096];
    std::size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, p)) > 0) {
        out.append(buffer, n);
    }
    pclose(p);
    return out;
}

bool HaveTshark() {
    return std::system("tshark -v >/dev/null 2>&1") == 0;
}

TEST(CaptureFile, DeclaresOneInterfacePerCardAndStampsEachFrame) {
    TempDir dir;
    const std::string path = dir.File("c.pcapng");
    CaptureFile capture;
    std::string error;
    // A bound of 0 means no limit: the thread test puts 8000 frames into one file this way.
    ASSERT_TRUE(capture.open(path, 0, error)) << error;
    const Feed udp = Attach(capture, "udp:127.0.50.1");
    const Feed rs485 = Attach(capture, "rs485:/dev/ttyUSB0@9600");
    udp.Frame(true, kStart, Datagram(0x01));
    udp.Frame(false, kStart + 250'000, Datagram(0x01));
    rs485.Frame(true, kStart + kSecond, kRs485Request);
    // A discarded frame is still recorded, and the comment on its packet is what tells it apart.
    udp.Frame(false, kStart + 2 * kSecond, Datagram(0x07), true);
    capture.close();
    EXPECT_EQ(capture.error(), "");

    const PcapngFile file = ReadPcapng(path);
    ASSERT_EQ(file.interfaces.size(), 2u);
    // The link types differ because one card's packets carry IP and UDP headers while the other's
    // are bare serial frames.
    EXPECT_EQ(file.interfaces[0].linkType, 228);
    EXPECT_EQ(file.interfaces[0].name, "udp:127.0.50.1");
    EXPECT_EQ(file.interfaces[1].linkType, 147);
    EXPECT_EQ(file.interfaces[1].name, "/dev/ttyUSB0");
    EXPECT_EQ(file.interfaces[1].description, "rs485:/dev/ttyUSB0@9600");
    for (const PcapngInterface& i : file.interfaces) {
        // Units of 10^-9 s let the packet times be compared with kStart without scaling.
        EXPECT_EQ(i.tsResolution, 9);
    }
    ASSERT_EQ(file.packets.size(), 4u);
    const PcapngPacket& request = file.packets[0];
    const PcapngPacket& reply = file.packets[1];
    EXPECT_EQ(request.time, static_cast<std::uint64_t>(kStart));
    EXPECT_EQ(reply.time, static_cast<std::uint64_t>(kStart + 250'000));
    EXPECT_EQ(request.flags & 3, 2u); // outbound
    EXPECT_EQ(reply.flags & 3, 1u);   // inbound
    // IPv4 + UDP: host to 127.0.50.1:4000, and back with the ends swapped.
    ASSERT_EQ(request.data.size(), 28u + 32u);
    // Version 4 with a header of five 32-bit words, 20 bytes: the UDP header starts at offset 20
    // and the payload at 28.
    EXPECT_EQ(request.data[0], 0x45);
    EXPECT_EQ(request.data[9], 17);
    // Lengths and ports are big-endian. The total is 20 + 8 + 32 = 60, and the UDP length below is
    // 8 + 32 = 40.
    EXPECT_EQ((request.data[2] << 8 | request.data[3]), 60);
    EXPECT_EQ(std::vector<std::uint8_t>(request.data.begin() + 16, request.data.begin() + 20),
              (std::vector<std::uint8_t>{127, 0, 50, 1}));
    // The URI names no port, so this is the default one.
    EXPECT_EQ((request.data[22] << 8 | request.data[23]), 4000);
    EXPECT_EQ((request.data[24] << 8 | request.data[25]), 40);
    EXPECT_EQ(std::vector<std::uint8_t>(reply.data.begin() + 12, reply.data.begin() + 16),
              (std::vector<std::uint8_t>{127, 0, 50, 1}));
    EXPECT_EQ((reply.data[20] << 8 | reply.data[21]), 4000);
    // The reply goes back to the port the request came from, so a reader sees one conversation.
    EXPECT_EQ(std::vector<std::uint8_t>(reply.data.begin() + 22, reply.data.begin() + 24),
              std::vector<std::uint8_t>(request.data.begin() + 20, request.data.begin() + 22));
    EXPECT_EQ(request.data[28], 0x01);
    // RS485: the frame alone, on its own interface.
    EXPECT_EQ(file.packets[2].interface, 1u);
    EXPECT_EQ(file.packets[2].data, kRs485Request);
    EXPECT_EQ(file.packets[3].comment, "discarded: not taken as a reply");
    EXPECT_EQ(file.packets[0].comment, "");
}

TEST(CaptureFile, CardsAttachedBeforeOpenAreDeclaredAndFramesAfterCloseDropped) {
    TempDir dir;
    const std::string path = dir.File("c.pcapng");
    CaptureFile capture;
    const Feed early = Attach(capture, "rs485:/dev/ttyS0");
    early.Frame(true, kStart, kRs485Request); // no file yet
    std::string error;
    ASSERT_TRUE(capture.open(path, 0, error)) << error;
    // Read while the capture is still open: a program that ends abruptly would leave a readable
    // file.
    EXPECT_EQ(ReadPcapng(path).interfaces.size(), 1u); // the header is on disk at once
    early.Frame(true, kStart, kRs485Request);
    capture.close();
    early.Frame(true, kStart, kRs485Request);
    const PcapngFile file = ReadPcapng(path);
    ASSERT_EQ(file.interfaces.size(), 1u);
    EXPECT_EQ(file.interfaces[0].name, "/dev/ttyS0");
    // Three frames were sent, and just the one between open and close is in the file.
    EXPECT_EQ(file.packets.size(), 1u);
}

TEST(CaptureFile, RotationKeepsEveryFileUnderTheBoundAndWholeAndTheNewestFramesLast) {
    TempDir dir;
    const std::string path = dir.File("c.pcapng");
    // 1024 is the smallest bound open accepts. The path is the same for each bound, so later
    // rounds find the earlier files in place.
    for (const std::uint64_t bound : {std::uint64_t{1024}, std::uint64_t{1500}, std::uint64_t{4096}}) {
        CaptureFile capture;
        std::string error;
        ASSERT_TRUE(capture.open(path, bound, error)) << error;
        const Feed udp = Attach(capture, "udp:127.0.50.2:4001");
        const Feed rs485 = Attach(capture, "rs485:/dev/ttyUSB1");
        for (int i = 0; i < 300; ++i) {
            // Directions alternate and every seventh frame is discarded, which adds a comment, so
            // the blocks differ in size.
            udp.Frame(i % 2 == 0, kStart + i, Datagram(static_cast<std::uint8_t>(i)), i % 7 == 0);
            if (i == 150) {
                Attach(capture, "rs485:/dev/ttyUSB2"); // a card joining later fits under the bound too
            }
            rs485.Frame(true, kStart + i, kRs485Request);
            ASSERT_LE(FileSize(path), bound);
        }
        capture.close();
        EXPECT_EQ(capture.error(), "");
        for (const std::string& p : {path, path + ".1"}) {
            EXPECT_LE(FileSize(p), bound) << p;
            const PcapngFile file = ReadPcapng(p);
            // Each file must stand alone, so a rotation has to declare all the cards again, the
            // late one included.
            EXPECT_EQ(file.interfaces.size(), 3u) << p;
            EXPECT_FALSE(file.packets.empty()) << p;
        }
        // Rotated when the next frame would not fit, not early: no frame here takes 200 bytes.
        EXPECT_GT(FileSize(path + ".1") + 200, bound);
        const PcapngFile newest = ReadPcapng(path);
        EXPECT_EQ(newest.packets.back().time, static_cast<std::uint64_t>(kStart + 299));
        EXPECT_FALSE(std::filesystem::exists(path + ".2"));
    }
}

TEST(CaptureFile, RefusesWhatItCannotWriteWithAReason) {
    TempDir dir;
    struct Case {
        std::string path;
        std::uint64_t bound;
        std::string reason;
    };
    // A directory that does not exist, a bound one byte too small, and a device that opens but
    // fails each write as if the disk were full.
    const Case cases[] = {
        {dir.File("missing/c.pcapng"), 0, "No such file or directory"},
        {dir.File("c.pcapng"), 1023, "1024 bytes"},
        {"/dev/full", 0, "No space left on device"},
    };
    for (const Case& c : cases) {
        CaptureFile capture;
        std::string error;
        EXPECT_FALSE(capture.open(c.path, c.bound, error)) << c.path;
        EXPECT_NE(error.find(c.reason), std::string::npos) << error;
    }
}

TEST(CaptureFile, AWriteErrorIsKeptAndStopsTheCapture) {
    // /dev/full takes the open (the header then fails): the error is the open's reason and error().
    CaptureFile capture;
    std::string error;
    ASSERT_FALSE(capture.open("/dev/full", 0, error));
    EXPECT_NE(capture.error().find("cannot write /dev/full"), std::string::npos) << capture.error();
    // Attaching after the failed open must still set the callback, or the next line would call a
    // null pointer.
    const Feed udp = Attach(capture, "udp:127.0.50.3");
    udp.Frame(true, kStart, Datagram(1)); // dropped, no crash
    capture.close();
}

TEST(CaptureFile, FramesFromManyThreadsAreWholeAndInOrderPerCard) {
    TempDir dir;
    const std::string path = dir.File("c.pcapng");
    CaptureFile capture;
    std::string error;
    ASSERT_TRUE(capture.open(path, 0, error)) << error;
    constexpr int kThreads = 4;
    constexpr int kFrames = 2000;
    std::vector<Feed> feeds;
    for (int t = 0; t < kThreads; ++t) {
        // Attached one after another on this thread, so card t gets interface t; the payload's
        // first byte carries the same t.
        feeds.push_back(Attach(capture, "udp:127.0.50." + std::to_string(10 + t)));
    }
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < kFrames; ++i) {
                feeds[t].Frame(true, kStart + i, Datagram(static_cast<std::uint8_t>(t)));
            }
        });
    }
    // Joined before close, because a frame arriving after it would be dropped and the count would
    // fall short of 4 * 2000.
    for (std::thread& t : threads) {
        t.join();
    }
    capture.close();
    const PcapngFile file = ReadPcapng(path);
    ASSERT_EQ(file.packets.size(), static_cast<std::size_t>(kThreads * kFrames));
    // The time expected next on each interface. Every card's frames step by 1 ns, so a lost,
    // doubled or swapped frame shows as a mismatch.
    std::vector<std::uint64_t> next(kThreads, kStart);
    for (const PcapngPacket& p : file.packets) {
        // Byte 28 is the first after the IP and UDP headers; a frame mixed up with another
        // thread's would carry the wrong number.
        ASSERT_EQ(p.data[28], p.interface);
        EXPECT_EQ(p.time, next[p.interface]++);
    }
}

TEST(CaptureFile, TsharkReadsBackWhatItWrote) {
    if (!HaveTshark()) {
        GTEST_SKIP() << "tshark not installed";
    }
    TempDir dir;
    const std::string path = dir.File("c.pcapng");
    {
        // The scope ends the capture before tshark runs, with the destructor doing the work of
        // close.
        CaptureFile capture;
        std::string error;
        ASSERT_TRUE(capture.open(path, 0, error)) << error;
        const Feed udp = Attach(capture, "udp:127.0.50.4");
        const Feed rs485 = Attach(capture, "rs485:/dev/ttyUSB0");
        udp.Frame(true, kStart, Datagram(0x07));
        udp.Frame(false, kStart + 1000, Datagram(0x07));
        rs485.Frame(true, kStart + 2000, kRs485Request);
    }
    // -n keeps addresses and ports numeric, and the order of the -e options is the order of the
    // columns.
    const std::string out = RunCommand(
        "tshark -n -r " + path +
        " -T fields -E separator=, -e frame.interface_name -e frame.time_epoch -e "
        "frame.packet_flags_direction -e ip.dst -e udp.dstport -e udp.srcport -e frame.len 2>/dev/null");
    // The RS485 row has no IP or UDP layer, so its address and port columns are empty and its
    // length is the bare 8 bytes.
    EXPECT_EQ(out, "udp:127.0.50.4,1700000000.123456789,0x00000002,127.0.50.4,4000,49152,60\n"
                   "udp:127.0.50.4,1700000000.123457789,0x00000001,127.0.0.1,49152,4000,60\n"
                   "/dev/ttyUSB0,1700000000.123458789,0x00000002,,,,8\n")
        << out;
}

} // namespace
