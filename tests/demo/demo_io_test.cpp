// The I/O panel against the fake card: output toggling from the card's state, its failure paths,
// and input boxes snapping back to the last polled word.
#include "demo_globals.h"
#include "resource.h"
#include "support/demo_card.h"
#include "support/demo_fixture.h"

#include <QApplication>
#include <QTest>

namespace {

class DemoIo : public DemoTest {
protected:
    void Connect(const char* address, std::uint8_t outputs) {
        card = std::make_unique<DemoCard>(address);
        ASSERT_TRUE(card->Listening());
        card->SetOutputs(outputs);
        MakeDialogFor(address);
        Click(IDC_BTN_CONNECT);
        ASSERT_EQ(dlg->m_bConnected, 1);
        card->ClearLog();
    }
    COLORREF Normal(int n) {
        COLORREF c = 0;
        dlg->m_outputButtons[n - 1].GetSlotColor(CColorButton::SLOT_NORMAL_BACK, &c);
        return c;
    }
    std::vector<std::vector<std::uint8_t>> Writes() {
        std::vector<std::vector<std::uint8_t>> writes;
        for (const auto& r : card->Requests()) {
            if (r[0] == 0x10) {
                writes.push_back(r);
            }
        }
        return writes;
    }
    std::unique_ptr<DemoCard> card;
};

TEST_F(DemoIo, ToggleDecidesFromTheCardsRealState) {
    Connect("127.0.0.160", 0x00);
    card->SetOutputs(0x02); // output 2 switched on elsewhere; its button still shows OFF
    ASSERT_EQ(Text(IDC_OUT2), "2 OFF");
    Click(IDC_OUT2);
    ASSERT_TRUE(card->WaitForCount(0x10, 1));
    auto writes = Writes();
    ASSERT_EQ(writes.size(), 1u);
    EXPECT_EQ(writes[0].size(), 32u);
    EXPECT_EQ(writes[0][1], 2);
    EXPECT_EQ(writes[0][2], 0);
    EXPECT_EQ(Text(IDC_OUT2), "2 OFF");
    EXPECT_EQ(Normal(2), g_crOutputOff);
    EXPECT_EQ(dlg->m_byOutputs, 0x02); // the value read, not updated after the write

    Click(IDC_OUT4);
    ASSERT_TRUE(card->WaitForCount(0x10, 2));
    writes = Writes();
    ASSERT_EQ(writes.size(), 2u);
    EXPECT_EQ(writes[1][1], 4);
    EXPECT_EQ(writes[1][2], 1);
    EXPECT_EQ(Text(IDC_OUT4), "4 ON");
    EXPECT_EQ(Normal(4), RGB(200, 10, 10));
    COLORREF hot = 0;
    dlg->m_outputButtons[3].GetSlotColor(CColorButton::SLOT_HOT_BACK, &hot);
    EXPECT_EQ(hot, RGB(200, 10, 10));
    EXPECT_EQ(card->Outputs(), 0x08);
    // Only the clicked button changes; the focus goes back to the dialog.
    for (int n : {1, 3, 5, 6, 7, 8}) {
        EXPECT_EQ(Text(kOutputButtonIds[n - 1]), QStringLiteral("%1 OFF").arg(n));
    }
    EXPECT_EQ(QApplication::focusWidget(), dlg.get());
}

TEST_F(DemoIo, FailedPortReadChangesNothingAndKeepsTheFocus) {
    Connect("127.0.0.161", 0x00);
    card->Silence(0x12);
    QWidget* focus = dlg->GetDlgItem(IDC_EDIT_PRESET_X);
    focus->setFocus();
    dlg->ToggleOutput(5);
    EXPECT_TRUE(Writes().empty());
    EXPECT_EQ(Text(IDC_OUT5), "5 OFF");
    EXPECT_EQ(QApplication::focusWidget(), focus);
}

TEST_F(DemoIo, ClickWhileNotConnectedChangesNothing) {
    MakeDialogFor("127.0.0.162"); // no card, no link
    Click(IDC_OUT1);
    EXPECT_EQ(Text(IDC_OUT1), "1 OFF");
    EXPECT_TRUE(boxes.empty());
}

TEST_F(DemoIo, InputClickSnapsBackToTheLastPoll) {
    Connect("127.0.0.163", 0x00);
    Click(IDC_IN3); // before any poll: back to unchecked
    EXPECT_FALSE(Checked(IDC_IN3));
    card->SetInputs(0x0004);
    dlg->PollCard();
    ASSERT_TRUE(Checked(IDC_IN3));
    card->SetInputs(0x0000); // the card changed, but no poll has seen it yet
    Click(IDC_IN3);
    EXPECT_TRUE(Checked(IDC_IN3));
    Click(IDC_IN12);
    EXPECT_FALSE(Checked(IDC_IN12));
    EXPECT_TRUE(Writes().empty());
}

} // namespace
