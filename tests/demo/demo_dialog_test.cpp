// Dialog 102 before any connection: layout, tab order, initial state, About, and closing.
#include "about_dialog.h"
#include "demo_globals.h"
#include "resource.h"
#include "support/demo_card.h"
#include "support/demo_fixture.h"
#include "toolkit/dialog/dialog_items.h"
#include "toolkit/dialog/system_menu.h"

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFontMetrics>
#include <QGroupBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QRadioButton>
#include <QSlider>
#include <QTest>
#include <QTimer>
#include <iterator>
#include <vector>

namespace {

// One dialog unit is 1.5 pixels both ways in "宋体" 9 pt (6 x 12 base units).
QRect Px(int x, int y, int cx, int cy) {
    // Adding 0.5 before the cut to int rounds halves up, which holds for values of zero and above:
    // 7 units give 10.5 and so 11 pixels, 50 give 75. Position and size are rounded separately.
    const auto px = [](int du) { return int(du * 1.5 + 0.5); };
    return QRect(px(x), px(y), px(cx), px(cy));
}

// One expected control. The class is matched with inherits(), so a subclass passes too; the text
// is UTF-8 and the rectangle is already in pixels.
struct Place {
    int id;
    const char* metaClass;
    const char* text;
    QRect rect;
};

TEST_F(DemoTest, WindowIsTheFixedSizeTitledDialog) {
    MakeDialog();
    EXPECT_EQ(dlg->windowTitle(), "以太网三轴光栅尺/编码器采集卡演示程序");
    EXPECT_EQ(dlg->size(), QSize(566, 567));
    // Equal minimum and maximum sizes are what keep the user from resizing the window.
    EXPECT_EQ(dlg->minimumSize(), dlg->maximumSize());
    const Qt::WindowFlags flags = dlg->windowFlags();
    EXPECT_TRUE(flags & Qt::WindowMinimizeButtonHint);
    EXPECT_FALSE(flags & Qt::WindowMaximizeButtonHint);
    // Compared with == under the type mask because Qt::Dialog contains the Qt::Window bit, so a
    // plain bit test would pass for a dialog-type window as well.
    EXPECT_EQ(flags & Qt::WindowType_Mask, Qt::Window); // shown in the task bar
    EXPECT_FALSE(dlg->windowIcon().isNull());
    // QFontInfo gives the family that was really matched, not the one asked for, so this fails on
    // a machine where the font is not installed.
    EXPECT_EQ(QFontInfo(dlg->font()).family(), "AR PL UMing CN");
}

TEST_F(DemoTest, ControlsSitAtTheirPlacesWithTheirTexts) {
    MakeDialog();
    const Place places[] = {
        {1000, "QPushButton", "X轴找参考点", Px(7, 7, 50, 13)},
        {1003, "QPushButton", "三轴找参考点", Px(319, 7, 50, 13)},
        {1007, "QPushButton", "连接", Px(205, 345, 65, 22)},
        {1008, "QPushButton", "断开", Px(285, 345, 65, 22)},
        {1010, "QRadioButton", "高有效", Px(13, 75, 40, 10)},
        {1014, "QRadioButton", "高有效", Px(118, 75, 40, 10)},
        {1017, "QLabel", "X=0，Y=0，Z=0", Px(56, 154, 142, 9)},
        {1018, "QLabel", "X=0，Y=0，Z=0", Px(56, 173, 143, 9)},
        {1020, "QRadioButton", "常闭，开有效", Px(241, 77, 60, 10)},
        {1023, "QPushButton", "Z轴置数", Px(153, 131, 50, 14)},
        {1025, "QLineEdit", "0", Px(7, 113, 54, 13)},
        {1028, "QRadioButton", "探针无效时亮", Px(170, 77, 64, 10)},
        {1031, "QLineEdit", "25", Px(314, 60, 36, 13)},
        {1034, "QSlider", "", Px(253, 188, 101, 12)},
        {1037, "QLineEdit", "0", Px(310, 167, 39, 12)},
        {1040, "QLabel", "...", Px(106, 24, 97, 14)},
        {1043, "QPushButton", "采集卡复位", Px(245, 216, 44, 14)},
        {1044, "QLineEdit", "", Px(61, 214, 62, 13)},
        {1071, "QPushButton", "设置IP地址", Px(21, 344, 62, 22)},
    };
    for (const Place& p : places) {
        QWidget* w = dlg->GetDlgItem(p.id);
        // ASSERT rather than EXPECT, since the checks below dereference the widget.
        ASSERT_NE(w, nullptr) << p.id;
        EXPECT_TRUE(w->inherits(p.metaClass)) << p.id;
        EXPECT_EQ(w->geometry(), p.rect) << p.id;
        EXPECT_EQ(Text(p.id), QString::fromUtf8(p.text)) << p.id;
        EXPECT_EQ(w->accessibleDescription(), QString::number(p.id));
    }
    EXPECT_TRUE(qobject_cast<QLineEdit*>(dlg->GetDlgItem(1037))->isReadOnly());
    EXPECT_TRUE(qobject_cast<QLineEdit*>(dlg->GetDlgItem(1044))->isReadOnly());
    EXPECT_FALSE(qobject_cast<QLineEdit*>(dlg->GetDlgItem(1031))->isReadOnly());
    auto* channel = qobject_cast<QComboBox*>(dlg->GetDlgItem(1033));
    auto* resolution = qobject_cast<QComboBox*>(dlg->GetDlgItem(1042));
    ASSERT_TRUE(channel && resolution);
    EXPECT_FALSE(channel->isEditable());
    EXPECT_TRUE(resolution->isEditable());
    // Joining the entries into one string checks their number, spelling and order in a single
    // comparison.
    QStringList items;
    for (int i = 0; i < resolution->count(); ++i) {
        items << resolution->itemText(i);
    }
    EXPECT_EQ(items.join(' '), "0.005 0.002 0.001 0.0005 0.0001");
    EXPECT_EQ(channel->count(), 5);

    QStringList groups;
    for (auto* box : dlg->findChildren<QGroupBox*>()) {
        groups << box->title();
    }
    // Sorted so that the order in which the group boxes were created does not matter. The expected
    // list is in code-unit order, which puts the SZ titles before the Chinese ones.
    groups.sort();
    EXPECT_EQ(groups.join(','), "SZ1,SZ2,SZ3,光源控制,探针LED设置,探针去抖时间,探针有效动作,输入口,输出口");
}

TEST_F(DemoTest, InputBoxesAndOutputButtonsInTwoRows) {
    MakeDialog();
    const int xs[8] = {10, 53, 98, 141, 186, 231, 276, 321};
    const char* texts[16] = {"IN 1", "IN 2",  "IN 3",  "IN 4",  "IN 5",  "IN 6",  "IN 7",  "IN 8",
                             "IN 9", "IN 10", "IN 11", "NI 12", "IN 13", "IN 14", "IN 15", "IN 16"};
    for (int bit = 0; bit < 16; ++bit) {
        auto* box = qobject_cast<QCheckBox*>(dlg->GetDlgItem(kInputBoxIds[bit]));
        ASSERT_NE(box, nullptr) << bit;
        EXPECT_EQ(box->text(), texts[bit]);
        // Px converts a single coordinate here, the others being zero. Bit 9 falls in column 1 of
        // the lower row: x is 53 units or 80 pixels, y is 266 units or 399 pixels.
        EXPECT_EQ(box->x(), Px(xs[bit % 8], 0, 0, 0).x());
        EXPECT_EQ(box->y(), Px(0, bit < 8 ? 246 : 266, 0, 0).y());
        EXPECT_EQ(box->height(), Px(0, 0, 0, 9).height());
        // The width may vary from box to box, so only a range is checked: 27 to 35 units, which is
        // 41 to 53 pixels.
        EXPECT_GE(box->width(), Px(0, 0, 27, 0).width());
        EXPECT_LE(box->width(), Px(0, 0, 35, 0).width());
        EXPECT_FALSE(box->isChecked());
    }
    const int outX[8] = {12, 58, 102, 148, 192, 238, 282, 328};
    for (int n = 1; n <= 8; ++n) {
        QWidget* button = dlg->GetDlgItem(kOutputButtonIds[n - 1]);
        // Compares addresses: the id must lead to the dialog's own array member, with output n at
        // index n - 1.
        EXPECT_EQ(button, &dlg->m_outputButtons[n - 1]);
        EXPECT_EQ(button->geometry(), Px(outX[n - 1], 298, 36, 15));
        EXPECT_EQ(Text(kOutputButtonIds[n - 1]), QStringLiteral("%1 OFF").arg(n));
    }
}

// The inner rectangle of a group box's painted frame, in dialog pixels: the top line found where it
// is painted (shadow over highlight), the other three edges checked at the box's own edges. Null when
// the frame is not painted that way.
QRect PaintedInnerRect(const QImage& image, const QRect& box, const QPalette& palette) {
    const QRgb shadow = palette.color(QPalette::Dark).rgb(), light = palette.color(QPalette::Light).rgb();
    const auto at = [&](int x, int y) { return image.pixel(x, y); };
    // Column 3 lies just inside the two-pixel left edge, so a scan down it meets the top line and
    // not the vertical one. The middle row serves the left and right edges in the same way.
    const int column = box.left() + 3, middle = box.center().y();
    int top = box.top();
    // The top line is searched for because it is painted below the box's upper edge, level with
    // the title.
    while (top < box.bottom() && at(column, top) != shadow) {
        ++top;
    }
    // A scan that finds nothing stops at box.bottom() and is rejected here too. The limit also
    // keeps the read at top + 1 inside the box.
    if (top >= box.bottom() - 2 || at(column, top + 1) != light) {
        return {};
    }
    // Shadow is the outer line on the left but the inner one on the right and at the bottom, where
    // the highlight lies outermost. right() and bottom() are the last pixels inside the box, so no
    // offset is needed to hit them.
    if (at(box.left(), middle) != shadow || at(box.left() + 1, middle) != light ||
        at(box.right(), middle) != light || at(box.right() - 1, middle) != shadow ||
        at(column, box.bottom()) != light || at(column, box.bottom() - 1) != shadow) {
        return {};
    }
    // Both corners are included in the rectangle, so moving in by 2 on each side leaves out
    // exactly the two painted lines.
    return QRect(QPoint(box.left() + 2, top + 2), QPoint(box.right() - 2, box.bottom() - 2));
}

TEST_F(DemoTest, GroupFramesHoldTheControlsTheyFrame) {
    MakeDialog();
    // The image has the dialog's coordinates, and geometry() is relative to the parent. Boxes and
    // controls must therefore be direct children of the dialog for the rectangles below to be
    // comparable.
    const QImage image = dlg->grab().toImage();
    const int fontHeight = QFontMetrics(dlg->font()).height();
    std::vector<int> inputs(std::begin(kInputBoxIds), std::end(kInputBoxIds));
    std::vector<int> outputs(std::begin(kOutputButtonIds), std::end(kOutputButtonIds));
    const struct {
        const char* title;
        std::vector<int> ids;
    } groups[] = {
        {"SZ1", {1009, 1010}},
        {"SZ2", {1011, 1012}},
        {"SZ3", {1013, 1014}},
        {"探针LED设置", {1024, 1028}},
        {"探针有效动作", {1019, 1020}},
        {"探针去抖时间", {1031, 1032}},
        {"光源控制", {1033, 1034, 1037}},
        {"输入口", inputs},
        {"输出口", outputs},
    };
    const auto groupBoxes = dlg->findChildren<QGroupBox*>();
    // With the title lookup below, equal counts make a group box that was added without a row here
    // fail the test.
    ASSERT_EQ(groupBoxes.size(), std::size(groups));
    for (const auto& g : groups) {
        QGroupBox* box = nullptr;
        for (QGroupBox* b : groupBoxes) {
            if (b->title() == QString::fromUtf8(g.title)) {
                box = b;
            }
        }
        ASSERT_NE(box, nullptr) << g.title;
        const QRect inner = PaintedInnerRect(image, box->geometry(), dlg->palette());
        ASSERT_FALSE(inner.isNull()) << g.title << ": no etched frame at " << box->geometry().x() << ','
                                     << box->geometry().y();
        // Puts the top line half a font height below the box's edge; the 2 is the line pair that
        // the inner rectangle leaves out. With a height of 12 the inner top is y + 8.
        EXPECT_EQ(inner.top(), box->y() + fontHeight / 2 + 2) << g.title;
        for (int id : g.ids) {
            const QRect control = dlg->GetDlgItem(id)->geometry();
            EXPECT_TRUE(inner.contains(control))
                << g.title << ' ' << id << " at " << control.x() << ',' << control.y() << ' '
                << control.width() << 'x' << control.height() << ", inner " << inner.x() << ',' << inner.y()
                << ' ' << inner.width() << 'x' << inner.height();
        }
    }
}

TEST_F(DemoTest, TabOrderIsTheTableOrder) {
    MakeDialog();
    // Not numeric order: 1024 and 1028 come after 1042, and 1047 comes before 1046.
    const int order[] = {1000, 1001, 1002, 1003, 1006, 1007, 1008, 1009, 1010, 1011, 1012, 1013, 1014, 1019,
                         1020, 1021, 1022, 1023, 1025, 1026, 1027, 1031, 1032, 1033, 1034, 1037, 1042, 1024,
                         1028, 1043, 1044, 1045, 1047, 1046, 1048, 1049, 1050, 1051, 1052, 1053, 1054, 1055,
                         1056, 1057, 1058, 1059, 1060, 1061, 1062, 1063, 1064, 1065, 1066, 1067, 1068, 1071};
    QStringList chain;
    QWidget* start = dlg->GetDlgItem(1000);
    QWidget* w = start;
    // The focus chain is a ring, so the walk ends when it is back at 1000. Disabled widgets are
    // part of it, which is why buttons that wait for a connection are listed too.
    do {
        // Leaves out what Tab cannot reach, widgets without a name, and inner parts such as the
        // line edit of an editable combo box, whose parent is not the dialog.
        if ((w->focusPolicy() & Qt::TabFocus) && !w->objectName().isEmpty() &&
            w->parentWidget() == dlg.get()) {
            chain << w->objectName();
        }
        w = w->nextInFocusChain();
    } while (w != start);
    QStringList expected;
    for (int id : order) {
        expected << QString::number(id);
    }
    EXPECT_EQ(chain.join(' '), expected.join(' '));
}

TEST_F(DemoTest, InitialStateAfterInitialisation) {
    MakeDialog();
    EXPECT_TRUE(Enabled(IDC_BTN_CONNECT));
    for (int id : {1008, 1071, 1000, 1001, 1002, 1003, 1021, 1022, 1023, 1006}) {
        EXPECT_FALSE(Enabled(id)) << id;
    }
    for (int id : {1009, 1011, 1013, 1020, 1028, 1032, 1043, 1045, 1047, 1068, 1033, 1034, 1042}) {
        EXPECT_TRUE(Enabled(id)) << id;
    }
    // One button of each of the five radio pairs; the loop below checks that its partner is clear.
    for (int id : {1010, 1012, 1014, 1019, 1024}) {
        EXPECT_TRUE(Checked(id)) << id;
    }
    for (int id : {1009, 1011, 1013, 1020, 1028}) {
        EXPECT_FALSE(Checked(id)) << id;
    }
    for (int id : {1025, 1026, 1027, 1037}) {
        EXPECT_EQ(Text(id), "0") << id;
    }
    EXPECT_EQ(Text(1031), "25");
    EXPECT_EQ(Text(1044), "");
    for (int id : {1039, 1040, 1041}) {
        EXPECT_EQ(Text(id), "...");
    }
    EXPECT_EQ(Text(1033), "1");
    EXPECT_EQ(Text(1042), "0.005");
    EXPECT_EQ(dlg->m_sliderLight->minimum(), 0);
    EXPECT_EQ(dlg->m_sliderLight->maximum(), 255);
    EXPECT_EQ(dlg->m_sliderLight->value(), 0);
    // The resolution is held in steps of 0.0001, so the selected text "0.005" becomes 50.
    EXPECT_EQ(dlg->m_nResolution, 50);
    EXPECT_EQ(dlg->m_bConnected, 0);
    EXPECT_FALSE(dlg->IsPolling());
    COLORREF normal = 1;
    dlg->m_outputButtons[0].GetSlotColor(CColorButton::SLOT_NORMAL_BACK, &normal);
    EXPECT_EQ(g_crOutputOff, normal);
    EXPECT_EQ(g_crOutputOn, RGB(200, 10, 10));
    // Connect takes the focus although it is not first in the tab order: 1000 to 1003 and 1006
    // come before it and are all disabled at this point.
    EXPECT_EQ(QApplication::focusWidget(), dlg->GetDlgItem(IDC_BTN_CONNECT));
    EXPECT_TRUE(boxes.empty());
}

TEST_F(DemoTest, RadioPairsClearOnlyTheirPartner) {
    MakeDialog();
    Click(1009);
    EXPECT_TRUE(Checked(1009));
    EXPECT_FALSE(Checked(1010));
    // The radio buttons share one parent, where Qt's automatic exclusivity would treat them as a
    // single group. The other pairs must keep their choice.
    for (int id : {1012, 1014, 1019, 1024}) {
        EXPECT_TRUE(Checked(id)) << id;
    }
    Click(1020);
    EXPECT_FALSE(Checked(1019));
    EXPECT_TRUE(Checked(1009));
}

TEST_F(DemoTest, SystemMenuAboutEntryOpensDialog100) {
    MakeDialog();
    CSystemMenu* menu = dlg->GetSystemMenu();
    ASSERT_NE(menu, nullptr);
    const QList<QAction*> actions = menu->Menu()->actions();
    ASSERT_GE(actions.size(), 2);
    EXPECT_TRUE(actions[actions.size() - 2]->isSeparator());
    EXPECT_EQ(actions.last()->text(), "关于 Halcyra_Test(&A)...");
    EXPECT_EQ(actions.last()->data().toUInt(), 16u);

    // Shows that the checks in the lambda really ran; without it, an entry that opened nothing
    // would go unnoticed.
    bool seen = false;
    // Queued before the trigger below, which does not return while the box is open. The timer
    // fires inside the box's own event loop, where it is the active modal widget.
    QTimer::singleShot(0, [&] {
        auto* about = qobject_cast<CAboutDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(about, nullptr);
        EXPECT_EQ(about->windowTitle(), "关于 Halcyra_Test");
        EXPECT_EQ(about->size(), QSize(353, 83));
        QStringList labels;
        for (auto* label : about->findChildren<QLabel*>()) {
            labels << label->text();
        }
        EXPECT_TRUE(labels.contains("Halcyra_Test 1.0 版"));
        auto* ok = qobject_cast<QPushButton*>(about->GetDlgItem(1));
        ASSERT_NE(ok, nullptr);
        EXPECT_EQ(ok->text(), "确定");
        EXPECT_EQ(ok->geometry(), Px(178, 7, 50, 14));
        seen = true;
        // Ends the modal loop, so that trigger() can return.
        ok->click();
    });
    actions.last()->trigger(); // runs the About box modally until OK
    EXPECT_TRUE(seen);
    EXPECT_TRUE(dlg->isVisible());

    menu->FindItem(SC_MINIMIZE)->trigger(); // the window's own entries still work
    EXPECT_TRUE(dlg->isMinimized());
}

// One key press and its outcome. The result is compared only when the dialog closes, and boxes is
// the number of message boxes expected. The name becomes part of the test's name.
struct CloseCase {
    const char* name;
    Qt::Key key;
    int focusId;        // where the key is pressed
    const char* preset; // text in field 1025 first
    bool closes;
    int result;
    std::size_t boxes;
};

class DemoClose : public DemoTest, public ::testing::WithParamInterface<CloseCase> {};

TEST_P(DemoClose, KeysCloseAsTheWindowsDialogDid) {
    const CloseCase& c = GetParam();
    MakeDialogFor("127.0.0.132"); // nothing listens there: a connect fails at once
    // The preset goes into 1025 even when the key is pressed in 1026, so Enter is seen to check
    // more than the focused field. Escape has to close over bad text without a message.
    SetDlgItemText(dlg.get(), 1025, QString::fromUtf8(c.preset));
    QWidget* target = dlg->GetDlgItem(c.focusId);
    target->setFocus();
    QTest::keyClick(target, c.key);
    EXPECT_EQ(dlg->isVisible(), !c.closes);
    if (c.closes) {
        EXPECT_EQ(dlg->result(), c.result);
    }
    EXPECT_EQ(boxes.size(), c.boxes);
}

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// CloseCase. Failures then show the name instead of raw bytes.
void PrintTo(const CloseCase& c, std::ostream* os) {
    *os << c.name;
}

// Key_Return is the main key and Key_Enter the one on the keypad; both are covered. Names must be
// unique and made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Keys, DemoClose,
    ::testing::Values(CloseCase{"EscapeCloses", Qt::Key_Escape, 1025, "bad", true, IDCANCEL, 0},
                      CloseCase{"EnterInAFieldTakesInAndCloses", Qt::Key_Return, 1026, "1.5", true, IDOK, 0},
                      CloseCase{"EnterOnACheckBoxCloses", Qt::Key_Enter, 1045, "0", true, IDOK, 0},
                      CloseCase{"EnterWithABadFieldStays", Qt::Key_Return, 1026, "abc", false, 0, 1},
                      // a focused push button takes Enter itself: 1007 tries to connect
                      CloseCase{"EnterOnConnectClicksIt", Qt::Key_Return, 1007, "0", false, 0, 1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(DemoTest, CloseBoxClosesAndSendsNothing) {
    DemoCard card("127.0.0.131");
    ASSERT_TRUE(card.Listening());
    MakeDialogFor("127.0.0.131");
    Click(IDC_BTN_CONNECT);
    ASSERT_EQ(dlg->m_bConnected, 1);
    // Drops the requests made while connecting, so whatever is logged from here on was sent by
    // closing or by a later poll.
    card.ClearLog();
    EXPECT_TRUE(dlg->close());
    EXPECT_EQ(dlg->result(), IDCANCEL);
    // The wait runs the event loop, so a poll timer that was still active would fire and leave
    // requests in the log.
    QTest::qWait(100); // three timer periods
    EXPECT_TRUE(card.Requests().empty());
    EXPECT_FALSE(dlg->IsPolling());
}

} // namespace
