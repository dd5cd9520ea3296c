// The control commands end to end: the main dialog changes the state of sarnel-cardsim.
#include "resource.h"
#include "support/demo_fixture.h"
#include "tests/support/cardsim_process.h"

#include "sarnel.h"

#include <QComboBox>
#include <QLineEdit>
#include <QSlider>
#include <QTest>
#include <array>

namespace {

constexpr const char* kAddress = "127.0.0.250";

class DemoCommandsSim : public DemoTest {
protected:
    void SetUp() override {
        DemoTest::SetUp();
        sim.Start({"--udp", kAddress, "--motion", "still", "--probe-period", "0", "--search-time", "200",
                   "--verbose"});
        ASSERT_EQ(sim.WaitListening(), std::string("udp ") + kAddress + ":4000");
    }
    void TearDown() override {
        DemoTest::TearDown();
        sim.Stop();
    }

    void Type(int id, const char* text) {
        auto* edit = qobject_cast<QLineEdit*>(dlg->GetDlgItem(id));
        ASSERT_NE(edit, nullptr);
        edit->selectAll();
        QTest::keyClicks(edit, text);
    }
    void Choose(QComboBox* combo, int index) {
        combo->setFocus(Qt::TabFocusReason);
        while (combo->currentIndex() < index) {
            QTest::keyClick(combo, Qt::Key_Down);
        }
    }
    bool ShowsPositions(const char* text) {
        return QTest::qWaitFor([&] { return Text(IDC_TEXT_COUNTER) == text; }, 3000);
    }
    std::array<std::uint8_t, 5> Lights() {
        std::array<std::uint8_t, 5> levels{0xEE, 0xEE, 0xEE, 0xEE, 0xEE};
        EXPECT_EQ(Net_Read_Light(levels.data()), 1);
        return levels;
    }
    // The simulator's request log (standard error) once it holds `line`.
    bool Logged(const std::string& line) {
        return QTest::qWaitFor([&] { return sim.Log().find(line) != std::string::npos; }, 3000);
    }

    sarnel_test::CardsimProcess sim;
};

TEST_F(DemoCommandsSim, ControlsChangeTheCardsState) {
    MakeDialogFor(kAddress);
    Click(IDC_BTN_CONNECT);
    ASSERT_TRUE(boxes.empty()) << boxes[0].text.toStdString();
    ASSERT_TRUE(ShowsPositions("X=0.0000,Y=0.0000,Z=0.0000"));

    // Presets load the counters; the resolution list rescales what the poll shows.
    Type(IDC_EDIT_PRESET_X, "12.7");
    Type(IDC_EDIT_PRESET_Y, "-3.9");
    Click(IDC_BTN_PRESET_X);
    Click(IDC_BTN_PRESET_Y);
    EXPECT_TRUE(ShowsPositions("X=12.0000,Y=-3.0000,Z=0.0000")) << Text(IDC_TEXT_COUNTER).toStdString();
    Choose(dlg->m_cbResolution, 2); // 0.001 mm: 2400 and -600 counts
    EXPECT_TRUE(ShowsPositions("X=2.4000,Y=-0.6000,Z=0.0000")) << Text(IDC_TEXT_COUNTER).toStdString();

    // The light slider sets the chosen channel's level.
    Choose(dlg->m_cbChannel, 1);
    dlg->m_sliderLight->setFocus(Qt::TabFocusReason);
    dlg->m_sliderLight->setValue(199); // from code: nothing sent
    EXPECT_EQ(Lights(), (std::array<std::uint8_t, 5>{}));
    QTest::keyClick(dlg->m_sliderLight, Qt::Key_Right);
    EXPECT_EQ(Lights(), (std::array<std::uint8_t, 5>{0, 200, 0, 0, 0}));

    // A reference search runs and finds its mark.
    Click(IDC_BTN_REF_Z);
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return Text(IDC_TEXT_REF_Z) == QStringLiteral("Z轴已经找到参考点"); }, 3000))
        << Text(IDC_TEXT_REF_Z).toStdString();

    // Settings the card cannot report back reach it as its log shows.
    Click(IDC_RADIO_EZ_X_LOW);
    Click(IDC_RADIO_PROBE_NC);
    Click(IDC_RADIO_LED_INACTIVE);
    Type(IDC_EDIT_DEBOUNCE, "40");
    Click(IDC_BTN_DEBOUNCE);
    Click(IDC_BTN_RESET_LATCH);
    for (const char* line : {"set EZ logic: axis 0 logic 0", "set trigger logic: logic 1", "set LED: mode 1",
                             "set trigger time: 40 ms", "reset latch flag"}) {
        EXPECT_TRUE(Logged(line)) << line;
    }

    // The card reset brings the counters and the light back to their power-on state.
    Click(IDC_BTN_RESET_CARD);
    EXPECT_TRUE(ShowsPositions("X=0.0000,Y=0.0000,Z=0.0000")) << Text(IDC_TEXT_COUNTER).toStdString();
    EXPECT_EQ(Lights(), (std::array<std::uint8_t, 5>{}));
    EXPECT_TRUE(boxes.empty()) << boxes[0].text.toStdString();
}

} // namespace
