// The RS485 front end in-process over its pseudo-terminal: raw request frames in, exact reply
// frames out, refusals, error notices, the opening sequence, faults, and users coming and going.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <thread>

#include <sys/stat.h>
#include <unistd.h>

#include "rs485_front_end.h"
#include "support/line_client.h"
#include "support/served_card.h"
#include "tests/support/hex.h"
#include "tests/support/temp_dir.h"

using namespace cardsim;
using namespace cardsim_test;
using namespace sarnel_test;

namespace {

// Each test passes raw frames through a pseudo-terminal and compares the bytes that come back.
// Nothing is served in the background: the loop turns only when Run_Once is called, so one thread
// plays both the card and its user. A request is AA, a code, five data bytes and a check byte; a
// reply is AA, a code, twelve data bytes, a check byte and EE. The check byte is the XOR of the
// code and the data. Card time moves by the manual clock, while waits on the line take real time.
CardConfig Still_Card() {
    CardConfig c;
    c.moving = false;
    c.probePeriod = 0;
    c.searchTime = 100;
    return c;
}

// Members are destroyed in reverse order: the client closes first, then the front end removes its
// link, and only then does the directory go.
struct Rs485FrontEndTest : ::testing::Test, ServedCard {
    TempDir dir;
    std::unique_ptr<Rs485FrontEnd> front;
    std::unique_ptr<LineClient> line;

    Rs485FrontEndTest() { config = Still_Card(); }
    // Tests must change config and faultConfig before this call, because the card and its faults
    // are built here. The front end needs both, and the client can open the link only once the
    // front end has made it.
    void Start() {
        Make_Card();
        front = std::make_unique<Rs485FrontEnd>(*card, *faults, log, dir.File("card"));
        loop->Add(*front);
        line = std::make_unique<LineClient>(dir.File("card"));
    }
    // Writes the bytes, serves them, returns what comes back within timeoutMs (up to count bytes).
    std::string Ask(const std::string& request, std::size_t count = 16, int timeoutMs = 1000) {
        line->Write_Bytes(BytesFromHex(request));
        Bytes got;
        // A reply may arrive in pieces, so serving and reading alternate until count bytes are in.
        // The first 49 reads do not wait; the last may wait a tenth of timeoutMs, 100 ms by
        // default.
        for (int i = 0; i < 50 && got.size() < count; ++i) {
            loop->Run_Once(20);
            const Bytes more = line->Read_Bytes(count - got.size(), i < 49 ? 0 : timeoutMs / 10);
            got.insert(got.end(), more.begin(), more.end());
            if (count == 0) {
                break;
            }
        }
        return HexFromBytes(got);
    }
    void Expect_Silence() {
        for (int i = 0; i < 3; ++i) {
            loop->Run_Once(10);
        }
        // A single byte is enough to fail, so no more than one is asked for.
        EXPECT_EQ(HexFromBytes(line->Read_Bytes(1, 50)), "");
    }
};

// With all data zero, the XOR leaves the code itself as the check byte: FE here and FF in the
// notice.
constexpr const char* kRefusalFrame = "AA FE 00 00 00 00 00 00 00 00 00 00 00 00 FE EE";
constexpr const char* kNoticeFrame = "AA FF 00 00 00 00 00 00 00 00 00 00 00 00 FF EE";

} // namespace

TEST_F(Rs485FrontEndTest, AnswersEachRequestWithItsReplyFrame) {
    Start();
    // Axis 0 is set to 0x3E8 = 1000, low byte first, and the check byte is A1 ^ E8 ^ 03 = 4A.
    EXPECT_EQ(Ask("AA A1 00 E8 03 00 00 4A"), "AA A1 00 00 00 00 00 00 00 00 00 00 00 00 A1 EE");
    EXPECT_EQ(Ask("AA A1 01 FF FF FF FF A0"), "AA A1 00 00 00 00 00 00 00 00 00 00 00 00 A1 EE");
    EXPECT_EQ(Ask("AA A0 00 00 00 00 00 A0"), "AA A0 E8 03 00 00 FF FF FF FF 00 00 00 00 4B EE");
    EXPECT_EQ(Ask("AA F0 00 00 00 00 00 F0"), "AA F0 00 00 00 00 00 00 00 00 00 00 00 00 F0 EE");
    // Switches output 3 on, which the next request reads back as bit 2, 0x04.
    EXPECT_EQ(Ask("AA C0 03 01 00 00 00 C2"), "AA C0 00 00 00 00 00 00 00 00 00 00 00 00 C0 EE");
    EXPECT_EQ(Ask("AA C2 00 00 00 00 00 C2"), "AA C2 04 00 00 00 00 00 00 00 00 00 00 00 C6 EE");
    EXPECT_EQ(Ask("AA D0 0A 14 1E 28 32 CA"), "AA D0 00 00 00 00 00 00 00 00 00 00 00 00 D0 EE");
    EXPECT_EQ(Ask("AA D1 00 00 00 00 00 D1"), "AA D1 0A 14 1E 28 32 00 00 00 00 00 00 00 CB EE");
    EXPECT_EQ(Ask("AA C3 00 00 00 00 00 C3"), "AA C3 01 00 00 00 00 00 00 00 00 00 00 00 C2 EE");
    // Status, inputs, outputs, then the light levels at payload 7 to 11.
    EXPECT_EQ(Ask("AA E0 00 00 00 00 00 E0"), "AA E0 00 00 00 00 01 00 04 0A 14 1E 28 32 FF EE");
}

TEST_F(Rs485FrontEndTest, SettingCommandsAreRecorded) {
    Start();
    const char* acks[][2] = {
        {"AA B4 01 F4 00 00 00 41", "B4"}, // debounce 500 ms, high byte first
        {"AA B3 01 00 00 00 00 B2", "B3"}, {"AA B5 01 00 00 00 00 B4", "B5"},
        {"AA B6 02 00 00 00 00 B4", "B6"}, {"AA A3 01 01 00 00 00 A3", "A3"},
        {"AA F1 05 00 00 00 00 F4", "F1"}, {"AA C1 A5 00 00 00 00 64", "C1"},
    };
    for (const auto& a : acks) {
        const std::string code = a[1];
        // An acknowledgement carries no data, so its check byte equals its code.
        EXPECT_EQ(Ask(a[0]), "AA " + code + " 00 00 00 00 00 00 00 00 00 00 00 00 " + code + " EE") << a[0];
    }
    // The acknowledgements do not show what was stored, so each value is looked up on the card.
    // The A3 frame names axis 1 and then the two values of its pair, 1 and 0.
    const CardSettings& s = card->Settings();
    EXPECT_EQ(s.triggerTime, 500);
    EXPECT_EQ(s.triggerLogic, 1);
    EXPECT_EQ(s.ledMode, 1);
    EXPECT_EQ(s.triggerMode, 2);
    EXPECT_EQ(s.ez[1].first, 1);
    EXPECT_EQ(s.ez[1].second, 0);
    EXPECT_EQ(s.baudCode, 5);
    EXPECT_EQ(card->Outputs(), 0xA5);
}

TEST_F(Rs485FrontEndTest, LatchAndSearchReplies) {
    config.probePeriod = 1000;
    Start();
    // Moves off time 0 so that the X search starts at 1 and ends at 101.
    clock.Advance(1);
    EXPECT_EQ(Ask("AA A1 02 07 00 00 00 A4"), "AA A1 00 00 00 00 00 00 00 00 00 00 00 00 A1 EE"); // Z = 7
    EXPECT_EQ(Ask("AA A2 00 00 00 00 00 A2"), "AA A2 00 00 00 00 00 00 00 00 00 00 00 00 A2 EE");
    // The status comes low byte first: 00 01 is 0x0100, bit 8, the running search on X.
    EXPECT_EQ(Ask("AA B0 00 00 00 00 00 B0"), "AA B0 00 01 00 00 00 00 00 00 00 00 00 00 B1 EE");
    clock.Advance(600); // X found at 101, probe pressed at 500
    // 17 10 is 0x1017: the three latch flags (0x07), the probe held down (0x10) and the mark found
    // on X (0x1000).
    EXPECT_EQ(Ask("AA B0 00 00 00 00 00 B0"), "AA B0 17 10 00 00 00 00 00 00 00 00 00 00 B7 EE");
    EXPECT_EQ(Ask("AA B2 00 00 00 00 00 B2"), "AA B2 00 00 00 00 00 00 00 00 07 00 00 00 B5 EE");
    // Resets the latch at 601, while the probe is still down. The release at 900 is recorded all
    // the same, as the B7 reply below shows.
    EXPECT_EQ(Ask("AA B1 00 00 00 00 00 B1"), "AA B1 00 00 00 00 00 00 00 00 00 00 00 00 B1 EE");
    clock.Advance(400); // released at 900
    EXPECT_EQ(Ask("AA B7 00 00 00 00 00 B7"), "AA B7 00 00 00 00 00 00 00 00 07 00 00 00 B0 EE");
    // Only the found bit of X is left, because resetting the latch does not touch the search
    // results.
    EXPECT_EQ(Ask("AA B0 00 00 00 00 00 B0"), "AA B0 00 10 00 00 00 00 00 00 00 00 00 00 A0 EE");
}

TEST_F(Rs485FrontEndTest, RefusesPresetAndSearchOutsideTheAxes) {
    Start();
    // The check bytes here are right (A1 ^ 03 ^ 05 = A7), so the refusal can come only from the
    // axis.
    EXPECT_EQ(Ask("AA A1 03 05 00 00 00 A7"), kRefusalFrame);
    EXPECT_EQ(Ask("AA A1 07 00 00 00 00 A6"), kRefusalFrame);
    EXPECT_EQ(Ask("AA A2 03 00 00 00 00 A1"), kRefusalFrame);
    EXPECT_EQ(Ask("AA A2 FF 00 00 00 00 5D"), kRefusalFrame);
    EXPECT_EQ(card->Current_Counts(), (Counts{0, 0, 0}));
    EXPECT_EQ(card->Status(), 0u);
}

TEST_F(Rs485FrontEndTest, WrongCheckByteOrUnknownCodeGetsAnErrorNotice) {
    Start();
    // The right check byte would be A3. The notice comes back in place of a reply and the preset
    // is not carried out.
    EXPECT_EQ(Ask("AA A1 02 FF FF FF FF 00"), kNoticeFrame);
    EXPECT_EQ(card->Current_Counts(), (Counts{0, 0, 0}));
    // This check byte is right, so it is the unknown code that brings the notice.
    EXPECT_EQ(Ask("AA 90 00 00 00 00 00 90"), kNoticeFrame);
}

TEST_F(Rs485FrontEndTest, OpeningSequenceAndStrayBytesAreIgnored) {
    Start();
    EXPECT_EQ(Ask("01 02 03 04 05 06 07 08", 0), "");
    Expect_Silence();
    // The front end skips 13 37 and takes the frame from its head byte AA.
    EXPECT_EQ(Ask("13 37 AA F0 00 00 00 00 00 F0"), "AA F0 00 00 00 00 00 00 00 00 00 00 00 00 F0 EE");
    // A lone head byte is given up after the gap; the next frame is answered normally.
    EXPECT_EQ(Ask("AA", 0), "");
    clock.Advance(kFrameGap);
    Expect_Silence();
    EXPECT_EQ(Ask("AA F0 00 00 00 00 00 F0"), "AA F0 00 00 00 00 00 00 00 00 00 00 00 00 F0 EE");
}

TEST_F(Rs485FrontEndTest, FaultsCorruptOrDropReplies) {
    faultConfig.corrupt = 1.0;
    Start();
    const std::string r = Ask("AA F0 00 00 00 00 00 F0");
    // Each byte takes three characters in the hex text, so byte n starts at 3 * n. Bytes 0 to 13
    // and the final EE must be intact; only check byte 14 is wrong.
    EXPECT_EQ(r.substr(0, 3 * 14), "AA F0 00 00 00 00 00 00 00 00 00 00 00 00 ");
    EXPECT_NE(r.substr(3 * 14, 2), "F0");
    EXPECT_EQ(r.substr(3 * 15), "EE");
}

TEST_F(Rs485FrontEndTest, DroppedRequestsHaveNoEffect) {
    faultConfig.drop = 1.0;
    Start();
    // Written directly and not through Ask, since no reply is expected. The request is lost before
    // it reaches the card, so the count stays 0.
    line->Write_Bytes(BytesFromHex("AA A1 00 E8 03 00 00 4A"));
    Expect_Silence();
    EXPECT_EQ(card->Current_Counts(), (Counts{0, 0, 0}));
}

TEST_F(Rs485FrontEndTest, InjectedRefusalsAndNotices) {
    faultConfig.refuse = 1.0;
    Start();
    EXPECT_EQ(Ask("AA A1 00 E8 03 00 00 4A"), kRefusalFrame);
    EXPECT_EQ(card->Current_Counts()[0], 0);
    EXPECT_EQ(Ask("AA F0 00 00 00 00 00 F0"), "AA F0 00 00 00 00 00 00 00 00 00 00 00 00 F0 EE")
        << "only presets and searches are refused";
}

TEST_F(Rs485FrontEndTest, DelayedReplyLeavesWhenDue) {
    faultConfig.delay = 30;
    Start();
    line->Write_Bytes(BytesFromHex("AA F0 00 00 00 00 00 F0"));
    // The delay runs on the manual clock, so the reply stays queued however long this takes in
    // real time, until the clock is moved by 30.
    Expect_Silence();
    clock.Advance(30);
    loop->Run_Once(0);
    EXPECT_EQ(HexFromBytes(line->Read_Bytes(16, 1000)), "AA F0 00 00 00 00 00 00 00 00 00 00 00 00 F0 EE");
}

TEST_F(Rs485FrontEndTest, ServesTheNextUserAfterOneClosesAndWaitsQuietlyMeanwhile) {
    Start();
    EXPECT_EQ(Ask("AA F0 00 00 00 00 00 F0"), "AA F0 00 00 00 00 00 00 00 00 00 00 00 00 F0 EE");
    line.reset();
    // Nobody holds the line: the loop must block, not spin on the hang-up.
    loop->Run_Once(0);
    int wakeups = 0;
    const auto begin = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() - begin < std::chrono::milliseconds(300)) {
        loop->Run_Once(100);
        ++wakeups;
    }
    // A loop that blocks for its 100 ms wakes about three times in 300 ms, while one spinning on
    // the hang-up would wake far more often.
    EXPECT_LE(wakeups, 5);
    line = std::make_unique<LineClient>(dir.File("card"));
    EXPECT_EQ(Ask("AA A0 00 00 00 00 00 A0"), "AA A0 00 00 00 00 00 00 00 00 00 00 00 00 A0 EE");
}

TEST(Rs485Link, ReplacesAStaleLinkRefusesOtherFilesAndRemovesItsOwn) {
    TempDir dir;
    ManualClock clock;
    CardModel card(clock, CardConfig{});
    Faults faults(FaultConfig{});
    Log log(false);
    const std::string stale = dir.File("stale");
    ASSERT_EQ(symlink("/nonexistent", stale.c_str()), 0);
    {
        // The scope ends the front end's life, so the link's removal can be checked straight after
        // it.
        Rs485FrontEnd front(card, faults, log, stale);
        char target[256] = {};
        // readlink writes no terminating zero. The buffer starts zeroed and its last byte is held
        // back, so the text is always terminated.
        ASSERT_GT(readlink(stale.c_str(), target, sizeof target - 1), 0);
        EXPECT_EQ(std::string(target), front.Slave());
    }
    struct stat st {};
    EXPECT_NE(lstat(stale.c_str(), &st), 0) << "link removed at the end";

    const std::string plain = dir.File("plain");
    std::ofstream(plain) << "keep me";
    EXPECT_THROW(Rs485FrontEnd(card, faults, log, plain), std::runtime_error);
    std::ifstream in(plain);
    std::string text;
    std::getline(in, text);
    EXPECT_EQ(text, "keep me");
    // The link's parent directories do not exist, so the link cannot be made and the constructor
    // has to throw.
    EXPECT_THROW(Rs485FrontEnd(card, faults, log, dir.File("no/such/dir/link")), std::runtime_error);
}
