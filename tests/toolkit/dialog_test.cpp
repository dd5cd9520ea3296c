// CDialog: initial focus, the accept and cancel keys, the close box and the system menu.
#include "toolkit/dialog/dialog.h"
#include "toolkit/dialog/dialog_items.h"
#include "toolkit/dialog/field_exchange.h"
#include "toolkit/dialog/message_box.h"
#include "toolkit/dialog/system_menu.h"

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// Drives a dialog built from small constant templates with synthetic key presses, menu actions and
// a context menu event, then reads back focus, result code, exchanged value and command ids.
// TestDialog ties field 11 to a member and logs exchanges and system commands before handing
// commands to the base class. The fixture creates, shows and activates the dialog before a test
// body runs, because key presses go to the application's focus widget. Its message box hook
// answers at once, so a rejected value is counted and the test does not wait for a click.
const ControlTemplate kControls[] = {
    {10, ControlKind::PushButton, "禁用", 4, 4, 40, 14, CS_DISABLED},
    {11, ControlKind::Edit, "", 4, 20, 40, 13},
    {12, ControlKind::PushButton, "按钮", 4, 36, 40, 14},
    {13, ControlKind::CheckBox, "选", 4, 52, 40, 10},
};
// The style has a minimise box and no maximise box; the system menu test depends on that when it
// expects SC_MINIMIZE enabled and SC_MAXIMIZE disabled.
const DialogTemplate kTemplate{1, "测试", 100, 70, "宋体", 9, DS_SYSMENU | DS_MINIMIZEBOX, kControls};

// The edit comes before the default button, so Return can be pressed in a control that is not the
// button itself.
const ControlTemplate kWithDefault[] = {
    {11, ControlKind::Edit, "", 4, 20, 40, 13},
    {1, ControlKind::DefPushButton, "确定", 4, 36, 40, 14},
};
const DialogTemplate kDefaultTemplate{2, "默认", 100, 70, "宋体", 9, DS_SYSMENU, kWithDefault};

// Field 11 takes an integer in [0, 9]; counts what happened.
class TestDialog : public CDialog {
public:
    explicit TestDialog(const DialogTemplate& tpl = kTemplate) : CDialog(tpl) {}
    // The counter goes up before anything can fail, so rejected take-ins count too. DX_Text has to
    // come before DV_MinMax: the range check looks at the value just taken in, and a failure puts
    // the focus back on that field.
    bool ExchangeFields(bool takeIn) override {
        ++exchanges;
        CDataExchange dx(this, takeIn);
        DX_Text(dx, 11, value);
        DV_MinMax(dx, value, 0, 9);
        return !dx.Failed();
    }
    // The id is logged before the base class acts on it, so commands also holds the ones that
    // close the dialog.
    void OnSysCommand(unsigned id) override {
        commands.push_back(id);
        CDialog::OnSysCommand(id);
    }
    std::int32_t value = 3;
    int exchanges = 0;
    std::vector<unsigned> commands;
};

class Dialog : public ::testing::Test {
protected:
    void SetUp() override {
        dlg.Create();
        dlg.show();
        dlg.activateWindow();
        // Activation is asynchronous. If it does not happen, this fatal assertion keeps the test
        // body from running with no focus widget.
        ASSERT_TRUE(QTest::qWaitForWindowActive(&dlg));
    }
    void Press(Qt::Key key, QWidget* target = nullptr) {
        QTest::keyClick(target ? target : QApplication::focusWidget(), key);
    }
    TestDialog dlg;
    int boxes = 0;
    // The comma expression counts the box and then yields IDOK as the answer.
    ScopedMessageBoxHook hook{[this](const MessageBoxRequest&) { return ++boxes, int(IDOK); }};
};

TEST_F(Dialog, InitialisationWritesOutAndFocusesFirstEnabledTabStop) {
    EXPECT_EQ(GetDlgItemText(&dlg, 11), "3");
    // Control 10 is first in the template but disabled, so the focus passes over it to the edit.
    EXPECT_EQ(QApplication::focusWidget(), dlg.GetDlgItem(11));
}

TEST_F(Dialog, EnterOutsideButtonsTakesInAndCloses) {
    SetDlgItemText(&dlg, 11, QStringLiteral("5"));
    // If button 12 were the default, Return would click it and the dialog would not accept.
    EXPECT_FALSE(qobject_cast<QPushButton*>(dlg.GetDlgItem(12))->isDefault()); // Qt picks no default
    Press(Qt::Key_Return);
    EXPECT_FALSE(dlg.isVisible());
    EXPECT_EQ(dlg.result(), IDOK);
    EXPECT_EQ(dlg.value, 5);
}

TEST_F(Dialog, EnterWithFailingTakeInStaysOpen) {
    // 12 parses as an integer but lies above the limit of 9, so the range check is what fails.
    SetDlgItemText(&dlg, 11, QStringLiteral("12"));
    // The focus starts away from field 11, so finding it there afterwards proves that the failed
    // check moved it.
    dlg.GetDlgItem(13)->setFocus();
    Press(Qt::Key_Enter);
    EXPECT_TRUE(dlg.isVisible());
    EXPECT_EQ(boxes, 1);
    EXPECT_EQ(QApplication::focusWidget(), dlg.GetDlgItem(11));
}

TEST_F(Dialog, EnterOnFocusedButtonClicksItOnly) {
    int clicks = 0;
    QObject::connect(qobject_cast<QPushButton*>(dlg.GetDlgItem(12)), &QPushButton::clicked,
                     [&] { ++clicks; });
    dlg.GetDlgItem(12)->setFocus();
    Press(Qt::Key_Return);
    EXPECT_EQ(clicks, 1);
    EXPECT_TRUE(dlg.isVisible());
}

TEST_F(Dialog, EscapeAndCloseBoxCancelWithoutTakeIn) {
    // Creation has already written the fields out, so the count is compared with this baseline and
    // not with zero.
    const int before = dlg.exchanges;
    // This text would fail a take-in and raise a box, so the zero boxes at the end confirm that
    // cancelling skips the check.
    SetDlgItemText(&dlg, 11, QStringLiteral("bad"));
    Press(Qt::Key_Escape);
    EXPECT_FALSE(dlg.isVisible());
    EXPECT_EQ(dlg.result(), IDCANCEL);
    dlg.show();
    EXPECT_TRUE(dlg.close());
    EXPECT_EQ(dlg.result(), IDCANCEL);
    EXPECT_EQ(dlg.exchanges, before);
    EXPECT_EQ(boxes, 0);
}

TEST(DialogDefault, EnterClicksTheDefaultButton) {
    TestDialog dlg(kDefaultTemplate);
    dlg.Create();
    dlg.show();
    int clicks = 0;
    QObject::connect(qobject_cast<QPushButton*>(dlg.GetDlgItem(1)), &QPushButton::clicked, [&] { ++clicks; });
    // The key is sent straight to the edit, so this test needs no active window.
    QTest::keyClick(dlg.GetDlgItem(11), Qt::Key_Return);
    EXPECT_EQ(clicks, 1);
}

TEST_F(Dialog, SystemMenuHasWindowEntriesAndAppendedOnes) {
    CSystemMenu* menu = dlg.GetSystemMenu();
    ASSERT_NE(menu, nullptr);
    menu->AppendSeparator();
    menu->AppendItem(16, QStringLiteral("关于(&A)..."));
    const QList<QAction*> actions = menu->Menu()->actions();
    ASSERT_GE(actions.size(), 3);
    EXPECT_TRUE(actions[actions.size() - 2]->isSeparator());
    EXPECT_EQ(actions.last()->text(), "关于(&A)...");
    menu->Popup(dlg.mapToGlobal(QPoint(1, 1)));
    // The states are read with the menu open and the window in its normal state, which is why
    // restoring is disabled.
    EXPECT_TRUE(menu->FindItem(SC_MINIMIZE)->isEnabled());
    EXPECT_FALSE(menu->FindItem(SC_MAXIMIZE)->isEnabled());
    EXPECT_FALSE(menu->FindItem(SC_SIZE)->isEnabled());
    EXPECT_FALSE(menu->FindItem(SC_RESTORE)->isEnabled());
    // The action list was copied before the menu opened, so this also relies on Popup keeping the
    // same actions.
    actions.last()->trigger();
    ASSERT_EQ(dlg.commands.size(), 1u);
    EXPECT_EQ(dlg.commands[0], 16u);
    menu->FindItem(SC_CLOSE)->trigger();
    EXPECT_FALSE(dlg.isVisible());
}

TEST_F(Dialog, ContextMenuAndAltSpaceOpenTheSystemMenu) {
    QMenu* menu = dlg.GetSystemMenu()->Menu();
    QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(2, 2), dlg.mapToGlobal(QPoint(2, 2)));
    QApplication::sendEvent(dlg.GetDlgItem(13), &event); // propagates from a child without its own menu
    EXPECT_TRUE(menu->isVisible());
    // Hiding the menu first means that the next visibility check can pass only if Alt+Space opened
    // it again.
    menu->hide();
    QTest::keyClick(&dlg, Qt::Key_Space, Qt::AltModifier);
    EXPECT_TRUE(menu->isVisible());
    menu->hide();
}

} // namespace
