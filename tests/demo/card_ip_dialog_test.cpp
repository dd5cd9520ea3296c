// CCardIpDialog: template, mask self-fill, gateway suggestion, OK / cancel paths, file and datagram.
#include "card_ip_dialog.h"
#include "card_ip_dialog_template.h"
#include "demo_globals.h"
#include "resource.h"
#include "support/demo_card.h"
#include "support/demo_fixture.h"
#include "toolkit/dialog/dialog_items.h"
#include "toolkit/dialog/fonts.h"
#include "toolkit/dialog/ip_address_ctrl.h"
#include "toolkit/dialog/message_box.h"
#include "toolkit/dialog/profile_file.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>
#include <sarnel.h>

#include <array>
#include <chrono>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

namespace {

using Fields = std::array<int, 4>; // -1 = blank part
// The value GetField is expected to give for an empty part, and one that SetFields leaves unset.
constexpr Fields kBlank{-1, -1, -1, -1};
using Bytes = std::vector<std::uint8_t>;

// The card's requests once at least `count` have come in (or all there are after two seconds).
std::vector<Bytes> WaitForRequests(const DemoCard& card, std::size_t count) {
    // Running out of time is no failure here: the caller gets a shorter list and has to check its
    // size.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (card.Requests().size() < count && std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return card.Requests();
}

// A shown, active dialog in a temporary working directory, its message boxes answered and recorded.
class CardIpDialogTest : public ::testing::Test {
protected:
    // The directory changes before the dialog exists, so ipconfig.ini is looked for in the
    // temporary one. The window must be active, because Type and Press send keys to whatever has
    // the focus.
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        oldDir = QDir::currentPath();
        ASSERT_TRUE(QDir::setCurrent(dir.path()));
        dlg = std::make_unique<CCardIpDialog>();
        dlg->show();
        QApplication::setActiveWindow(dlg.get());
        ASSERT_TRUE(QTest::qWaitForWindowActive(dlg.get()));
    }
    // The dialog goes before the link it uses, and the old directory is restored before the member
    // `dir` deletes the temporary one.
    void TearDown() override {
        dlg.reset();
        if (linked) {
            Net_Close();
        }
        QDir::setCurrent(oldDir);
    }

    // Opens the library's link to a fake card on 127.0.0.`host`.
    std::unique_ptr<DemoCard> ConnectCard(int host) {
        const std::string address = "127.0.0." + std::to_string(host);
        // The fake card has to listen before Net_Init sends it the init request, which is
        // therefore the first entry in Requests().
        auto card = std::make_unique<DemoCard>(address);
        EXPECT_TRUE(card->Listening()) << "cannot bind " << address;
        EXPECT_EQ(Net_Init(address.c_str()), 1);
        // Set even if Net_Init failed, so that TearDown closes the link either way.
        linked = true;
        return card;
    }

    // Null when the control is missing or of another class.
    CIpAddressCtrl* Field(int id) const { return qobject_cast<CIpAddressCtrl*>(dlg->GetDlgItem(id)); }
    QPushButton* Button(int id) const { return qobject_cast<QPushButton*>(dlg->GetDlgItem(id)); }
    QWidget* Focused() const { return QApplication::focusWidget(); }
    static Fields FieldsOf(const CIpAddressCtrl* f) {
        return {f->GetField(0), f->GetField(1), f->GetField(2), f->GetField(3)};
    }
    Fields FieldsAt(int id) const { return FieldsOf(Field(id)); }

    // Each key goes to whatever has the focus when it is typed.
    void Type(const char* keys) {
        for (const char* k = keys; *k; ++k) {
            QTest::keyClick(Focused(), *k);
        }
    }
    void Press(Qt::Key key, Qt::KeyboardModifiers mods = {}) { QTest::keyClick(Focused(), key, mods); }
    // The click lands on the edit of one part, which is where a user's click would go.
    void ClickInto(int id, int part = 0) { QTest::mouseClick(Field(id)->FieldEdit(part), Qt::LeftButton); }

    bool SettingsFileExists() const { return QFile::exists(dir.filePath(QStringLiteral("ipconfig.ini"))); }
    QByteArray SettingsFile() const {
        QFile file(dir.filePath(QStringLiteral("ipconfig.ini")));
        // A missing file reads as empty, so comparing it with the expected text fails instead of
        // crashing.
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    QTemporaryDir dir;
    QString oldDir;
    std::unique_ptr<CCardIpDialog> dlg;
    bool linked = false;
    std::vector<MessageBoxRequest> boxes;
    // Declared after `boxes`, so the hook is gone before the vector it writes to. Answering IDOK
    // at once keeps a modal box from blocking the test.
    ScopedMessageBoxHook hook{[this](const MessageBoxRequest& r) {
        boxes.push_back(r);
        return int(IDOK);
    }};
};

TEST_F(CardIpDialogTest, TemplateGivesDialog141WithItsFontAndNoDefaultButton) {
    EXPECT_EQ(dlg->windowTitle(), QStringLiteral("更改采集卡IP地址"));
    const QFont font = DialogFont("System", 10);
    EXPECT_EQ(dlg->font().pointSize(), 10);
    // The template asks for "System", but the family in use is expected to be the application's
    // own.
    EXPECT_EQ(dlg->font().family(), QApplication::font().family());
    const QSize base = DialogBaseUnits(font);
    // The expected sizes are worked out from the font's base units, so they hold whatever the font
    // measures on this machine.
    EXPECT_EQ(dlg->size(), MapDialogRect(base, QRect(0, 0, 170, 84)).size());
    EXPECT_EQ(Field(IDC_CARD_IP_ADDRESS)->geometry(), MapDialogRect(base, QRect(56, 12, 100, 11)));
    EXPECT_EQ(GetDlgItemText(dlg.get(), IDC_CARD_IP_ADDRESS_CAPTION), QStringLiteral("IP  地址 :"));
    EXPECT_EQ(GetDlgItemText(dlg.get(), IDC_CARD_IP_MASK_CAPTION), QStringLiteral("子网掩码 ："));
    EXPECT_EQ(GetDlgItemText(dlg.get(), IDC_CARD_IP_GATEWAY_CAPTION), QStringLiteral("默认网关 ："));
    EXPECT_EQ(Button(IDC_CARD_IP_OK)->text(), QStringLiteral("确定"));
    EXPECT_EQ(Button(IDC_CARD_IP_CANCEL)->text(), QStringLiteral("取消"));
    // A default button would take Enter from the fields, where the kEnterInAField case expects it
    // to close without saving.
    EXPECT_FALSE(Button(IDC_CARD_IP_OK)->isDefault());
    EXPECT_FALSE(Button(IDC_CARD_IP_CANCEL)->isDefault());
    for (const int id : {IDC_CARD_IP_ADDRESS, IDC_CARD_IP_MASK, IDC_CARD_IP_GATEWAY}) {
        EXPECT_EQ(FieldsAt(id), kBlank) << id << " starts blank";
    }
}

TEST_F(CardIpDialogTest, TabCyclesThroughFieldsAndOkButNeverReachesCancel) {
    EXPECT_EQ(Focused(), Field(IDC_CARD_IP_ADDRESS)->FieldEdit(0));
    // The stops after the first field, ending back where the cycle began.
    const std::vector<QWidget*> expected = {Field(IDC_CARD_IP_MASK)->FieldEdit(0),
                                            Field(IDC_CARD_IP_GATEWAY)->FieldEdit(0), Button(IDC_CARD_IP_OK),
                                            Field(IDC_CARD_IP_ADDRESS)->FieldEdit(0)};
    for (QWidget* next : expected) {
        Press(Qt::Key_Tab);
        EXPECT_EQ(Focused(), next);
    }
    // Going backwards from the address must skip Cancel as well.
    Press(Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_EQ(Focused(), Button(IDC_CARD_IP_OK));
    EXPECT_EQ(Button(IDC_CARD_IP_CANCEL)->focusPolicy(), Qt::ClickFocus);
}

TEST_F(CardIpDialogTest, TabbingIntoAnEmptyMaskFillsItAndAPartlyFilledOneStays) {
    Press(Qt::Key_Tab);
    EXPECT_EQ(FieldsAt(IDC_CARD_IP_MASK), (Fields{255, 255, 255, 0}));

    Field(IDC_CARD_IP_MASK)->ClearAddress();
    // setText puts the part in without a key press or a change of focus, so nothing but the return
    // to the field could refill it.
    Field(IDC_CARD_IP_MASK)->FieldEdit(0)->setText(QStringLiteral("3"));
    // Leaving for the gateway and coming back gives the mask a new focus event; one filled part is
    // enough to stop the self-fill.
    Press(Qt::Key_Tab);
    Press(Qt::Key_Backtab, Qt::ShiftModifier);
    ASSERT_EQ(Focused(), Field(IDC_CARD_IP_MASK)->FieldEdit(0));
    EXPECT_EQ(FieldsAt(IDC_CARD_IP_MASK), (Fields{3, -1, -1, -1}));
}

TEST_F(CardIpDialogTest, AMousePressOnAnEmptyMaskFillsItAndAPartlyFilledOneStays) {
    // Pressing on the third part fills all four, not just the one clicked.
    ClickInto(IDC_CARD_IP_MASK, 2);
    EXPECT_EQ(FieldsAt(IDC_CARD_IP_MASK), (Fields{255, 255, 255, 0}));

    // Emptied while it has the focus: only the press (no focus change) can fill it now.
    Field(IDC_CARD_IP_MASK)->ClearAddress();
    ClickInto(IDC_CARD_IP_MASK, 1);
    EXPECT_EQ(FieldsAt(IDC_CARD_IP_MASK), (Fields{255, 255, 255, 0}));

    Field(IDC_CARD_IP_MASK)->ClearAddress();
    // A part holding 0 is filled, not blank, so the mask counts as partly filled and the other
    // parts stay empty.
    Field(IDC_CARD_IP_MASK)->FieldEdit(3)->setText(QStringLiteral("0"));
    ClickInto(IDC_CARD_IP_MASK, 0);
    EXPECT_EQ(FieldsAt(IDC_CARD_IP_MASK), (Fields{-1, -1, -1, 0}));
}

TEST_F(CardIpDialogTest, GatewayFollowsACompleteAddressUntilItIsCompleteItself) {
    Type("192.0.2.5");
    Press(Qt::Key_Tab);
    Press(Qt::Key_Tab);
    ASSERT_EQ(Focused(), Field(IDC_CARD_IP_GATEWAY)->FieldEdit(0));
    // One key is enough: the address is complete and the gateway is not, so the typed part gives
    // way to the first three parts of the address followed by 1.
    Type("1");
    EXPECT_EQ(FieldsAt(IDC_CARD_IP_GATEWAY), (Fields{192, 0, 2, 1})) << "replaced at once";

    // Complete now: the user's own parts stay.
    ClickInto(IDC_CARD_IP_GATEWAY, 3);
    // With the old text selected, the first key replaces it in one edit. The part is never blank
    // in between, so the gateway stays complete and no suggestion steps in.
    Field(IDC_CARD_IP_GATEWAY)->FieldEdit(3)->selectAll();
    Type("254");
    EXPECT_EQ(FieldsAt(IDC_CARD_IP_GATEWAY), (Fields{192, 0, 2, 254}));
    ClickInto(IDC_CARD_IP_GATEWAY, 0);
    Field(IDC_CARD_IP_GATEWAY)->FieldEdit(0)->selectAll();
    Type("10");
    EXPECT_EQ(FieldsAt(IDC_CARD_IP_GATEWAY), (Fields{10, 0, 2, 254}));

    // A part deleted makes it incomplete again, and the suggestion comes back.
    Field(IDC_CARD_IP_GATEWAY)->FieldEdit(0)->selectAll();
    // Emptying one part costs the user the others too: the typed 254 is replaced by 1 along with
    // the 10.
    Press(Qt::Key_Backspace);
    EXPECT_EQ(FieldsAt(IDC_CARD_IP_GATEWAY), (Fields{192, 0, 2, 1}));
}

TEST_F(CardIpDialogTest, GatewayIsLeftAloneWhileTheAddressIsIncomplete) {
    // The fourth part stays blank, so there is no complete address to suggest a gateway from.
    Type("192.0.2");
    ClickInto(IDC_CARD_IP_GATEWAY);
    Type("10.1");
    EXPECT_EQ(FieldsAt(IDC_CARD_IP_GATEWAY), (Fields{10, 1, -1, -1}));
}

// OK with one field incomplete: the box, the dialog stays, nothing written, nothing sent.
struct IncompleteCase {
    const char* name;
    // Last number of the fake card's loopback address. Each case has its own, so no two bind the
    // same one.
    int host;
    Fields address, mask, gateway;
};
// Found by GoogleTest because it shares the struct's namespace; a failing case is then shown by
// name and not as raw bytes.
void PrintTo(const IncompleteCase& c, std::ostream* os) {
    *os << c.name;
}

// Adds the parameter to the fixture, so the TEST_P bodies can use its helpers and its recorded
// boxes.
class CardIpDialogIncomplete : public CardIpDialogTest,
                               public ::testing::WithParamInterface<IncompleteCase> {};

// Clears first, so that parts given as -1 end up blank. setText does not emit textEdited as typing
// does, and GatewayMissingOnePart depends on no suggestion filling its last part beside a complete
// address.
void SetFields(CIpAddressCtrl* f, const Fields& values) {
    f->ClearAddress();
    for (int i = 0; i < 4; ++i) {
        if (values[i] >= 0) {
            f->FieldEdit(i)->setText(QString::number(values[i]));
        }
    }
}

TEST_P(CardIpDialogIncomplete, OkShowsTheIncompleteBoxAndKeepsTheDialog) {
    const IncompleteCase& c = GetParam();
    // The link is open, so a change request sent by mistake would show up in the card's list.
    auto card = ConnectCard(c.host);
    SetFields(Field(IDC_CARD_IP_ADDRESS), c.address);
    SetFields(Field(IDC_CARD_IP_MASK), c.mask);
    SetFields(Field(IDC_CARD_IP_GATEWAY), c.gateway);

    QTest::mouseClick(Button(IDC_CARD_IP_OK), Qt::LeftButton);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, QStringLiteral("IP信息不完整"));
    EXPECT_EQ(boxes[0].caption, QStringLiteral("提示信息"));
    EXPECT_EQ(boxes[0].type, unsigned(MB_OK));
    EXPECT_TRUE(dlg->isVisible());
    EXPECT_EQ(FieldsAt(IDC_CARD_IP_ADDRESS), c.address) << "fields unchanged";
    EXPECT_EQ(FieldsAt(IDC_CARD_IP_MASK), c.mask);
    EXPECT_EQ(FieldsAt(IDC_CARD_IP_GATEWAY), c.gateway);
    EXPECT_FALSE(SettingsFileExists());
    // There is no event for a datagram that is not sent, so a stray one is given 100 ms to arrive
    // before counting.
    QTest::qWait(100);
    EXPECT_EQ(card->Requests().size(), 1u) << "only the init request reached the card";
}

// One part is missing from the gateway, the mask or the address in turn, and once everything is.
// Zeros appear in the complete fields and must not be taken for blanks.
INSTANTIATE_TEST_SUITE_P(
    Fields, CardIpDialogIncomplete,
    ::testing::Values(
        IncompleteCase{"GatewayMissingOnePart", 181, {10, 0, 0, 7}, {255, 255, 255, 0}, {10, 0, 0, -1}},
        IncompleteCase{"MaskMissingOnePart", 182, {10, 0, 0, 7}, {255, -1, 255, 0}, {10, 0, 0, 1}},
        IncompleteCase{"AllBlank", 183, kBlank, kBlank, kBlank},
        IncompleteCase{"AddressMissingFirstPart", 184, {-1, 0, 0, 7}, {255, 255, 255, 0}, {10, 0, 0, 1}}));

TEST_F(CardIpDialogTest, OkCompleteWritesTheThreeKeysSendsTheChangeAndReportsIt) {
    auto card = ConnectCard(180);
    Type("10.0.0.7");
    Press(Qt::Key_Tab); // the mask fills itself
    Press(Qt::Key_Tab);
    Type("1"); // the gateway becomes 10.0.0.1; its last part is then typed over
    ClickInto(IDC_CARD_IP_GATEWAY, 3);
    Field(IDC_CARD_IP_GATEWAY)->FieldEdit(3)->selectAll();
    Type("254");
    QTest::mouseClick(Button(IDC_CARD_IP_OK), Qt::LeftButton);

    // The whole file is compared, which fixes the order of the keys, their spelling and the line
    // ends.
    EXPECT_EQ(SettingsFile(), QByteArray("[IPInfo]\nIP=10.0.0.7\nMark=255.255.255.0\nGateWay=10.0.0.254\n"));
    // The first request is the init from ConnectCard, so the change is the second.
    auto requests = WaitForRequests(*card, 2);
    ASSERT_EQ(requests.size(), 2u);
    // The code 0x20, then address, mask and gateway in the order they are written, with 254 as
    // 0xFE; zeros fill the rest of the 32 bytes.
    const Bytes expected = {0x20, 0x0A, 0x00, 0x00, 0x07, 0xFF, 0xFF, 0xFF, 0x00, 0x0A, 0x00,
                            0x00, 0xFE, 0,    0,    0,    0,    0,    0,    0,    0,    0,
                            0,    0,    0,    0,    0,    0,    0,    0,    0,    0};
    EXPECT_EQ(requests[1], expected);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, QStringLiteral("修改IP 成功！！"));
    // The success box carries the application's name, unlike the incomplete box with its own
    // caption.
    EXPECT_EQ(boxes[0].caption, AfxGetAppName());
    EXPECT_EQ(boxes[0].type, unsigned(MB_OK));
    EXPECT_FALSE(dlg->isVisible());
    EXPECT_EQ(dlg->result(), IDOK);

    // The running program keeps talking to the old address; the file holds the new one for the
    // next start.
    EXPECT_EQ(Net_ResetCard(), 1);
    requests = WaitForRequests(*card, 3);
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[2][0], 0xFF);
    // The longest dotted address has 15 characters, plus the terminating zero.
    char ip[16] = {};
    GetPrivateProfileStringA("IPInfo", "IP", "", ip, sizeof ip, ".\\ipconfig.ini");
    EXPECT_STREQ(ip, "10.0.0.7");
}

TEST_F(CardIpDialogTest, OkReplacesTheKeysOfAnExistingFileAndKeepsItsOtherLines) {
    {
        // The block closes the file, so its text is on disk before the dialog changes it.
        QFile file(dir.filePath(QStringLiteral("ipconfig.ini")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("[IPInfo]\nIP=192.168.0.100\nMark=255.255.0.0\nGateWay=192.168.0.1\n[Other]\nx=1\n");
    }
    SetFields(Field(IDC_CARD_IP_ADDRESS), {172, 16, 5, 9});
    SetFields(Field(IDC_CARD_IP_MASK), {255, 255, 255, 128});
    SetFields(Field(IDC_CARD_IP_GATEWAY), {172, 16, 5, 1});
    QTest::mouseClick(Button(IDC_CARD_IP_OK), Qt::LeftButton);
    // The three values change in place; the section after them must survive untouched and in the
    // same position.
    EXPECT_EQ(
        SettingsFile(),
        QByteArray("[IPInfo]\nIP=172.16.5.9\nMark=255.255.255.128\nGateWay=172.16.5.1\n[Other]\nx=1\n"));
}

TEST_F(CardIpDialogTest, OkWithoutALinkWritesTheFileClosesAndShowsNoBox) {
    // ConnectCard is not called, so Net_Change_IP has no link to send on. The file is written all
    // the same and takes effect at the next start.
    SetFields(Field(IDC_CARD_IP_ADDRESS), {10, 0, 0, 7});
    SetFields(Field(IDC_CARD_IP_MASK), {255, 255, 255, 0});
    SetFields(Field(IDC_CARD_IP_GATEWAY), {10, 0, 0, 1});
    QTest::mouseClick(Button(IDC_CARD_IP_OK), Qt::LeftButton);
    EXPECT_EQ(SettingsFile(), QByteArray("[IPInfo]\nIP=10.0.0.7\nMark=255.255.255.0\nGateWay=10.0.0.1\n"));
    EXPECT_TRUE(boxes.empty()) << "Net_Change_IP returned 0: no message";
    EXPECT_FALSE(dlg->isVisible());
}

// Every way out but OK: closes, writes nothing, sends nothing, shows nothing.
enum class Leave { kCancelButton, kEscape, kEnterInAField, kCloseBox };
struct LeaveCase {
    const char* name;
    int host;
    Leave how;
};
// Shows the way out by name when a case fails.
void PrintTo(const LeaveCase& c, std::ostream* os) {
    *os << c.name;
}

class CardIpDialogLeave : public CardIpDialogTest, public ::testing::WithParamInterface<LeaveCase> {};

TEST_P(CardIpDialogLeave, ClosesWithoutSavingOrSending) {
    auto card = ConnectCard(GetParam().host);
    // All three fields are complete, so nothing but the way of leaving can keep the settings from
    // being saved.
    Type("10.0.0.7");
    SetFields(Field(IDC_CARD_IP_MASK), {255, 255, 255, 0});
    SetFields(Field(IDC_CARD_IP_GATEWAY), {10, 0, 0, 1});
    // Puts the focus in a field, so that Escape and Return go there. Return on a focused OK button
    // would save, as a later test shows.
    ClickInto(IDC_CARD_IP_GATEWAY, 3);
    switch (GetParam().how) {
    case Leave::kCancelButton:
        QTest::mouseClick(Button(IDC_CARD_IP_CANCEL), Qt::LeftButton);
        break;
    case Leave::kEscape:
        Press(Qt::Key_Escape);
        break;
    case Leave::kEnterInAField:
        Press(Qt::Key_Return);
        break;
    case Leave::kCloseBox:
        // Takes the same route through the close event as the window's own close box.
        dlg->close();
        break;
    }
    EXPECT_FALSE(dlg->isVisible());
    EXPECT_FALSE(SettingsFileExists());
    EXPECT_TRUE(boxes.empty());
    QTest::qWait(100);
    EXPECT_EQ(card->Requests().size(), 1u) << "only the init request reached the card";
}

// The hosts run from 185 to 188, clear of the addresses the other tests in this file bind.
INSTANTIATE_TEST_SUITE_P(Ways, CardIpDialogLeave,
                         ::testing::Values(LeaveCase{"CancelButton", 185, Leave::kCancelButton},
                                           LeaveCase{"Escape", 186, Leave::kEscape},
                                           LeaveCase{"EnterInAField", 187, Leave::kEnterInAField},
                                           LeaveCase{"CloseBox", 188, Leave::kCloseBox}));

TEST_F(CardIpDialogTest, EnterOnTheFocusedOkButtonSavesAndSends) {
    auto card = ConnectCard(189);
    SetFields(Field(IDC_CARD_IP_ADDRESS), {10, 0, 0, 7});
    SetFields(Field(IDC_CARD_IP_MASK), {255, 255, 255, 0});
    SetFields(Field(IDC_CARD_IP_GATEWAY), {10, 0, 0, 1});
    // Focus is given as Tab would give it; Return then presses the button, though it is not the
    // default one.
    Button(IDC_CARD_IP_OK)->setFocus(Qt::TabFocusReason);
    Press(Qt::Key_Return);
    EXPECT_TRUE(SettingsFileExists());
    // The click handler may return before the card has the datagram, so the list is polled.
    const auto requests = WaitForRequests(*card, 2);
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[1][0], 0x20);
    EXPECT_FALSE(dlg->isVisible());
}

// Opened over the connected main dialog: the program keeps its address until it is started again.
class CardIpOverMainDialog : public DemoTest {};

TEST_F(CardIpOverMainDialog, TheRunningProgramKeepsItsOldAddressUntilRestart) {
    DemoCard card("127.0.0.191");
    ASSERT_TRUE(card.Listening());
    MakeDialogFor("127.0.0.191");
    Click(IDC_BTN_CONNECT);
    ASSERT_TRUE(boxes.empty()) << "connected";
    {
        // A stack object with a parent: the block must end it before `dlg` is reset below, or the
        // parent would try to delete it.
        CCardIpDialog ipDlg(dlg.get());
        ipDlg.show();
        QApplication::setActiveWindow(&ipDlg);
        ASSERT_TRUE(QTest::qWaitForWindowActive(&ipDlg));
        SetFields(qobject_cast<CIpAddressCtrl*>(ipDlg.GetDlgItem(IDC_CARD_IP_ADDRESS)), {10, 0, 0, 7});
        SetFields(qobject_cast<CIpAddressCtrl*>(ipDlg.GetDlgItem(IDC_CARD_IP_MASK)), {255, 255, 255, 0});
        SetFields(qobject_cast<CIpAddressCtrl*>(ipDlg.GetDlgItem(IDC_CARD_IP_GATEWAY)), {10, 0, 0, 1});
        QTest::mouseClick(qobject_cast<QPushButton*>(ipDlg.GetDlgItem(IDC_CARD_IP_OK)), Qt::LeftButton);
        EXPECT_FALSE(ipDlg.isVisible());
    }
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, QStringLiteral("修改IP 成功！！"));
    // No reply confirms this request, so its arrival has to be waited for.
    EXPECT_TRUE(card.WaitForCount(0x20, 1)) << "the send-only 0x20 reaches the card";
    EXPECT_EQ(g_strCardIp, "127.0.0.191");

    // The poll and a new connect in the same run still go to the old address.
    card.ClearLog();
    // Gives the main dialog's poll time to send at least one request to the old address.
    QTest::qWait(150);
    EXPECT_GT(card.Count(0x01), 0);
    Click(IDC_BTN_DISCONNECT);
    Click(IDC_BTN_CONNECT);
    // Exactly one, from the new connect; the first connect was cleared with the log.
    EXPECT_EQ(card.Count(0xF0), 1);
    // Still the one success box: reconnecting raised no error.
    EXPECT_EQ(boxes.size(), 1u);

    // The next start reads the new one.
    dlg.reset();
    Net_Close();
    // Built in the same working directory, the new dialog reads the ipconfig.ini that OK wrote,
    // which stands in for a restart.
    MakeDialog();
    EXPECT_EQ(g_strCardIp, "10.0.0.7");
    EXPECT_EQ(g_strCardMask, "255.255.255.0");
    EXPECT_EQ(g_strCardGateway, "10.0.0.1");
}

} // namespace
