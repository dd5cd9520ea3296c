// Dialog template builder: units, geometry, IDs, tab order, radio groups and styles.
#include "toolkit/dialog/dialog_items.h"
#include "toolkit/dialog/dialog_template.h"
#include "toolkit/dialog/fonts.h"

#include <QAccessible>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QFontInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// Checks how dialog tables written in dialog units become Qt widgets. The first tests fix the unit
// arithmetic and the fonts on their own; the rest share a fixture that builds one sample table
// anew for every test and looks its controls up by ID. Expected pixels follow from base units of 6
// by 12: x is multiplied by 6/4 and y by 12/8, so both grow by 1.5.
TEST(DialogUnits, MapEachEdgeOnItsOwnWithRounding) {
    const QSize base(6, 12);
    // Sizes are scaled by themselves, not as a difference of edges: the mapped edges 11 and 30
    // would give a height of 19, not 20.
    EXPECT_EQ(MapDialogRect(base, QRect(7, 7, 50, 13)), QRect(11, 11, 75, 20)); // 10.5 -> 11, 19.5 -> 20
    EXPECT_EQ(MapDialogRect(base, QRect(0, 0, 377, 378)), QRect(0, 0, 566, 567));
    // Here x scales by 7/4 and y by 15/8: 1.75 and 1.875 both round to 2.
    EXPECT_EQ(MapDialogRect(QSize(7, 15), QRect(1, 1, 4, 8)), QRect(2, 2, 7, 15));
}

TEST(DialogFont, SongTiSubstitutedByUMing) {
    const QFont font = DialogFont("宋体", 9);
    // QFontInfo tells which font was really matched, so this needs the substitute installed on the
    // machine.
    EXPECT_EQ(QFontInfo(font).family(), "AR PL UMing CN");
    // The pixel sizes expected from the sample dialog below rest on these base units.
    EXPECT_EQ(DialogBaseUnits(font), QSize(6, 12));
}

TEST(DialogFont, SystemIsTheApplicationFont) {
    const QFont font = DialogFont("System", 10);
    EXPECT_EQ(font.family(), QApplication::font().family());
    EXPECT_EQ(font.pointSize(), 10);
}

// The row order is part of the test: tab order follows it, and CS_GROUP on 11 and 13 splits four
// radio buttons into two pairs. Numbers are x, y, width and height in dialog units; the text of a
// drop-down holds its items, parted by newlines.
const ControlTemplate kControls[] = {
    {10, ControlKind::PushButton, "第一", 4, 4, 40, 14, CS_DISABLED},
    {IDC_STATIC, ControlKind::GroupBox, "组", 2, 20, 100, 40},
    {11, ControlKind::RadioButton, "甲", 6, 30, 30, 10, CS_GROUP},
    {12, ControlKind::RadioButton, "乙", 6, 42, 30, 10},
    {13, ControlKind::RadioButton, "丙", 50, 30, 30, 10, CS_GROUP},
    {14, ControlKind::RadioButton, "丁", 50, 42, 30, 10},
    {15, ControlKind::Edit, "", 4, 64, 40, 13},
    {16, ControlKind::Edit, "", 50, 64, 40, 13, CS_READONLY},
    {17, ControlKind::DropDownList, "3\n1\n2", 4, 80, 40, 60, CS_SORT},
    {18, ControlKind::DropDownCombo, "0.005\n0.002", 50, 80, 40, 60},
    {19, ControlKind::Slider, "", 4, 100, 80, 12},
    {IDC_STATIC, ControlKind::Label, "说明", 4, 116, 40, 9},
    {20, ControlKind::CheckBox, "IN 1", 50, 116, 30, 9},
    {21, ControlKind::PushButton, "跳过", 4, 128, 40, 14, CS_NOTABSTOP},
    {22, ControlKind::Custom, "自定", 50, 128, 40, 14, 0, 0x1},
    {23, ControlKind::DefPushButton, "确定", 90, 128, 40, 14},
};
const DialogTemplate kTemplate{
    1, "标题", 140, 150, "宋体", 9, DS_SYSMENU | DS_MINIMIZEBOX | DS_APPWINDOW, kControls};

class Built : public ::testing::Test {
protected:
    void SetUp() override {
        // Supplies the widget for the Custom row and notes which row asked for it.
        BuildDialog(&dialog, kTemplate, [this](const ControlTemplate& row) {
            factoryRow = row.id;
            return &custom;
        });
    }
    QDialog dialog;
    // Declared after the dialog so that it is destroyed first and leaves its parent; otherwise the
    // dialog would delete a child that is not on the heap.
    QPushButton custom; // a member-like widget supplied for the Custom row
    int factoryRow = 0;
};

TEST_F(Built, WindowFromTemplate) {
    EXPECT_EQ(dialog.windowTitle(), "标题");
    // 140 * 1.5 = 210 and 150 * 1.5 = 225.
    EXPECT_EQ(dialog.size(), QSize(210, 225));
    // Equal limits mean that the window cannot be resized.
    EXPECT_EQ(dialog.minimumSize(), dialog.maximumSize());
    EXPECT_TRUE(dialog.windowFlags() & Qt::WindowMinimizeButtonHint);
    EXPECT_TRUE(dialog.windowFlags() & Qt::WindowSystemMenuHint);
    EXPECT_FALSE(dialog.windowFlags() & Qt::WindowMaximizeButtonHint);
    // Compared under the mask, because Qt::Dialog contains the Window bit as well and would pass a
    // plain bit test.
    EXPECT_EQ((dialog.windowFlags() & Qt::WindowType_Mask), Qt::Window);
}

TEST_F(Built, ControlsCarryIdsKindsAndGeometry) {
    auto* first = qobject_cast<QPushButton*>(GetDlgItem(&dialog, 10));
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->text(), "第一");
    // From 4, 4, 40, 14: 4 * 1.5 = 6, 40 * 1.5 = 60, 14 * 1.5 = 21.
    EXPECT_EQ(first->geometry(), QRect(6, 6, 60, 21));
    EXPECT_FALSE(first->isEnabled());
    EXPECT_EQ(first->accessibleDescription(), "10");
    EXPECT_TRUE(first->accessibleName().isEmpty()); // Qt's default: the text, as it changes
    first->setText(QStringLiteral("改了"));
    EXPECT_EQ(QAccessible::queryAccessibleInterface(first)->text(QAccessible::Name), "改了");

    EXPECT_TRUE(qobject_cast<QLineEdit*>(GetDlgItem(&dialog, 16))->isReadOnly());
    EXPECT_FALSE(qobject_cast<QLineEdit*>(GetDlgItem(&dialog, 15))->isReadOnly());
    auto* list = qobject_cast<QComboBox*>(GetDlgItem(&dialog, 17));
    ASSERT_NE(list, nullptr);
    EXPECT_FALSE(list->isEditable());
    // CS_SORT has put the items "3", "1", "2" in order, and none is selected at the start.
    EXPECT_EQ(list->itemText(0), "1");
    EXPECT_EQ(list->itemText(2), "3");
    EXPECT_EQ(list->currentIndex(), -1);
    auto* combo = qobject_cast<QComboBox*>(GetDlgItem(&dialog, 18));
    ASSERT_NE(combo, nullptr);
    EXPECT_TRUE(combo->isEditable());
    // Without CS_SORT the table's order stays; sorting would have moved "0.002" to index 0.
    EXPECT_EQ(combo->itemText(1), "0.002");
    // The row's 60 units make 90 pixels, and the closed box must be lower than that.
    EXPECT_LT(combo->height(), MapDialogRect(QSize(6, 12), QRect(0, 0, 40, 60)).height());
    auto* slider = qobject_cast<QSlider*>(GetDlgItem(&dialog, 19));
    ASSERT_NE(slider, nullptr);
    EXPECT_EQ(slider->orientation(), Qt::Horizontal);
    EXPECT_EQ(slider->tickPosition(), QSlider::NoTicks);
    EXPECT_NE(qobject_cast<QCheckBox*>(GetDlgItem(&dialog, 20)), nullptr);
    EXPECT_TRUE(qobject_cast<QPushButton*>(GetDlgItem(&dialog, 23))->isDefault());
}

TEST_F(Built, CustomRowUsesSuppliedWidget) {
    EXPECT_EQ(factoryRow, 22);
    EXPECT_EQ(GetDlgItem(&dialog, 22), &custom);
    EXPECT_EQ(custom.parentWidget(), &dialog);
    EXPECT_EQ(custom.text(), "自定");
    EXPECT_EQ(custom.property("windowStyle").toUInt(), 0x1u);
    // Row 10 gives no value in the last column, so the property is absent rather than 0.
    EXPECT_FALSE(GetDlgItem(&dialog, 10)->property("windowStyle").isValid());
    EXPECT_EQ(custom.geometry(), QRect(75, 192, 60, 21));
}

TEST_F(Built, GroupBoxesStayBehind) {
    const QObjectList& kids = dialog.children();
    QWidget* box = nullptr;
    for (QObject* o : kids) {
        if (auto* g = qobject_cast<QGroupBox*>(o)) {
            box = g;
        }
    }
    // The table lists the group box after button 10, so it comes first among the widgets only if
    // the builder lowers it.
    ASSERT_NE(box, nullptr);
    // lowest in stacking order: the first widget child
    for (QObject* o : kids) {
        // Children that are not widgets, such as button groups, have no place in the stacking
        // order and are passed over.
        if (o->isWidgetType()) {
            EXPECT_EQ(o, box);
            break;
        }
    }
}

TEST_F(Built, RadioPairsAreIndependent) {
    auto radio = [this](int id) { return qobject_cast<QRadioButton*>(GetDlgItem(&dialog, id)); };
    radio(11)->setChecked(true);
    radio(14)->setChecked(true);
    // Qt makes radio buttons with the same parent exclusive by default, so without separate groups
    // this click would clear 14 as well as 11.
    radio(12)->setChecked(true);
    EXPECT_FALSE(radio(11)->isChecked());
    EXPECT_TRUE(radio(14)->isChecked()); // the other pair is untouched
    // The group is named after the ID of its first button.
    auto* group = dialog.findChild<QButtonGroup*>(QStringLiteral("group13"));
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(group->buttons().size(), 2);
}

TEST_F(Built, TabOrderFollowsTheTable) {
    dialog.show();
    dialog.activateWindow();
    // Key focus needs an active window, so the test cannot go on before this.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
    // Starts after the radio buttons, so their focus rules play no part in the walk.
    GetDlgItem(&dialog, 15)->setFocus();
    for (int id : {16, 17, 18, 19, 20, 22, 23}) { // 21 is not a tab stop
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QWidget* focused = QApplication::focusWidget();
        if (focused && qobject_cast<QComboBox*>(focused->parentWidget())) { // an editable combo's edit
            focused = focused->parentWidget();
        }
        // Checked before the name is read, since Tab may leave no widget with the focus.
        ASSERT_NE(focused, nullptr);
        EXPECT_EQ(focused->objectName(), QString::number(id));
    }
    // A click can still focus the button; Tab passes it by.
    EXPECT_EQ(GetDlgItem(&dialog, 21)->focusPolicy(), Qt::ClickFocus);
}

} // namespace
