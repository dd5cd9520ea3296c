// CColorButton's operations: status codes, repaints, colour resets, check state, attaching and styles.
#include "support/button_fixture.h"

#include <QApplication>
#include <QPushButton>
#include <QTest>

namespace {

// Calls the button's operations directly and checks the returned status, the stored value and
// whether a repaint followed. Colour slots alternate, even ones for backgrounds and odd ones for
// text, and a palette change refills them all. Attaching is tested with ordinary push buttons as
// templates, whose window style decides between check mode and default button. The rest covers the
// check state, the default flag in step with Qt's own, and the length limit of the link.
TEST(Construction, FieldsAsDocumented) {
    // The palette has to be set before the button is built, as the constructor fills the slots
    // from it.
    QApplication::setPalette(FixedPalette());
    ProbeButton button;
    COLORREF c = 0;
    for (uint8_t slot = 0; slot < CColorButton::SLOT_COUNT; ++slot) {
        ASSERT_EQ(button.GetSlotColor(slot, &c), CColorButton::BTN_OK);
        EXPECT_EQ(c, slot % 2 == 0 ? fixed::kFace : fixed::kText) << "slot " << int(slot);
    }
    EXPECT_TRUE(button.IsFlat());
    EXPECT_FALSE(button.IsHover());
    EXPECT_FALSE(button.IsDefault());
    EXPECT_FALSE(button.IsCheckMode());
    EXPECT_EQ(button.GetPressOffset(), QPoint(1, 1));
    EXPECT_EQ(button.GetCheckState(), 0);
    EXPECT_STREQ(button.GetLinkTarget(), "");
    EXPECT_FALSE(button.GetToolTipControl().hasWindow);
}

class Operations : public WindowFixture {
protected:
    void SetUp() override {
        WindowFixture::SetUp();
        button = new ProbeButton(window.get());
        Prepare(*button);
        button->move(10, 10);
        ShowAndSettle();
        button->paints = 0;
    }
    // Paints that happened since the last call.
    int TakePaints() {
        Settle();
        const int n = button->paints;
        button->paints = 0;
        return n;
    }
    ProbeButton* button = nullptr;
};

TEST_F(Operations, BadSlotChangesNothingAndDoesNotRepaint) {
    // 6 is the first number past the six slots and 255 the largest that the type can hold.
    for (uint8_t slot : {uint8_t(6), uint8_t(255)}) {
        EXPECT_EQ(button->SetSlotColor(slot, RGB(1, 2, 3), TRUE), CColorButton::BTN_BAD_SLOT);
        // A value that no slot holds, so an output written in spite of the error would be noticed.
        COLORREF out = 0xDEADBEEF;
        EXPECT_EQ(button->GetSlotColor(slot, &out), CColorButton::BTN_BAD_SLOT);
        EXPECT_EQ(out, 0xDEADBEEFu);
    }
    // TRUE asked for a repaint above, but a rejected slot must not cause one.
    EXPECT_EQ(TakePaints(), 0);
    COLORREF c = 0;
    for (uint8_t slot = 0; slot < CColorButton::SLOT_COUNT; ++slot) {
        button->GetSlotColor(slot, &c);
        EXPECT_NE(c, RGB(1, 2, 3));
    }
}

TEST_F(Operations, GoodSlotStoresAndRepaintsOnlyWhenAsked) {
    EXPECT_EQ(button->SetSlotColor(CColorButton::SLOT_FOCUS_TEXT, RGB(1, 2, 3), FALSE), CColorButton::BTN_OK);
    EXPECT_EQ(TakePaints(), 0);
    COLORREF c = 0;
    EXPECT_EQ(button->GetSlotColor(CColorButton::SLOT_FOCUS_TEXT, &c), CColorButton::BTN_OK);
    EXPECT_EQ(c, RGB(1, 2, 3));
    EXPECT_EQ(button->SetSlotColor(CColorButton::SLOT_NORMAL_BACK, RGB(9, 9, 9), TRUE), CColorButton::BTN_OK);
    EXPECT_GE(TakePaints(), 1);
}

TEST_F(Operations, BadPressStyleKeepsTheOffsetAndDoesNotRepaint) {
    // 2 is the first value past the two known styles. The offset stays (1, 1) and the requested
    // repaint is not made.
    EXPECT_EQ(button->SetPressOffsetStyle(2, TRUE), CColorButton::BTN_BAD_PRESS_STYLE);
    EXPECT_EQ(button->GetPressOffset(), QPoint(1, 1));
    EXPECT_EQ(TakePaints(), 0);
    EXPECT_EQ(button->SetPressOffsetStyle(CColorButton::PRESS_DOWN, FALSE), CColorButton::BTN_OK);
    EXPECT_EQ(button->GetPressOffset(), QPoint(0, 2));
    EXPECT_EQ(TakePaints(), 0);
    EXPECT_EQ(button->SetPressOffsetStyle(CColorButton::PRESS_DIAGONAL, TRUE), CColorButton::BTN_OK);
    EXPECT_EQ(button->GetPressOffset(), QPoint(1, 1));
    EXPECT_GE(TakePaints(), 1);
}

TEST_F(Operations, PaletteChangeResetsAllSixSlots) {
    QPalette changed = FixedPalette();
    changed.setColor(QPalette::Button, QColor(1, 2, 3));
    changed.setColor(QPalette::ButtonText, QColor(4, 5, 6));
    // Setting a palette on the widget sends the change event at once, so the slots can be read
    // without waiting.
    button->setPalette(changed);
    COLORREF c = 0;
    for (uint8_t slot = 0; slot < CColorButton::SLOT_COUNT; ++slot) {
        button->GetSlotColor(slot, &c);
        EXPECT_EQ(c, slot % 2 == 0 ? RGB(1, 2, 3) : RGB(4, 5, 6)) << "slot " << int(slot);
    }
    EXPECT_GE(TakePaints(), 1);
}

TEST(CheckState, OnlyCheckModeStoresIt) {
    ProbeButton button;
    // Outside check mode the call still reports success but stores nothing, so the status does not
    // tell whether the value was taken.
    EXPECT_EQ(button.SetCheckState(1, FALSE), CColorButton::BTN_OK);
    EXPECT_EQ(button.GetCheckState(), 0);
    EXPECT_EQ(button.SetCheck(BST_CHECKED), 0);
    EXPECT_EQ(button.GetCheck(), 0);
    button.m_bCheckMode = TRUE;
    // SetCheckState stores any nonzero value as 1. SetCheck is stricter: checked and indeterminate
    // give 1, while an unknown value such as 5 gives 0.
    EXPECT_EQ(button.SetCheckState(7, FALSE), CColorButton::BTN_OK);
    EXPECT_EQ(button.GetCheckState(), 1);
    button.SetCheck(BST_UNCHECKED);
    EXPECT_EQ(button.GetCheck(), 0);
    button.SetCheck(BST_INDETERMINATE);
    EXPECT_EQ(button.GetCheck(), 1);
    button.SetCheck(5);
    EXPECT_EQ(button.GetCheck(), 0);
}

// Attaching ---------------------------------------------------------------------------------------------

struct AttachCase {
    // The button type is in the low four bits; the test adds the other window style bits itself.
    uint32_t style;
    bool checkMode;
    bool isDefault;
};

class AttachStyle : public ::testing::TestWithParam<AttachCase> {};

// Check mode follows the bit of value 2 in the type and not a list of check box types. BS_3STATE
// is 5, binary 0101, and lacks it, while group box (7), push box (10) and owner-draw (11) have it.
TEST_P(AttachStyle, CheckModeFromBitTwoDefaultFromTypeOne) {
    QWidget dialog;
    auto* templ = new QPushButton("1 OFF", &dialog);
    templ->setProperty("windowStyle", GetParam().style | 0x50010000u); // WS_CHILD | WS_VISIBLE | WS_TABSTOP
    // Attaching makes this stack object a child of the dialog. It is declared later and so
    // destroyed first, which keeps the dialog from deleting it.
    ProbeButton button;
    ASSERT_TRUE(button.SubclassWindow(templ));
    EXPECT_EQ(bool(button.IsCheckMode()), GetParam().checkMode);
    EXPECT_EQ(bool(button.IsDefault()), GetParam().isDefault);
    // Attaching replaces the type with owner-draw and leaves the remaining style bits untouched.
    EXPECT_EQ(button.GetButtonStyle() & BS_TYPEMASK, BS_OWNERDRAW);
    EXPECT_EQ(button.GetButtonStyle() & ~BS_TYPEMASK, 0x50010000u);
}

INSTANTIATE_TEST_SUITE_P(
    Styles, AttachStyle,
    ::testing::Values(AttachCase{BS_PUSHBUTTON, false, false}, AttachCase{BS_DEFPUSHBUTTON, false, true},
                      AttachCase{BS_CHECKBOX, true, false}, AttachCase{BS_AUTOCHECKBOX, true, false},
                      AttachCase{BS_3STATE, false, false}, AttachCase{BS_AUTO3STATE, true, false},
                      AttachCase{BS_GROUPBOX, true, false}, AttachCase{BS_PUSHBOX, true, false},
                      AttachCase{BS_OWNERDRAW, true, false}),
    [](const auto& info) { return "style" + std::to_string(info.param.style); });

TEST(Attach, TakesTheTemplatesPlace) {
    QWidget dialog;
    // Creation order sets the tab order, which is walked at the end of the test.
    auto* before = new QPushButton("before", &dialog);
    auto* templ = new QPushButton("1 OFF", &dialog);
    auto* after = new QPushButton("after", &dialog);
    // The control id is stored as text in the object name, and SubclassDlgItem(1047, ...) finds
    // the template by it.
    templ->setObjectName("1047");
    templ->setAccessibleDescription("1047");
    templ->setGeometry(20, 30, 50, 22);
    // Turns null by itself when the template is deleted, so it can be checked without touching a
    // dead object.
    QPointer<QPushButton> watch(templ);
    CColorButton button;
    ASSERT_TRUE(button.SubclassDlgItem(1047, &dialog));
    EXPECT_EQ(button.parentWidget(), &dialog);
    EXPECT_EQ(button.geometry(), QRect(20, 30, 50, 22));
    EXPECT_EQ(button.text(), "1 OFF");
    EXPECT_EQ(button.objectName(), "1047");
    EXPECT_EQ(button.accessibleDescription(), "1047");
    EXPECT_FALSE(button.IsCheckMode());
    EXPECT_FALSE(button.IsDefault());
    // The name already leads to the button before the template is destroyed, so lookups by id
    // never see the old control.
    EXPECT_EQ(dialog.findChild<QPushButton*>("1047"), &button);
    // Deferred deletions wait for an event loop that this test does not run, so they are sent by
    // hand.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(watch.isNull());
    // Tab order: before, the button, after.
    QWidget* w = before->nextInFocusChain();
    // Stops at whichever comes first. Had the button been put behind "after", w would end there
    // and the check below would fail.
    while (w && w != &button && w != after) {
        w = w->nextInFocusChain();
    }
    EXPECT_EQ(w, &button);
    EXPECT_FALSE(button.SubclassDlgItem(9999, &dialog));
}

TEST(Attach, QtDefaultButtonAttachesAsDefault) {
    QWidget dialog;
    auto* templ = new QPushButton("OK", &dialog);
    // No window style is set here, so Qt's own default flag is the only source for the result.
    templ->setDefault(true);
    CColorButton button;
    ASSERT_TRUE(button.SubclassWindow(templ));
    EXPECT_TRUE(button.IsDefault());
    EXPECT_TRUE(button.isDefault());
    // Both bits are kept by the mask, so the test also rules out that they are reported together.
    EXPECT_EQ(button.GetDlgCode() & (DLGC_DEFPUSHBUTTON | DLGC_UNDEFPUSHBUTTON), DLGC_DEFPUSHBUTTON);
}

TEST(ButtonStyle, TypeOneSetsTypeZeroClearsOthersLeave) {
    CColorButton button;
    button.SetButtonStyle(BS_DEFPUSHBUTTON, FALSE);
    EXPECT_TRUE(button.IsDefault());
    EXPECT_TRUE(button.isDefault());
    // Types other than 0 and 1 leave the default flag alone, and the stored type stays owner-draw
    // whatever is passed.
    button.SetButtonStyle(BS_AUTOCHECKBOX, FALSE);
    EXPECT_TRUE(button.IsDefault());
    EXPECT_EQ(button.GetButtonStyle() & BS_TYPEMASK, BS_OWNERDRAW);
    button.SetButtonStyle(BS_PUSHBUTTON, FALSE);
    EXPECT_FALSE(button.IsDefault());
    EXPECT_FALSE(button.isDefault());
    EXPECT_EQ(button.GetDlgCode() & (DLGC_DEFPUSHBUTTON | DLGC_UNDEFPUSHBUTTON), DLGC_UNDEFPUSHBUTTON);
}

TEST(ButtonStyle, FollowsQtsDefaultButtonChanges) {
    QWidget window;
    auto* button = new CColorButton(&window);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    button->setDefault(true);
    // The flag is compared only after events have run, so the button may take over Qt's change
    // with a delay.
    QApplication::processEvents();
    EXPECT_TRUE(button->IsDefault());
    button->setDefault(false);
    QApplication::processEvents();
    EXPECT_FALSE(button->IsDefault());
}

// The link --------------------------------------------------------------------------------------------------

TEST(Link, KeepsAtMost259Bytes) {
    CColorButton button;
    // Exactly at the limit, nothing is cut. The next link has 263 bytes, loses its last 4 and
    // still returns BTN_OK, so the caller is not told of the cut.
    const std::string exact(259, 'a');
    button.SetLinkTarget(exact.c_str());
    EXPECT_EQ(std::string(button.GetLinkTarget()), exact);
    const std::string longer = std::string(259, 'b') + "cdef";
    EXPECT_EQ(button.SetLinkTarget(longer.c_str()), CColorButton::BTN_OK);
    EXPECT_EQ(std::string(button.GetLinkTarget()), std::string(259, 'b'));
    button.SetLinkTarget("x");
    EXPECT_STREQ(button.GetLinkTarget(), "x"); // the old text is cleared, not overwritten in part
    // A null pointer is accepted and clears the link.
    button.SetLinkTarget(nullptr);
    EXPECT_STREQ(button.GetLinkTarget(), "");
}

} // namespace
