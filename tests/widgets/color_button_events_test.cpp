// CColorButton through real events offscreen: hover, focus, enabling, clicks and check-box mode.
#include "support/button_fixture.h"

#include <QApplication>
#include <QLineEdit>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QTest>

namespace {

// Drives a button with pointer, focus and key events in a real window and checks what state it
// ends up in. The button sits between two line edits, and since Qt's tab order follows creation
// order, "before", the button and "after" are also the focus order that the disabling tests rely
// on. The pointer helpers move the real cursor and then let the events arrive, so hover comes
// about through enter and leave events. Tests on repainting read the paint count through
// TakePaints, which also resets it.
class Events : public WindowFixture {
protected:
    void SetUp() override {
        WindowFixture::SetUp();
        before = new QLineEdit(window.get());
        before->setGeometry(10, 10, 80, 22);
        button = new ProbeButton(window.get());
        Prepare(*button, 80, 30);
        button->setText("Out 1");
        button->move(10, 50);
        after = new QLineEdit(window.get());
        after->setGeometry(10, 100, 80, 22);
        ShowAndSettle();
        // Drops the paints caused by showing the window, so a test counts only its own.
        button->paints = 0;
    }
    // Moves the pointer (no button held) to a point of the window.
    void PointerTo(QPoint inWindow) {
        // Only the cursor is moved; the enter, move and leave events follow from that, and Settle
        // gives them time to arrive.
        QCursor::setPos(window->mapToGlobal(inWindow));
        Settle();
    }
    void PointerOverButton() { PointerTo(button->geometry().center()); }
    // This point is outside all three controls: the button covers x 10 to 89 and y 50 to 79.
    void PointerAway() { PointerTo(QPoint(200, 180)); }
    int TakePaints() {
        // Settling first lets pending repaints run, so they are counted here and do not leak into
        // the next count.
        Settle();
        const int n = button->paints;
        button->paints = 0;
        return n;
    }

    QLineEdit* before = nullptr;
    ProbeButton* button = nullptr;
    QLineEdit* after = nullptr;
};

TEST_F(Events, PointerOverFlatButtonMakesItHotOnceAndLeavingEndsIt) {
    PointerOverButton();
    EXPECT_TRUE(button->IsHover());
    // At least one is asked for, as the number of repaints for one change is not fixed. "No
    // repaint" below can be exact.
    EXPECT_GE(TakePaints(), 1);
    // Moving over a hot button causes no repaint.
    PointerTo(button->geometry().center() + QPoint(5, 3));
    PointerTo(button->geometry().center() + QPoint(-5, -3));
    EXPECT_TRUE(button->IsHover());
    EXPECT_EQ(TakePaints(), 0);
    PointerAway();
    EXPECT_FALSE(button->IsHover());
    EXPECT_GE(TakePaints(), 1);
}

TEST_F(Events, NonFlatButtonNeverBecomesHot) {
    button->SetFlat(FALSE);
    PointerOverButton();
    EXPECT_FALSE(button->IsHover());
}

TEST_F(Events, EnteringWithTheLeftButtonHeldDoesNotMakeItHot) {
    // The press goes to the window and not to the button, so the button is entered with the mouse
    // button already down.
    QTest::mousePress(window.get(), Qt::LeftButton, {}, QPoint(200, 180));
    QTest::mouseMove(button, QPoint(20, 10)); // a move with the button held goes to the widget itself
    EXPECT_FALSE(button->IsHover());
    QTest::mouseRelease(window.get(), Qt::LeftButton, {}, QPoint(200, 180));
}

TEST_F(Events, HotButtonStaysHotWhileTheLeftButtonIsHeld) {
    PointerOverButton();
    ASSERT_TRUE(button->IsHover());
    // Here hover came before the press, the reverse of the test above: the held button blocks
    // becoming hot but does not end it.
    QTest::mousePress(button, Qt::LeftButton, {}, QPoint(20, 10));
    QTest::mouseMove(button, QPoint(25, 12));
    EXPECT_TRUE(button->IsHover());
    QTest::mouseRelease(button, Qt::LeftButton, {}, QPoint(25, 12));
}

TEST_F(Events, HoverEndsOnFocusLoss) {
    // The button needs the focus first, or moving it to the line edit would send it no focus loss.
    button->setFocus();
    Settle();
    PointerOverButton();
    ASSERT_TRUE(button->IsHover());
    after->setFocus();
    Settle();
    EXPECT_FALSE(button->IsHover());
}

TEST_F(Events, HoverEndsOnDeactivation) {
    PointerOverButton();
    ASSERT_TRUE(button->IsHover());
    QWidget other;
    // The other window is placed 400 pixels to the right so that it does not cover the pointer.
    // Hover then has to end because of the deactivation, not because the pointer left.
    other.setGeometry(window->geometry().translated(400, 0));
    other.show();
    other.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
    EXPECT_FALSE(button->IsHover());
}

TEST_F(Events, DisablingEndsHoverAndMovesTheFocusToTheNextControl) {
    before->setFocus(); // not on the button: the focus moves all the same
    Settle();
    PointerOverButton();
    ASSERT_TRUE(button->IsHover());
    button->setEnabled(false);
    Settle();
    EXPECT_FALSE(button->IsHover());
    EXPECT_EQ(QApplication::focusWidget(), after);
}

TEST_F(Events, DisablingTheLastControlMovesTheFocusToTheParent) {
    // With both line edits disabled no sibling can take the focus, so it has to fall back to the
    // window.
    before->setEnabled(false);
    after->setEnabled(false);
    button->setFocus();
    Settle();
    button->setEnabled(false);
    Settle();
    EXPECT_EQ(QApplication::focusWidget(), window.get());
}

TEST_F(Events, EnablingMovesNoFocus) {
    button->setEnabled(false);
    // Set after the disabling, because disabling the button moves the focus by itself.
    before->setFocus();
    Settle();
    button->setEnabled(true);
    Settle();
    EXPECT_EQ(QApplication::focusWidget(), before);
}

TEST_F(Events, ClickTakesTheFocusBeforeTheOwnersHandler) {
    before->setFocus();
    Settle();
    bool hadFocusInHandler = false;
    // The focus is read inside the handler; after the click it would be too late to tell which
    // came first.
    QObject::connect(button, &QAbstractButton::clicked, [&] { hadFocusInHandler = button->hasFocus(); });
    button->setFocusPolicy(Qt::NoFocus); // only the click handling gives it the focus
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_TRUE(hadFocusInHandler);
}

TEST_F(Events, DoubleClickGivesTwoClicks) {
    QSignalSpy clicks(button, &QAbstractButton::clicked);
    const QPoint at(20, 10);
    QTest::mouseClick(button, Qt::LeftButton, {}, at);
    // The double-click event has to act as a second press, which the release below completes into
    // the second click.
    QTest::mouseDClick(button, Qt::LeftButton, {}, at);
    QTest::mouseRelease(button, Qt::LeftButton, {}, at);
    EXPECT_EQ(clicks.count(), 2);
}

TEST_F(Events, CheckModeFromTheTemplateTogglesOnEachClick) {
    auto* templ = new QPushButton("Check", window.get());
    templ->setProperty("windowStyle", uint(BS_AUTOCHECKBOX));
    templ->setGeometry(120, 50, 80, 30);
    templ->show();
    // Created without a parent: attaching puts it in the template's place in the window.
    auto* check = new ProbeButton();
    ASSERT_TRUE(check->SubclassWindow(templ));
    Settle();
    ASSERT_TRUE(check->IsCheckMode());
    QTest::mouseClick(check, Qt::LeftButton);
    EXPECT_EQ(check->GetCheckState(), 1);
    QTest::mouseClick(check, Qt::LeftButton);
    EXPECT_EQ(check->GetCheckState(), 0);
    // The space key takes the state from 0 back to 1, so keyboard and mouse toggle alike.
    QTest::keyClick(check, Qt::Key_Space);
    EXPECT_EQ(check->GetCheck(), 1);
}

TEST_F(Events, PaintUsesTheButtonsState) {
    button->setFocus();
    Settle();
    DrawItemRequest request = button->BuildDrawItemRequest();
    EXPECT_EQ(request.rcItem, (GdiRect{0, 0, 80, 30}));
    // Compared whole, so an idle button with the focus may report no other bit.
    EXPECT_EQ(request.itemState, uint32_t(ODS_FOCUS));
    QTest::mousePress(button, Qt::LeftButton);
    EXPECT_EQ(button->BuildDrawItemRequest().itemState, uint32_t(ODS_FOCUS | ODS_SELECTED));
    QTest::mouseRelease(button, Qt::LeftButton);
    button->setEnabled(false);
    // Only the disabled bit is looked at, since disabling also moves the focus and so changes
    // other bits.
    EXPECT_EQ(button->BuildDrawItemRequest().itemState & ODS_DISABLED, uint32_t(ODS_DISABLED));
}

TEST_F(Events, HoverSoundPlaysOnEntryOnly) {
    button->SetSound("/nonexistent/hover.wav");
    PointerOverButton();
    // A second move inside the button adds no entry: the list stays at one hover sound, index 0.
    PointerTo(button->geometry().center() + QPoint(4, 0));
    EXPECT_EQ(button->soundsPlayed, std::vector<int>{0});
}

} // namespace
