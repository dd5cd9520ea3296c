// CIpAddressCtrl: typing, moving between parts, Tab behaviour, notifications and the focus/mouse hooks.
#include "toolkit/dialog/ip_address_ctrl.h"

#include <QApplication>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>
#include <QWidget>
#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <ostream>

namespace {

// Counts the two hooks a subclass can take.
class CountingIpCtrl : public CIpAddressCtrl {
public:
    using CIpAddressCtrl::CIpAddressCtrl;
    int focusEntries = 0;
    int mousePresses = 0;
    // -1 means that the hook has not run yet, since a real count lies between 0 and 4.
    int filledAtMousePress = -1;

protected:
    // Both overrides count without calling the base versions.
    void OnSetFocus() override { ++focusEntries; }
    void OnMouseActivate() override {
        ++mousePresses;
        std::array<uint8_t, 4> fields{};
        // Reading the address inside the hook shows that the control can be queried at that
        // moment; the count of filled parts is kept for the test.
        filledAtMousePress = GetAddress(fields);
    }
};

// A window with an edit before and after the field, shown and active so that focus events flow.
class IpCtrlFixture : public ::testing::Test {
protected:
    void SetUp() override {
        window = std::make_unique<QWidget>();
        // Made first and then moved in the tab order, as dialog templates do: setTabOrder moves the
        // field without its parts, which stay at the front of the focus chain.
        ctrl = new CountingIpCtrl(window.get());
        before = new QLineEdit(window.get());
        after = new QLineEdit(window.get());
        QWidget::setTabOrder(before, ctrl);
        QWidget::setTabOrder(ctrl, after);
        before->setGeometry(0, 0, 100, 20);
        ctrl->setGeometry(0, 30, 160, 22);
        after->setGeometry(0, 60, 100, 20);
        window->resize(200, 100);
        window->show();
        QApplication::setActiveWindow(window.get());
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
        // Tests begin with the focus outside the address field, so entering it is a separate step.
        before->setFocus();
    }

    // Uses a real Tab press from the edit in front, so the field is entered through the focus
    // chain as a user would do it, not by a direct setFocus().
    void TabInto() {
        before->setFocus();
        QTest::keyClick(before, Qt::Key_Tab);
    }

    QWidget* Focused() const { return QApplication::focusWidget(); }
    // Gives a null pointer for an index outside 0 to 3.
    QLineEdit* Part(int i) const { return ctrl->FieldEdit(i); }
    // Each key goes to the widget that has the focus when it is typed, as a keyboard's would.
    void Type(const char* keys) {
        for (const char* k = keys; *k; ++k) {
            QTest::keyClick(Focused(), *k);
        }
    }

    // Gathers the parts into one array so that a single comparison covers blanks, as -1, and
    // values together.
    std::array<int, 4> Fields() const {
        return {ctrl->GetField(0), ctrl->GetField(1), ctrl->GetField(2), ctrl->GetField(3)};
    }

    // Owns the three child widgets below through Qt's parent relation; the raw pointers are for
    // access and must not be deleted.
    std::unique_ptr<QWidget> window;
    QLineEdit* before = nullptr;
    CountingIpCtrl* ctrl = nullptr;
    QLineEdit* after = nullptr;
};

struct TypingCase {
    const char* keys;
    std::array<int, 4> fields; // -1 = blank
    int filled;
};

// GoogleTest finds this overload by argument type and prints the keys in test names and failures;
// without it the struct would appear as raw bytes.
void PrintTo(const TypingCase& c, std::ostream* os) {
    *os << '"' << c.keys << '"';
}

// A separate class keeps the parameter away from the plain IpCtrlFixture tests, which have no
// value to supply.
class IpCtrlTyping : public IpCtrlFixture, public ::testing::WithParamInterface<TypingCase> {};

TEST_P(IpCtrlTyping, TypedKeysFillThePartsAsExpected) {
    TabInto();
    Type(GetParam().keys);
    EXPECT_EQ(Fields(), GetParam().fields);
    std::array<uint8_t, 4> bytes{};
    EXPECT_EQ(ctrl->GetAddress(bytes), GetParam().filled);
    for (int i = 0; i < 4; ++i) {
        // A blank part is written as byte 0, just like a typed zero, so the returned count is
        // needed to tell them apart. For "10.7" the bytes are 10, 7, 0, 0 and the count is 2.
        EXPECT_EQ(bytes[i], GetParam().fields[i] < 0 ? 0 : GetParam().fields[i]) << "part " << i;
    }
}

// A dot after a third digit must not skip a part: in "300.4" the 300 becomes 255 and the 4 lands
// in part 1, not part 2. "007.1" follows the same path, and its leading zeros vanish from the
// value.
INSTANTIATE_TEST_SUITE_P(Keys, IpCtrlTyping,
                         ::testing::Values(
                             // '.' ends a part, three digits end it as well
                             TypingCase{"192.0.2.5", {192, 0, 2, 5}, 4},
                             TypingCase{"1921680", {192, 168, 0, -1}, 3},
                             TypingCase{"10.7", {10, 7, -1, -1}, 2},
                             // above 255 clamps at once; '.' in a blank part does nothing
                             TypingCase{"999", {255, -1, -1, -1}, 1},
                             TypingCase{"300.4", {255, 4, -1, -1}, 2}, TypingCase{"..", {-1, -1, -1, -1}, 0},
                             // letters are refused; a fourth digit starts the next part
                             TypingCase{"1a2", {12, -1, -1, -1}, 1}, TypingCase{"1234", {123, 4, -1, -1}, 2},
                             TypingCase{"007.1", {7, 1, -1, -1}, 2},
                             // the last part keeps three digits and ignores more
                             TypingCase{"1.2.3.1234", {1, 2, 3, 123}, 4}));

TEST_F(IpCtrlFixture, TabEntersPartZeroAndLeavesTheWholeFieldBothWays) {
    TabInto();
    EXPECT_EQ(Focused(), Part(0));
    // Stops in a middle part, so the next Tab has to pass over part 3 to reach the edit behind the
    // field.
    Type("1.2.");
    EXPECT_EQ(Focused(), Part(2));
    QTest::keyClick(Focused(), Qt::Key_Tab);
    EXPECT_EQ(Focused(), after);

    // Starting from part 2 leaves two parts in front of it, so stepping back by one widget would
    // still end up inside the field.
    ctrl->SetFieldFocus(2);
    EXPECT_EQ(Focused(), Part(2));
    QTest::keyClick(Focused(), Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_EQ(Focused(), before) << "Backtab must leave the field, not land on part 0";
}

TEST_F(IpCtrlFixture, ArrowsAndBackspaceMoveBetweenPartsAtTheEdges) {
    TabInto();
    // Leaves the caret behind the 4 in part 1. Two Left presses bring it from position 2 to 0, and
    // the third crosses into part 0.
    Type("12.34");
    ASSERT_EQ(Focused(), Part(1));
    QTest::keyClick(Focused(), Qt::Key_Left);
    QTest::keyClick(Focused(), Qt::Key_Left);
    EXPECT_EQ(Focused(), Part(1)) << "inside a part the caret moves normally";
    QTest::keyClick(Focused(), Qt::Key_Left);
    EXPECT_EQ(Focused(), Part(0));
    // Coming from the right, the caret lands behind the last digit, so further Left presses
    // continue through the number.
    EXPECT_EQ(Part(0)->cursorPosition(), 2);
    QTest::keyClick(Focused(), Qt::Key_Right);
    EXPECT_EQ(Focused(), Part(1));
    // Coming from the left, it lands in front of the first digit.
    EXPECT_EQ(Part(1)->cursorPosition(), 0);
    QTest::keyClick(Focused(), Qt::Key_Backspace);
    EXPECT_EQ(Focused(), Part(0));
    EXPECT_EQ(Fields(), (std::array<int, 4>{12, 34, -1, -1}))
        << "Backspace at a part's start deletes nothing";
    // The caret is now behind "12", so this press deletes the 2 and leaves 1.
    QTest::keyClick(Focused(), Qt::Key_Backspace);
    EXPECT_EQ(ctrl->GetField(0), 1);
}

TEST_F(IpCtrlFixture, UserEditsAndMovesReportFieldChangedButCodeDoesNot) {
    QSignalSpy fieldSpy(ctrl, &CIpAddressCtrl::fieldChanged);
    QSignalSpy changeSpy(ctrl, &CIpAddressCtrl::changed);
    TabInto();
    Type("5");
    ASSERT_EQ(fieldSpy.count(), 1);
    // The signal carries the part's index and its value, with -1 for a blank part.
    EXPECT_EQ(fieldSpy.at(0), (QVariantList{0, 5}));
    EXPECT_EQ(changeSpy.count(), 1);

    Type(".");
    ASSERT_EQ(fieldSpy.count(), 2) << "moving to the next part reports the part left";
    EXPECT_EQ(fieldSpy.at(1), (QVariantList{0, 5}));

    QTest::keyClick(Focused(), Qt::Key_Backspace); // from blank part 1 back to part 0
    ASSERT_EQ(fieldSpy.count(), 3);
    // Part 1 is reported as the part left even though nothing was ever typed into it.
    EXPECT_EQ(fieldSpy.at(2), (QVariantList{1, -1}));
    QTest::keyClick(Focused(), Qt::Key_Backspace); // deletes the 5
    ASSERT_EQ(fieldSpy.count(), 4);
    EXPECT_EQ(fieldSpy.at(3), (QVariantList{0, -1}));

    QTest::mouseClick(Part(3), Qt::LeftButton);
    ASSERT_EQ(fieldSpy.count(), 5) << "a click into another part is a move as well";
    // Part 0 is the one left by the click; it has been blank since its 5 was deleted.
    EXPECT_EQ(fieldSpy.at(4), (QVariantList{0, -1}));

    // Both spies start again from zero, so the counts below come from the calls in code alone.
    fieldSpy.clear();
    changeSpy.clear();
    ctrl->SetAddress(10, 0, 0, 1);
    ctrl->SetFieldFocus(1);
    ctrl->ClearAddress();
    EXPECT_EQ(fieldSpy.count(), 0);
    // Replacing four parts still counts as one change, and moving the focus from code adds none.
    EXPECT_EQ(changeSpy.count(), 2) << "SetAddress and ClearAddress report once each";
}

TEST_F(IpCtrlFixture, FocusHookRunsWhenTheFocusComesInNotWhenItMovesInside) {
    TabInto();
    EXPECT_EQ(ctrl->focusEntries, 1);
    Type("1.2.3");
    // The focus goes from part 3 to part 0, which stays within the field and must not count as an
    // entry.
    QTest::mouseClick(Part(0), Qt::LeftButton);
    EXPECT_EQ(ctrl->focusEntries, 1);
    QTest::keyClick(Focused(), Qt::Key_Tab);
    ASSERT_EQ(Focused(), after);
    QTest::keyClick(after, Qt::Key_Backtab, Qt::ShiftModifier);
    // Entering backwards also lands on part 0, not on the part nearest to the edit behind.
    EXPECT_EQ(Focused(), Part(0));
    EXPECT_EQ(ctrl->focusEntries, 2);
    QTest::mouseClick(after, Qt::LeftButton);
    QTest::mouseClick(Part(2), Qt::LeftButton);
    EXPECT_EQ(Focused(), Part(2));
    EXPECT_EQ(ctrl->focusEntries, 3) << "a click from outside brings the focus in too";
}

TEST_F(IpCtrlFixture, MouseHookRunsAfterThePressWasHandledOnPartsAndFrame) {
    // All four parts are filled so that the count seen by the hook is a recognisable 4.
    ctrl->SetAddress(1, 2, 3, 4);
    QTest::mouseClick(Part(1), Qt::LeftButton);
    EXPECT_EQ(ctrl->mousePresses, 1);
    EXPECT_EQ(ctrl->filledAtMousePress, 4);
    EXPECT_EQ(Focused(), Part(1)) << "the press has already given the part the focus";
    // Between two parts: a dot, which belongs to the frame.
    const QPoint dot = Part(1)->geometry().topRight() + QPoint(2, Part(1)->height() / 2);
    // The point lies just right of part 1 in the control's own coordinates, so the press goes to
    // the frame and not to a part's edit.
    QTest::mouseClick(ctrl, Qt::LeftButton, {}, dot);
    EXPECT_EQ(ctrl->mousePresses, 2);
}

TEST_F(IpCtrlFixture, SetFieldFocusOutOfRangeChoosesTheFirstBlankPart) {
    ctrl->SetAddress(1, 2, 3, 4);
    ctrl->FieldEdit(2)->clear();
    // 7 is no valid part, so the search for a blank one finds part 2, which was just cleared.
    ctrl->SetFieldFocus(7);
    EXPECT_EQ(Focused(), Part(2));
    ctrl->SetAddress(1, 2, 3, 4);
    // With no blank part left, the choice falls back to part 0.
    ctrl->SetFieldFocus(-1);
    EXPECT_EQ(Focused(), Part(0));
    // The part's text is selected as well, so typing would replace it.
    EXPECT_EQ(Part(0)->selectedText(), QStringLiteral("1"));
}

TEST(IpCtrl, SetAndClearFromCode) {
    CIpAddressCtrl ctrl;
    EXPECT_TRUE(ctrl.IsBlank());
    // The bytes start at 9 to prove that reading a blank control overwrites them with zeros.
    uint8_t b[4] = {9, 9, 9, 9};
    EXPECT_EQ(ctrl.GetAddress(b[0], b[1], b[2], b[3]), 0);
    EXPECT_EQ((std::array<uint8_t, 4>{b[0], b[1], b[2], b[3]}), (std::array<uint8_t, 4>{0, 0, 0, 0}));
    ctrl.SetAddress(255, 255, 255, 0);
    // The last part holds 0, which counts as filled, so the result is 4 and not 3.
    EXPECT_EQ(ctrl.GetAddress(b[0], b[1], b[2], b[3]), 4);
    EXPECT_EQ((std::array<uint8_t, 4>{b[0], b[1], b[2], b[3]}), (std::array<uint8_t, 4>{255, 255, 255, 0}));
    EXPECT_EQ(ctrl.FieldEdit(3)->text(), QStringLiteral("0"));
    EXPECT_FALSE(ctrl.IsBlank());
    ctrl.ClearAddress();
    EXPECT_TRUE(ctrl.IsBlank());
    // Index 4 is one past the last part; it reads as blank, and the edit lookup gives null.
    EXPECT_EQ(ctrl.GetField(4), -1);
    EXPECT_EQ(ctrl.FieldEdit(4), nullptr);
}

} // namespace
