// Connect and disconnect against the fake card: error box, title, outputs, enable states, timer.
#include "demo_globals.h"
#include "resource.h"
#include "support/demo_card.h"
#include "support/demo_fixture.h"

#include <QApplication>
#include <QTest>

namespace {

// These ids must be enabled exactly while the dialog is connected. IDC_BTN_CONNECT is the reverse
// and is checked separately.
constexpr int kConnectedOnly[] = {1008, 1071, 1000, 1001, 1002, 1021, 1022, 1023, 1006, 1003};
const QString kTitle = QStringLiteral("以太网三轴光栅尺/编码器采集卡演示程序");

class DemoConnect : public DemoTest {
protected:
    void ExpectConnectedStates(bool connected) {
        EXPECT_EQ(Enabled(IDC_BTN_CONNECT), !connected);
        for (int id : kConnectedOnly) {
            EXPECT_EQ(Enabled(id), connected) << id;
        }
    }
    // `n` is the output's number from 1 to 8, while the button array starts at 0. The odd starting
    // colour makes a lookup that writes nothing fail the comparison instead of reading an
    // uninitialised value.
    COLORREF Slot(int n, int slot) {
        COLORREF c = 0x12345678;
        dlg->m_outputButtons[n - 1].GetSlotColor(std::uint8_t(slot), &c);
        return c;
    }
};

TEST_F(DemoConnect, NoCardShowsTheCommunicationErrorAndChangesNothing) {
    MakeDialogFor("127.0.0.140"); // nothing listens here
    Click(IDC_BTN_CONNECT);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, kCommError);
    EXPECT_EQ(boxes[0].caption, AfxGetAppName());
    EXPECT_EQ(boxes[0].type, MB_OK); // one OK button, no icon
    EXPECT_EQ(boxes[0].parent, dlg.get());
    ExpectConnectedStates(false);
    EXPECT_EQ(dlg->windowTitle(), kTitle);
    EXPECT_FALSE(dlg->IsPolling());
}

TEST_F(DemoConnect, GoodConnectShowsVersionsOutputsAndEnablesCommands) {
    DemoCard card("127.0.0.141");
    ASSERT_TRUE(card.Listening());
    // Bit 0 is output 1, so 0x05 (bits 0 and 2) turns on outputs 1 and 3, and the loop below
    // expects the other six off.
    card.SetOutputs(0x05);
    card.SetVersions(0x1A, 0x21); // a minor version of 10 shows as ':'
    MakeDialogFor("127.0.0.141");
    Click(IDC_BTN_CONNECT);
    EXPECT_TRUE(boxes.empty());
    EXPECT_EQ(dlg->windowTitle(), kTitle + " <Arm:V1.:><Fpga:V2.1>");
    EXPECT_EQ(dlg->m_bConnected, 1);
    EXPECT_EQ(dlg->m_byOutputs, 0x05);
    EXPECT_TRUE(dlg->IsPolling());
    ExpectConnectedStates(true);
    for (int n = 1; n <= 8; ++n) {
        const bool on = n == 1 || n == 3;
        EXPECT_EQ(Text(kOutputButtonIds[n - 1]), QStringLiteral("%1 %2").arg(n).arg(on ? "ON" : "OFF"));
        EXPECT_EQ(Slot(n, CColorButton::SLOT_NORMAL_BACK), on ? RGB(200, 10, 10) : g_crOutputOff) << n;
        EXPECT_EQ(Slot(n, CColorButton::SLOT_HOT_BACK), on ? RGB(200, 10, 10) : g_crOutputOff) << n;
    }
    EXPECT_EQ(QApplication::focusWidget(), dlg.get()); // no output button keeps the focus
    // The connect sequence on the wire: init, output port, firmware versions.
    const auto requests = card.Requests();
    // At least three, not exactly three, because polling has started and may add requests of its
    // own. The assertion also stops the test before the indexing below could run past the end.
    ASSERT_GE(requests.size(), 3u);
    EXPECT_EQ(requests[0][0], 0xF0);
    EXPECT_EQ(requests[1][0], 0x12);
    EXPECT_EQ(requests[2][0], 0x1F);
    // Timer 1 polls: the positions appear without anything else happening.
    card.SetCounts(200, -1, 0);
    // At 0.005 mm per count, 200 counts show as 1.0000 and -1 as -0.0050. The wait runs the event
    // loop, without which the timer could not fire.
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return Text(IDC_TEXT_COUNTER) == "X=1.0000,Y=-0.0050,Z=0.0000"; }, 2000));
}

TEST_F(DemoConnect, VersionByteVariants) {
    // Each half of the byte becomes one character, '0' plus its value, with no carry past 9. So
    // 0xAF gives ':' (10) and '?' (15), and in 0xDE the 14 gives a '>' just before the closing
    // one.
    EXPECT_EQ(FormatFirmwareVersions(0x12, 0x21), "<Arm:V1.2><Fpga:V2.1>");
    EXPECT_EQ(FormatFirmwareVersions(0xAF, 0x00), "<Arm:V:.?><Fpga:V0.0>");
    EXPECT_EQ(FormatFirmwareVersions(0xBC, 0xDE), "<Arm:V;.<><Fpga:V=.>>");
}

TEST_F(DemoConnect, OutputPortFailureStopsBeforeTheOutputs) {
    DemoCard card("127.0.0.142");
    card.SetOutputs(0xFF);
    // Init is still answered, so the sequence fails at its second step.
    card.Silence(0x12);
    MakeDialogFor("127.0.0.142");
    Click(IDC_BTN_CONNECT);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, kCommError);
    // The card holds 0xFF, so "OFF" here shows that the failed read never reached the buttons.
    EXPECT_EQ(Text(IDC_OUT1), "1 OFF");
    EXPECT_EQ(card.Count(0x1F), 0);
    ExpectConnectedStates(false);
    EXPECT_FALSE(dlg->IsPolling());

    // A second click runs the whole sequence again from the init request.
    card.Silence(0x12, false);
    Click(IDC_BTN_CONNECT);
    EXPECT_EQ(card.Count(0xF0), 2);
    // Still the one box from the first click, so the retry raised no error.
    EXPECT_EQ(boxes.size(), 1u);
    ExpectConnectedStates(true);
    EXPECT_EQ(Text(IDC_OUT8), "8 ON");
}

TEST_F(DemoConnect, FirmwareFailureLeavesTheOutputsShownAndTheTitle) {
    DemoCard card("127.0.0.143");
    card.SetOutputs(0x02);
    // Only the last step fails. The outputs were read and shown before it, and the failure does
    // not undo them: 0x02 leaves output 2 on.
    card.Silence(0x1F);
    MakeDialogFor("127.0.0.143");
    Click(IDC_BTN_CONNECT);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(Text(IDC_OUT2), "2 ON");
    EXPECT_EQ(dlg->windowTitle(), kTitle);
    EXPECT_EQ(dlg->m_bConnected, 0);
    EXPECT_FALSE(dlg->IsPolling());
    ExpectConnectedStates(false);
}

TEST_F(DemoConnect, DisconnectStopsPollingAndKeepsTitleAndDisplays) {
    DemoCard card("127.0.0.144");
    card.SetCounts(2400, 0, 0);
    MakeDialogFor("127.0.0.144");
    Click(IDC_BTN_CONNECT);
    // The display must hold a nonzero position before the disconnect (2400 counts at 0.005 mm are
    // 12 mm), or keeping it could not be told from clearing it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return Text(IDC_TEXT_COUNTER).startsWith("X=12.0000"); }, 2000));
    const QString title = dlg->windowTitle();
    Click(IDC_BTN_DISCONNECT);
    ExpectConnectedStates(false);
    EXPECT_FALSE(dlg->IsPolling());
    EXPECT_EQ(dlg->windowTitle(), title);
    card.ClearLog();
    // With the counts now at zero, a poll that still got through would also change the text
    // checked below.
    card.SetCounts(0, 0, 0);
    QTest::qWait(100);
    EXPECT_EQ(card.Requests().size(), 0u); // the link is closed and the timer stopped
    EXPECT_TRUE(Text(IDC_TEXT_COUNTER).startsWith("X=12.0000"));

    // Reconnect: a freshly built title, not a second suffix.
    card.SetVersions(0x13, 0x22);
    Click(IDC_BTN_CONNECT);
    EXPECT_EQ(dlg->windowTitle(), kTitle + " <Arm:V1.3><Fpga:V2.2>");
    ExpectConnectedStates(true);
}

} // namespace
