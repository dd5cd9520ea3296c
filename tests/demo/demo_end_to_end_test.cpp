// End to end: the main dialog against sarnel-cardsim on a loopback address.
#include "support/demo_fixture.h"
#include "tests/support/cardsim_process.h"

#include "resource.h"

#include <QTest>

namespace {

constexpr const char* kAddress = "127.0.0.179";

class DemoEndToEnd : public DemoTest {
protected:
    void SetUp() override {
        DemoTest::SetUp();
        sim.Start({"--udp", kAddress});
        ASSERT_EQ(sim.WaitListening(), std::string("udp ") + kAddress + ":4000");
    }
    void TearDown() override {
        DemoTest::TearDown();
        sim.Stop();
    }
    sarnel_test::CardsimProcess sim;
};

TEST_F(DemoEndToEnd, ConnectPollToggleAndReconnect) {
    MakeDialogFor(kAddress);
    Click(IDC_BTN_CONNECT);
    ASSERT_TRUE(boxes.empty()) << boxes[0].text.toStdString();
    EXPECT_EQ(dlg->windowTitle(),
              QStringLiteral("以太网三轴光栅尺/编码器采集卡演示程序 <Arm:V1.2><Fpga:V2.1>"));
    EXPECT_TRUE(Enabled(IDC_BTN_DISCONNECT));

    // Live positions: the simulated axes move, so the text changes from poll to poll.
    ASSERT_TRUE(QTest::qWaitFor([&] { return Text(IDC_TEXT_COUNTER).startsWith("X="); }, 3000));
    const QString first = Text(IDC_TEXT_COUNTER);
    EXPECT_TRUE(QTest::qWaitFor([&] { return Text(IDC_TEXT_COUNTER) != first; }, 3000))
        << first.toStdString();
    EXPECT_FALSE(Text(IDC_EDIT_PROBE).isEmpty());

    Click(IDC_OUT1);
    EXPECT_EQ(Text(IDC_OUT1), "1 ON");
    Click(IDC_BTN_DISCONNECT);
    Click(IDC_BTN_CONNECT); // the card's port, read anew, still has output 1 on
    EXPECT_EQ(Text(IDC_OUT1), "1 ON");
    EXPECT_EQ(Text(IDC_OUT2), "2 OFF");
    EXPECT_TRUE(boxes.empty());
}

} // namespace
