// PollCard against the fake card: position texts, the latch rule, probe and reference texts, inputs,
// and the steps skipped when a read fails.
#include "demo_globals.h"
#include "resource.h"
#include "support/demo_card.h"
#include "support/demo_fixture.h"
#include "toolkit/dialog/dialog_items.h"

#include <QTest>

namespace {

// Connected to a fake card at `address`; the timer is stopped so each test drives PollCard itself.
class DemoPoll : public DemoTest {
protected:
    void Connect(const char* address) {
        card = std::make_unique<DemoCard>(address);
        ASSERT_TRUE(card->Listening());
        MakeDialogFor(address);
        Click(IDC_BTN_CONNECT);
        ASSERT_EQ(dlg->m_bConnected, 1);
    }
    void Mark(int id) { SetDlgItemText(dlg.get(), id, QStringLiteral("mark")); }
    std::unique_ptr<DemoCard> card;
};

struct PositionCase {
    int resolution;
    std::int32_t counts[3];
    const char* text;
};

TEST(PositionText, MillimetresWithFourDecimalsAndAsciiCommas) {
    const PositionCase cases[] = {
        {50, {200, -1, 0}, "X=1.0000,Y=-0.0050,Z=0.0000"},
        {50, {2400, 0, 0}, "X=12.0000,Y=0.0000,Z=0.0000"},
        {1, {1, -1, 10000}, "X=0.0001,Y=-0.0001,Z=1.0000"},
        {20, {7, 0, 0}, "X=0.0140,Y=0.0000,Z=0.0000"},
        // the product is formed exactly, beyond 32 bits
        {50, {INT32_MIN, INT32_MAX, 0}, "X=-10737418.2400,Y=10737418.2350,Z=0.0000"},
    };
    for (const PositionCase& c : cases) {
        EXPECT_EQ(FormatPositions(c.counts, c.resolution), c.text);
    }
}

TEST_F(DemoPoll, PollWritesPositionsProbeAndInputs) {
    Connect("127.0.0.150");
    card->SetCounts(200, -1, 0);
    card->SetStatus(0x10);
    card->SetInputs(0x8005);
    dlg->PollCard();
    EXPECT_EQ(Text(IDC_TEXT_COUNTER), "X=1.0000,Y=-0.0050,Z=0.0000");
    EXPECT_EQ(Text(IDC_EDIT_PROBE), "探针未释放");
    EXPECT_EQ(dlg->m_wInputs, 0x8005);
    for (int bit = 0; bit < 16; ++bit) {
        EXPECT_EQ(Checked(kInputBoxIds[bit]), bit == 0 || bit == 2 || bit == 15) << bit;
    }
    EXPECT_EQ(Text(IDC_TEXT_LATCH), "X=0，Y=0，Z=0"); // no latch flags

    card->SetStatus(0x00);
    card->SetInputs(0x0002);
    dlg->m_nResolution = 1;
    dlg->PollCard();
    EXPECT_EQ(Text(IDC_TEXT_COUNTER), "X=0.0200,Y=-0.0001,Z=0.0000");
    EXPECT_EQ(Text(IDC_EDIT_PROBE), "探针已释放");
    EXPECT_TRUE(Checked(IDC_IN2));
    EXPECT_FALSE(Checked(IDC_IN1));
}

TEST_F(DemoPoll, LatchShownOnlyWhenLowFourBitsRead0111) {
    Connect("127.0.0.151");
    card->SetLatch(200, 400, -200);
    const struct {
        std::uint32_t status;
        bool shown;
    } cases[] = {{0x07, true}, {0x0F, false}, {0x03, false}, {0x17, true}, {0x1F, false}, {0x00, false}};
    for (const auto& c : cases) {
        Mark(IDC_TEXT_LATCH);
        card->SetStatus(c.status);
        card->ClearLog();
        dlg->PollCard();
        EXPECT_EQ(Text(IDC_TEXT_LATCH), c.shown ? "X=1.0000,Y=2.0000,Z=-1.0000" : "mark") << c.status;
        EXPECT_EQ(card->Count(0x03), c.shown ? 1 : 0) << c.status;
    }
    // Rewritten on every poll while the flags stay set.
    card->SetStatus(0x07);
    card->SetLatch(0, 0, 1);
    dlg->PollCard();
    EXPECT_EQ(Text(IDC_TEXT_LATCH), "X=0.0000,Y=0.0000,Z=0.0050");
}

TEST_F(DemoPoll, ReferenceFieldsFollowTheStatusByteOnlyWhenItChanges) {
    Connect("127.0.0.152");
    card->SetStatus(0xAA00); // the first byte equals the initial last state: fields keep "..."
    dlg->PollCard();
    for (int id : {1039, 1040, 1041}) {
        EXPECT_EQ(Text(id), "...");
    }

    card->SetStatus(0x1100 | 0x07); // X searching and found: searching wins; Y, Z neither
    dlg->PollCard();
    EXPECT_EQ(Text(1039), "X轴正在寻找参考点...");
    EXPECT_EQ(Text(1040), "Y轴没找到参考点");
    EXPECT_EQ(Text(1041), "Z轴没找到参考点");
    EXPECT_EQ(g_byLastRefState, 0x11);

    card->SetStatus(0x7400); // X found, Y found, Z searching (and found)
    dlg->PollCard();
    EXPECT_EQ(Text(1039), "X轴已经找到参考点");
    EXPECT_EQ(Text(1040), "Y轴已经找到参考点");
    EXPECT_EQ(Text(1041), "Z轴正在寻找参考点...");

    // Same byte: the fields are not touched, also across disconnect and reconnect.
    Mark(1039);
    dlg->PollCard();
    EXPECT_EQ(Text(1039), "mark");
    Click(IDC_BTN_DISCONNECT);
    Click(IDC_BTN_CONNECT);
    dlg->PollCard();
    EXPECT_EQ(Text(1039), "mark");
    EXPECT_EQ(g_byLastRefState, 0x74);
}

TEST_F(DemoPoll, FailedEncoderReadEndsTheTick) {
    Connect("127.0.0.153");
    card->Silence(0x01);
    Mark(IDC_TEXT_COUNTER);
    card->ClearLog();
    dlg->PollCard();
    EXPECT_EQ(Text(IDC_TEXT_COUNTER), "mark");
    EXPECT_EQ(card->Count(0x07), 0);
    EXPECT_EQ(card->Count(0x13), 0);
}

TEST_F(DemoPoll, FailedLatchReadSkipsProbeReferenceAndInputs) {
    Connect("127.0.0.154");
    card->SetStatus(0x0117);
    card->SetInputs(0xFFFF);
    card->Silence(0x03);
    Mark(IDC_EDIT_PROBE);
    dlg->PollCard();
    EXPECT_EQ(Text(IDC_EDIT_PROBE), "mark");
    EXPECT_EQ(Text(1039), "...");
    EXPECT_FALSE(Checked(IDC_IN1));
    EXPECT_EQ(card->Count(0x13), 0);
    EXPECT_NE(Text(IDC_TEXT_COUNTER), "X=0，Y=0，Z=0"); // the positions still went up
}

TEST_F(DemoPoll, FailedStatusReadStillUpdatesInputs) {
    Connect("127.0.0.155");
    card->SetStatus(0x0110);
    card->SetInputs(0x0100);
    card->Silence(0x07);
    Mark(IDC_EDIT_PROBE);
    dlg->PollCard();
    EXPECT_EQ(Text(IDC_EDIT_PROBE), "mark");
    EXPECT_EQ(Text(1039), "...");
    EXPECT_TRUE(Checked(IDC_IN9));
    EXPECT_EQ(card->Count(0x03), 0);
}

TEST_F(DemoPoll, FailedInputReadKeepsTheBoxes) {
    Connect("127.0.0.156");
    card->SetInputs(0x0001);
    dlg->PollCard();
    ASSERT_TRUE(Checked(IDC_IN1));
    card->SetInputs(0x0000);
    card->Silence(0x13);
    dlg->PollCard();
    EXPECT_TRUE(Checked(IDC_IN1));
    EXPECT_EQ(dlg->m_wInputs, 0x0001);
}

} // namespace
