// The card control commands against the fake card: the datagram of every control, presets, the
// debounce time, the light slider and channel list, the resolution list, card reset and dialog 141.
#include "card_ip_dialog.h"
#include "preset_count.h"
#include "resource.h"
#include "support/demo_card.h"
#include "support/demo_fixture.h"
#include "tests/support/hex.h"
#include "toolkit/dialog/field_exchange.h"
#include "toolkit/dialog/slider_scroll.h"

#include "sarnel.h"

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QSlider>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QTest>
#include <QTimer>
#include <QWheelEvent>
#include <climits>
#include <string>
#include <vector>

namespace {

using sarnel_test::Bytes;
using sarnel_test::HexFromBytes;

// `lead` in hex, then zeros up to `length` bytes.
std::string Datagram(const char* lead, std::size_t length = 32) {
    std::string s = lead;
    std::size_t bytes = (s.size() + 1) / 3;
    for (; bytes < length; ++bytes) {
        s += " 00";
    }
    return s;
}

// A connected main dialog on a fake card of its own. The poll runs meanwhile (codes 01, 07, 13),
// so requests are picked out by their code.
class DemoCommands : public DemoTest {
protected:
    void Connect(const char* address) {
        card = std::make_unique<DemoCard>(address);
        ASSERT_TRUE(card->Listening()) << address;
        card->SetCounts(1, 0, 0);
        MakeDialogFor(address);
        Click(IDC_BTN_CONNECT);
        ASSERT_EQ(dlg->m_bConnected, 1);
        card->ClearLog();
    }

    // Every request with this code that has arrived, once a marker datagram sent after everything
    // before it has arrived too (the loopback keeps one socket's datagrams in order).
    std::vector<std::string> Sent(std::uint8_t code) {
        const int markers = card->Count(0x21);
        Net_Set_Triger_Mode(0x5A); // sent by no control of the dialog
        EXPECT_TRUE(card->WaitForCount(0x21, markers + 1));
        std::vector<std::string> sent;
        for (const Bytes& r : card->Requests()) {
            if (r[0] == code) {
                sent.push_back(HexFromBytes(r));
            }
        }
        return sent;
    }
    std::string LastSent(std::uint8_t code) {
        const auto sent = Sent(code);
        return sent.empty() ? "<none>" : sent.back();
    }

    void Type(int id, const char* text) {
        auto* edit = qobject_cast<QLineEdit*>(dlg->GetDlgItem(id));
        ASSERT_NE(edit, nullptr) << id;
        edit->selectAll();
        QTest::keyClicks(edit, QString::fromUtf8(text));
    }
    QSlider* Slider() const { return dlg->m_sliderLight; }
    void Key(QWidget* w, Qt::Key key) {
        w->setFocus(Qt::TabFocusReason);
        QTest::keyClick(w, key);
    }
    // Chooses an item of a list as the user does: from the keyboard, one step at a time.
    void Choose(QComboBox* combo, int index) {
        combo->setFocus(Qt::TabFocusReason);
        while (combo->currentIndex() < index) {
            QTest::keyClick(combo, Qt::Key_Down);
        }
        while (combo->currentIndex() > index) {
            QTest::keyClick(combo, Qt::Key_Up);
        }
    }
    QPoint HandleCentre() const {
        QStyleOptionSlider opt;
        opt.initFrom(Slider());
        opt.orientation = Qt::Horizontal;
        opt.minimum = Slider()->minimum();
        opt.maximum = Slider()->maximum();
        opt.sliderPosition = opt.sliderValue = Slider()->value();
        opt.subControls = QStyle::SC_All;
        return Slider()
            ->style()
            ->subControlRect(QStyle::CC_Slider, &opt, QStyle::SC_SliderHandle, Slider())
            .center();
    }

    std::unique_ptr<DemoCard> card;
};

struct ControlCase {
    int id;
    const char* datagram; // leading bytes in hex; zeros follow up to `length`
    std::size_t length;
};

TEST_F(DemoCommands, EveryControlSendsItsDatagram) {
    Connect("127.0.0.230");
    Type(IDC_EDIT_PRESET_X, "12.7"); // 12 mm: 2400 counts at 0.005 mm
    Type(IDC_EDIT_PRESET_Y, "-3.9"); // -3 mm: -600
    Type(IDC_EDIT_PRESET_Z, "0.5");  // 0 mm
    Type(IDC_EDIT_DEBOUNCE, "500");
    const ControlCase cases[] = {
        {IDC_BTN_REF_X, "0B 00", 32},
        {IDC_BTN_REF_Y, "0B 01", 32},
        {IDC_BTN_REF_Z, "0B 02", 32},
        {IDC_BTN_REF_ALL, "0B 03", 32},
        {IDC_BTN_RESET_LATCH, "08", 32},
        {IDC_RADIO_EZ_X_HIGH, "06 00 01", 32}, // the defaults go out again when chosen again
        {IDC_RADIO_EZ_X_LOW, "06 00 00", 32},
        {IDC_RADIO_EZ_X_LOW, "06 00 00", 32},
        {IDC_RADIO_EZ_Y_HIGH, "06 01 01", 32},
        {IDC_RADIO_EZ_Y_LOW, "06 01 00", 32},
        {IDC_RADIO_EZ_Z_HIGH, "06 02 01", 32},
        {IDC_RADIO_EZ_Z_LOW, "06 02 00", 32},
        {IDC_RADIO_PROBE_NO, "05 00", 32},
        {IDC_RADIO_PROBE_NC, "05 01", 32},
        {IDC_RADIO_LED_ACTIVE, "0E 00", 32},
        {IDC_RADIO_LED_INACTIVE, "0E 01", 32},
        {IDC_RADIO_LED_INACTIVE, "0E 01", 32},
        {IDC_BTN_PRESET_X, "02 00 00 00 60 09 00 00", 32},
        {IDC_BTN_PRESET_Y, "02 01 00 00 A8 FD FF FF", 32},
        {IDC_BTN_PRESET_Z, "02 02 00 00 00 00 00 00", 32},
        {IDC_BTN_DEBOUNCE, "0C F4 01", 3},
        {IDC_BTN_RESET_CARD, "FF", 32},
    };
    for (const ControlCase& c : cases) {
        const std::uint8_t code = std::uint8_t(std::stoi(std::string(c.datagram, 2), nullptr, 16));
        const auto before = Sent(code).size();
        Click(c.id);
        const auto after = Sent(code);
        ASSERT_EQ(after.size(), before + 1) << c.id;
        EXPECT_EQ(after.back(), Datagram(c.datagram, c.length)) << c.id;
    }
    // The radio buttons show the last choice of each pair.
    for (int id : {IDC_RADIO_EZ_X_LOW, IDC_RADIO_EZ_Y_LOW, IDC_RADIO_EZ_Z_LOW, IDC_RADIO_PROBE_NC,
                   IDC_RADIO_LED_INACTIVE}) {
        EXPECT_TRUE(Checked(id)) << id;
    }
    EXPECT_TRUE(boxes.empty());
}

TEST(PresetCount, TruncatesToWholeMillimetresAndScalesIn32Bits) {
    struct Case {
        double mm;
        int resolution;
        std::int32_t count;
    } const cases[] = {
        {12.7, 50, 2400},
        {12.0, 50, 2400},
        {-3.9, 50, -600},
        {0.5, 50, 0},
        {-0.5, 50, 0},
        {1, 1, 10000},
        {-10000, 5, -20000000},
        {10000, 1, 100000000},
        {7.99, 20, 3500},
        // Beyond the take-in range the product wraps: 300000 * 10000 = 3e9 - 2^32 = -1294967296.
        {300000, 1, -1294967296},
        {300000, 50, -25899345},
        {-300000, 1, 1294967296},
        // No 32-bit whole part: -2^31, whose product is 0 modulo 2^32.
        {3e9, 50, 0},
        {-1e300, 1, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(PresetCount(c.mm, c.resolution), c.count) << c.mm << " at " << c.resolution;
    }
}

TEST_F(DemoCommands, ResolutionListScalesTheNextPresetAndPoll) {
    Connect("127.0.0.231");
    Type(IDC_EDIT_PRESET_X, "1");
    const int resolutions[] = {50, 20, 10, 5, 1};
    const char* counts[] = {"C8 00 00 00", "F4 01 00 00", "E8 03 00 00", "D0 07 00 00", "10 27 00 00"};
    for (int item = 4; item >= 0; --item) {
        Choose(dlg->m_cbResolution, item);
        EXPECT_EQ(dlg->m_nResolution, resolutions[item]);
        Click(IDC_BTN_PRESET_X);
        EXPECT_EQ(LastSent(0x02), Datagram((std::string("02 00 00 00 ") + counts[item]).c_str())) << item;
    }
    // "0.0001": the next poll shows one count as 0.0001 mm.
    Choose(dlg->m_cbResolution, 4);
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return Text(IDC_TEXT_COUNTER) == "X=0.0001,Y=0.0000,Z=0.0000"; }, 2000));
    EXPECT_TRUE(Sent(0x0D).empty());

    // Typed text selects no item: the resolution stays.
    QLineEdit* edit = dlg->m_cbResolution->lineEdit();
    ASSERT_NE(edit, nullptr);
    edit->setFocus(Qt::TabFocusReason);
    edit->selectAll();
    QTest::keyClicks(edit, "0.002");
    QTest::keyClick(edit, Qt::Key_Return);
    dlg->m_cbResolution->clearFocus();
    EXPECT_EQ(dlg->m_nResolution, 1);
    // With no item selected at all, it stays as well.
    dlg->m_cbResolution->setCurrentIndex(-1);
    EXPECT_EQ(dlg->m_nResolution, 1);
}

TEST_F(DemoCommands, BadNumberInAPresetFieldSendsThePreviousValue) {
    Connect("127.0.0.232");
    Type(IDC_EDIT_PRESET_X, "2");
    Click(IDC_BTN_PRESET_X);
    EXPECT_EQ(LastSent(0x02), Datagram("02 00 00 00 90 01 00 00")); // 400
    Type(IDC_EDIT_PRESET_X, "2x");
    Click(IDC_BTN_PRESET_X);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, BadRealMessage());
    EXPECT_EQ(QApplication::focusWidget(), dlg->GetDlgItem(IDC_EDIT_PRESET_X));
    const auto sent = Sent(0x02);
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[1], sent[0]);
    EXPECT_EQ(dlg->m_dPresetX, 2.0);
}

TEST_F(DemoCommands, OutOfRangePresetIsStoredAndSentWrapped) {
    Connect("127.0.0.233");
    dlg->m_cbResolution->setCurrentIndex(4);
    Type(IDC_EDIT_PRESET_Z, "300000");
    Click(IDC_BTN_PRESET_Z);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, RealRangeMessage(-10000, 10000));
    EXPECT_EQ(LastSent(0x02), Datagram("02 02 00 00 00 5E D0 B2")); // 3e9 - 2^32
}

TEST_F(DemoCommands, LightAbove200StopsEveryTakeInAtItsFieldButCommandsStillGoOut) {
    Connect("127.0.0.234");
    Slider()->setValue(229);
    Key(Slider(), Qt::Key_Right);
    ASSERT_EQ(Text(IDC_EDIT_LIGHT), "230");
    Type(IDC_EDIT_DEBOUNCE, "40");
    Type(IDC_EDIT_PRESET_X, "1");
    Click(IDC_BTN_DEBOUNCE);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, IntRangeMessage(0, 200));
    EXPECT_EQ(QApplication::focusWidget(), dlg->GetDlgItem(IDC_EDIT_LIGHT));
    EXPECT_EQ(LastSent(0x0C), Datagram("0C 28 00", 3));
    EXPECT_EQ(dlg->m_nLightValue, 230); // stored before its check failed

    Click(IDC_BTN_PRESET_X);
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[1].text, IntRangeMessage(0, 200));
    EXPECT_EQ(LastSent(0x02), Datagram("02 00 00 00 C8 00 00 00"));
}

TEST_F(DemoCommands, DebounceSendsTheLow16BitsAndTheLibraryClamps) {
    Connect("127.0.0.235");
    struct {
        const char* typed;
        const char* sent;
    } const cases[] = {
        {"0", "0C 00 00"},     {"25", "0C 19 00"},
        {"1000", "0C E8 03"},  {"10000", "0C E8 03"}, // the library's limit
        {"65536", "0C 00 00"},                        // out of range, stored, low 16 bits 0
        {"66036", "0C F4 01"},                        // low 16 bits 500
        {"40000", "0C 00 00"},                        // low 16 bits negative as a signed value: 0
    };
    for (const auto& c : cases) {
        Type(IDC_EDIT_DEBOUNCE, c.typed);
        Click(IDC_BTN_DEBOUNCE);
        EXPECT_EQ(LastSent(0x0C), Datagram(c.sent, 3)) << c.typed;
    }
}

TEST_F(DemoCommands, OneKeyPressSendsTheLevelAndTheEndOfScrollSendsItAgain) {
    Connect("127.0.0.236");
    Choose(dlg->m_cbChannel, 1); // channel 2
    Key(Slider(), Qt::Key_Right);
    EXPECT_EQ(Sent(0x0D), (std::vector<std::string>{Datagram("0D 00 01"), Datagram("0D 00 01")}));
    EXPECT_EQ(Text(IDC_EDIT_LIGHT), "1");
    EXPECT_EQ(dlg->m_nLightValue, 1);
    EXPECT_EQ(dlg->m_byLightLevels[1], 1);

    card->ClearLog();
    Key(Slider(), Qt::Key_End);
    EXPECT_EQ(Sent(0x0D), (std::vector<std::string>{Datagram("0D 00 FF"), Datagram("0D 00 FF")}));
    card->ClearLog();
    Key(Slider(), Qt::Key_End); // at the end already: still one scroll and its end, as Windows does
    EXPECT_EQ(Sent(0x0D).size(), 2u);
    EXPECT_EQ(Text(IDC_EDIT_LIGHT), "255");
}

TEST_F(DemoCommands, SliderKeysGiveTheTrackbarsLevelsAndSends) {
    Connect("127.0.8.1");
    Choose(dlg->m_cbChannel, 4); // channel 5: the level is the datagram's last byte
    EXPECT_EQ(Slider()->pageStep(), 51);
    struct {
        Qt::Key key;
        int from, level;
    } const cases[] = {
        {Qt::Key_Up, 100, 99},     {Qt::Key_Down, 100, 101},     {Qt::Key_Left, 100, 99},
        {Qt::Key_Right, 100, 101}, {Qt::Key_PageUp, 100, 49},    {Qt::Key_PageDown, 100, 151},
        {Qt::Key_PageUp, 40, 0},   {Qt::Key_PageDown, 220, 255}, {Qt::Key_Home, 100, 0},
        {Qt::Key_End, 100, 255},
    };
    for (const auto& c : cases) {
        Slider()->setValue(c.from); // from code: nothing sent
        card->ClearLog();
        Key(Slider(), c.key);
        const std::string datagram =
            Datagram(("0D 00 00 00 00 " + HexFromBytes({std::uint8_t(c.level)})).c_str());
        // The key's scroll and the end of the scroll, each with the new level.
        EXPECT_EQ(Sent(0x0D), (std::vector<std::string>{datagram, datagram})) << c.key << " from " << c.from;
        EXPECT_EQ(Text(IDC_EDIT_LIGHT), QString::number(c.level)) << c.key << " from " << c.from;
        EXPECT_EQ(dlg->m_byLightLevels[4], c.level);
    }
}

TEST_F(DemoCommands, EveryUserScrollSendsAndMovingFromCodeSendsNothing) {
    Connect("127.0.0.237");
    // From code: nothing.
    Slider()->setValue(50);
    EXPECT_TRUE(Sent(0x0D).empty());
    EXPECT_EQ(Text(IDC_EDIT_LIGHT), "0");

    // Dragging the thumb: one send per move, then the end of the scroll with the last level.
    QPoint at = HandleCentre();
    QTest::mousePress(Slider(), Qt::LeftButton, {}, at);
    for (int step = 0; step < 3; ++step) {
        at.rx() += 6;
        QTest::mouseMove(Slider(), at);
    }
    QTest::mouseRelease(Slider(), Qt::LeftButton, {}, at);
    auto sent = Sent(0x0D);
    ASSERT_EQ(sent.size(), 4u);
    EXPECT_EQ(sent[3], sent[2]);
    EXPECT_NE(sent[0], sent[2]);
    const int dragged = Slider()->value();
    EXPECT_GT(dragged, 50);
    EXPECT_EQ(sent[3], Datagram(("0D " + HexFromBytes({std::uint8_t(dragged)})).c_str()));
    EXPECT_EQ(Text(IDC_EDIT_LIGHT), QString::number(dragged));

    // A click on the groove pages once; releasing the button ends the scroll.
    card->ClearLog();
    const QPoint groove(Slider()->width() - 2, Slider()->height() / 2);
    QTest::mousePress(Slider(), Qt::LeftButton, {}, groove);
    QTest::mouseRelease(Slider(), Qt::LeftButton, {}, groove);
    sent = Sent(0x0D);
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0], sent[1]);
    EXPECT_EQ(Slider()->value(), dragged + Slider()->pageStep());

    // A wheel step: the step and its end.
    card->ClearLog();
    const int before = Slider()->value();
    const QPointF centre(Slider()->width() / 2.0, Slider()->height() / 2.0);
    QWheelEvent wheel(centre, Slider()->mapToGlobal(centre), QPoint(), QPoint(0, -120), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(Slider(), &wheel);
    sent = Sent(0x0D);
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0], sent[1]);
    EXPECT_NE(Slider()->value(), before);
    EXPECT_EQ(dlg->m_nLightValue, Slider()->value());
}

TEST_F(DemoCommands, ChannelSwitchShowsEachLevelWithoutSending) {
    Connect("127.0.0.238");
    Choose(dlg->m_cbChannel, 2); // channel 3
    Slider()->setValue(99);
    Key(Slider(), Qt::Key_Right);
    EXPECT_EQ(LastSent(0x0D), Datagram("0D 00 00 64"));
    card->ClearLog();

    Type(IDC_EDIT_PRESET_X, "7"); // typed, not taken in: the write-out replaces it
    Choose(dlg->m_cbChannel, 0);
    EXPECT_EQ(Text(IDC_EDIT_LIGHT), "0");
    EXPECT_EQ(Slider()->value(), 0);
    EXPECT_EQ(Text(IDC_EDIT_PRESET_X), "0");
    Choose(dlg->m_cbChannel, 2);
    EXPECT_EQ(Text(IDC_EDIT_LIGHT), "100");
    EXPECT_EQ(Slider()->value(), 100);
    EXPECT_EQ(dlg->m_nLightValue, 100);
    EXPECT_TRUE(Sent(0x0D).empty());

    // Channel 1 keeps its own level: a scroll there sends channel 3's 100 along.
    Choose(dlg->m_cbChannel, 0);
    Key(Slider(), Qt::Key_Right);
    EXPECT_EQ(LastSent(0x0D), Datagram("0D 01 00 64"));
}

TEST_F(DemoCommands, CardResetWhileNotConnectedShowsTheCommunicationError) {
    MakeDialogFor("127.0.0.239");
    Click(IDC_BTN_RESET_CARD);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, kCommError);
    EXPECT_EQ(boxes[0].caption, AfxGetAppName());
    EXPECT_EQ(boxes[0].type, MB_OK);
    EXPECT_EQ(boxes[0].parent, dlg.get());

    // The other controls that stay enabled change the display and fail silently.
    Click(IDC_RADIO_EZ_Y_LOW);
    Click(IDC_BTN_DEBOUNCE);
    Key(Slider(), Qt::Key_Right);
    EXPECT_TRUE(Checked(IDC_RADIO_EZ_Y_LOW));
    EXPECT_EQ(Text(IDC_EDIT_LIGHT), "1");
    EXPECT_EQ(boxes.size(), 1u);
}

TEST_F(DemoCommands, SetIpButtonOpensDialog141Modally) {
    Connect("127.0.0.240");
    QString seen;
    QTimer::singleShot(0, [&] {
        if (auto* ip = qobject_cast<CCardIpDialog*>(QApplication::activeModalWidget())) {
            seen = ip->windowTitle();
            ip->reject();
        }
    });
    Click(IDC_BTN_SET_IP);
    EXPECT_EQ(seen, QStringLiteral("更改采集卡IP地址"));
    EXPECT_TRUE(dlg->findChildren<CCardIpDialog*>().isEmpty()); // destroyed after its run
    EXPECT_TRUE(Sent(0x20).empty());
}

} // namespace
