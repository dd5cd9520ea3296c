// CColorButton's images through DrawItem: placement, record choice, greying, masks and the transparent
// snapshot.
#include "support/button_fixture.h"

#include <QPixmap>
#include <QTest>

namespace {

// Draws the button into an image and finds out from the pixels which picture was drawn, where and
// how. The pictures are solid blocks in two colours, so the bounding box of a colour gives a
// picture's place and size, and an empty box means that it was not drawn. Most tests set the
// button's fields directly and pass the item state to the drawing call, so they need no window or
// events. The transparency tests do show a parent, because the button takes its background from
// there.
constexpr int kWidth = 60, kHeight = 30;
constexpr COLORREF kHotImage = RGB(255, 128, 0);
constexpr COLORREF kNormalImage = RGB(0, 128, 255);

QImage Solid(int w, int h, COLORREF color) {
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(ColorFromRef(color));
    return image;
}

QIcon SolidIcon(int w, int h, COLORREF color) {
    QPixmap pixmap(w, h);
    pixmap.fill(ColorFromRef(color));
    return QIcon(pixmap);
}

// Placement ------------------------------------------------------------------------------------------------

struct PlaceCase {
    const char* name;
    // A plain number and not an enum value, so that the table can also pass 7, which is no known
    // alignment.
    uint8_t align;
    bool caption;
    QPoint topLeft; // of a 9 x 7 image in a 60 x 30 button, margin (3, 3)
};

// Centring truncates: (60 - 9) / 2 = 25 across and (30 - 7) / 2 = 11 down. Against the right
// margin x is 60 - 9 - 3 = 48. The caption matters because an image on its own is centred across,
// whatever its side.
const PlaceCase kPlaceCases[] = {
    {"left_caption", CColorButton::ALIGN_IMAGE_LEFT, true, {3, 11}},
    {"left_alone_centred", CColorButton::ALIGN_IMAGE_LEFT, false, {25, 11}},
    {"above_caption_at_margin", CColorButton::ALIGN_IMAGE_ABOVE, true, {25, 3}},
    {"above_alone_centred", CColorButton::ALIGN_IMAGE_ABOVE, false, {25, 11}},
    {"right_caption", CColorButton::ALIGN_IMAGE_RIGHT, true, {48, 11}},
    {"right_alone_stays_at_top", CColorButton::ALIGN_IMAGE_RIGHT, false, {25, 0}},
    {"other_alignment_top_left", 7, true, {0, 0}},
};

// Each of the 7 cases runs once as a bitmap and once as an icon, as both have to land in the same
// place.
class PlaceTest : public ::testing::TestWithParam<std::tuple<PlaceCase, bool>> {};

TEST_P(PlaceTest, ImageLandsWhereTheAlignmentPutsIt) {
    const auto& [c, useIcon] = GetParam();
    ProbeButton button;
    Prepare(button, kWidth, kHeight);
    button.SetImageAlign(c.align);
    if (c.caption) {
        button.setText("x");
    }
    if (useIcon) {
        button.SetIcons(SolidIcon(9, 7, kHotImage));
    } else {
        // An empty mask means that the whole rectangle of the bitmap is drawn.
        button.SetBitmaps(Solid(9, 7, kHotImage), QImage());
    }
    // The box covers position and size at once, so an image that was cut off or scaled fails too.
    const QRect box = BoxOf(Render(button, 0, kWidth, kHeight), kHotImage);
    EXPECT_EQ(box, QRect(c.topLeft, QSize(9, 7)));
}

INSTANTIATE_TEST_SUITE_P(Alignments, PlaceTest,
                         ::testing::Combine(::testing::ValuesIn(kPlaceCases), ::testing::Bool()),
                         [](const auto& info) {
                             // The suffix keeps the names unique, which GoogleTest requires of a
                             // parameterised suite.
                             return std::string(std::get<0>(info.param).name) +
                                    (std::get<1>(info.param) ? "_icon" : "_bitmap");
                         });

TEST(Place, CentringOfALargerImageTruncatesTowardZero) {
    ProbeButton button;
    Prepare(button, 10, 10);
    button.SetBitmaps(Solid(15, 15, kHotImage), QImage());
    // The canvas is larger than the button, so the part of the image that sticks out of the item
    // rectangle can be seen.
    QImage image(50, 50, QImage::Format_RGB32);
    image.fill(ColorFromRef(fixed::kBackdrop));
    {
        // The inner block ends the painter before the image is read.
        QPainter painter(&image);
        button.DrawItem(painter, {{20, 20, 30, 30}, 0});
    }
    // (10 - 15) / 2 = -2, so the image starts at 18, not 17.
    EXPECT_EQ(BoxOf(image, kHotImage), QRect(18, 18, 15, 15));
}

TEST(Place, CaptionIsCentredRightOfALeftImage) {
    ProbeButton button;
    Prepare(button, kWidth, kHeight);
    button.setText("ab");
    button.SetDrawBorder(FALSE);
    button.SetBitmaps(Solid(20, 7, kHotImage), QImage());
    const QRect text = BoxOf(Render(button, 0, kWidth, kHeight), fixed::kNormalText);
    ASSERT_FALSE(text.isNull());
    // The caption's rectangle runs from 20 + 3 to 60: its centre is 41.5.
    const double centre = (text.left() + text.right() + 1) / 2.0;
    // The tolerance allows for the blank space around glyphs, which shifts the inked box a little
    // from the centre of the text.
    EXPECT_NEAR(centre, 41.5, 1.5);
}

struct PressCase {
    const char* name;
    uint8_t style;
    bool checkMode;
    // How far the image moves from its idle place; check mode expects no movement at all.
    QPoint move;
};

class PressedImage : public ::testing::TestWithParam<PressCase> {};

TEST_P(PressedImage, MovesByThePressOffsetUnlessInCheckMode) {
    ProbeButton button;
    Prepare(button, kWidth, kHeight);
    button.SetPressOffsetStyle(GetParam().style, FALSE);
    button.m_bCheckMode = GetParam().checkMode;
    button.SetBitmaps(Solid(9, 7, kHotImage), QImage());
    // The idle picture serves as the reference, so this test holds whatever the placement rules
    // are.
    const QRect idle = BoxOf(Render(button, 0, kWidth, kHeight), kHotImage);
    EXPECT_EQ(BoxOf(Render(button, ODS_SELECTED, kWidth, kHeight), kHotImage),
              idle.translated(GetParam().move));
}

INSTANTIATE_TEST_SUITE_P(Styles, PressedImage,
                         ::testing::Values(PressCase{"diagonal", CColorButton::PRESS_DIAGONAL, false, {1, 1}},
                                           PressCase{"down", CColorButton::PRESS_DOWN, false, {0, 2}},
                                           PressCase{
                                               "check_mode", CColorButton::PRESS_DIAGONAL, true, {0, 0}}),
                         [](const auto& info) { return std::string(info.param.name); });

// Record choice --------------------------------------------------------------------------------------------

struct ChoiceCase {
    const char* name;
    // Record 0 is the hot picture and record 1 the normal one, matching the order of the setter
    // arguments.
    bool record0;
    bool record1;
    BOOL checkMode;
    BOOL hover;
    int checkState;
    uint32_t state;
    COLORREF shown; // 0: no image at all
};

// Record 0 is needed for anything to be drawn: alone it serves every state, while record 1 alone
// shows nothing. With both set, hover or a press selects the hot one; in check mode the check
// state decides and hover is ignored.
const ChoiceCase kChoiceCases[] = {
    {"idle_shows_normal", true, true, FALSE, FALSE, 0, 0, kNormalImage},
    {"hover_shows_hot", true, true, FALSE, TRUE, 0, 0, kHotImage},
    {"pressed_shows_hot", true, true, FALSE, FALSE, 0, ODS_SELECTED, kHotImage},
    {"only_hot_set", true, false, FALSE, FALSE, 0, 0, kHotImage},
    {"only_normal_set_draws_nothing", false, true, FALSE, FALSE, 0, 0, 0},
    {"check_mode_hover_keeps_normal", true, true, TRUE, TRUE, 0, 0, kNormalImage},
    {"check_mode_checked_shows_hot", true, true, TRUE, FALSE, 1, 0, kHotImage},
};

class ChoiceTest : public ::testing::TestWithParam<std::tuple<ChoiceCase, bool>> {};

TEST_P(ChoiceTest, RecordFollowsTheState) {
    const auto& [c, useIcons] = GetParam();
    ProbeButton button;
    Prepare(button, kWidth, kHeight);
    button.setText("x");
    if (useIcons) {
        button.SetIcons(c.record0 ? SolidIcon(8, 8, kHotImage) : QIcon(),
                        c.record1 ? SolidIcon(8, 8, kNormalImage) : QIcon());
    } else {
        // Each picture is followed by its mask, so the empty images in second and fourth place are
        // masks.
        button.SetBitmaps(c.record0 ? Solid(8, 8, kHotImage) : QImage(), QImage(),
                          c.record1 ? Solid(8, 8, kNormalImage) : QImage(), QImage());
    }
    // The state is written straight into the fields, which allows combinations that would be
    // awkward to reach with events.
    button.m_bCheckMode = c.checkMode;
    button.m_bHover = c.hover;
    button.m_nCheckState = c.checkState;
    const QImage image = Render(button, c.state, kWidth, kHeight);
    // The colours are looked for separately, so drawing both records one over the other would fail
    // as well.
    const bool hot = !BoxOf(image, kHotImage).isNull(), normal = !BoxOf(image, kNormalImage).isNull();
    EXPECT_EQ(hot, c.shown == kHotImage);
    EXPECT_EQ(normal, c.shown == kNormalImage);
}

INSTANTIATE_TEST_SUITE_P(Records, ChoiceTest,
                         ::testing::Combine(::testing::ValuesIn(kChoiceCases), ::testing::Bool()),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).name) +
                                    (std::get<1>(info.param) ? "_icon" : "_bitmap");
                         });

// Greying and masks --------------------------------------------------------------------------------------

TEST(Disabled, IconIsGreyedWhileBitmapWithTheFlagClearKeepsItsColour) {
    ProbeButton icon;
    Prepare(icon, kWidth, kHeight);
    // The flag is cleared for the icon too, to show that it governs bitmaps only: the icon is
    // greyed regardless.
    icon.SetGrayDisabledBitmap(FALSE);
    icon.SetIcons(SolidIcon(8, 8, kHotImage));
    const QImage iconImage = Render(icon, ODS_DISABLED, kWidth, kHeight);
    EXPECT_TRUE(BoxOf(iconImage, kHotImage).isNull());
    // The shadow copy lies over the highlight copy, of which only the right column and bottom row
    // stay visible. Those two strips still span 8 x 8, so both boxes have the full size.
    EXPECT_EQ(BoxOf(iconImage, fixed::kShadow).size(), QSize(8, 8));
    EXPECT_EQ(BoxOf(iconImage, fixed::kHighlight).size(), QSize(8, 8)); // the copy one pixel down and right

    ProbeButton bitmap;
    Prepare(bitmap, kWidth, kHeight);
    bitmap.SetGrayDisabledBitmap(FALSE);
    bitmap.SetBitmaps(Solid(8, 8, kHotImage), QImage());
    EXPECT_EQ(BoxOf(Render(bitmap, ODS_DISABLED, kWidth, kHeight), kHotImage).size(), QSize(8, 8));
}

TEST(Disabled, BitmapWithTheFlagSetIsGreyedInsideItsMask) {
    ProbeButton button;
    Prepare(button, kWidth, kHeight);
    // Opaque 4 x 4 square in the middle of an 8 x 8 image.
    QImage bitmap = Solid(8, 8, RGB(0, 0, 0)), mask = Solid(8, 8, RGB(255, 255, 255));
    for (int y = 2; y < 6; ++y) {
        for (int x = 2; x < 6; ++x) {
            bitmap.setPixelColor(x, y, ColorFromRef(kHotImage));
            mask.setPixelColor(x, y, Qt::black);
        }
    }
    button.SetBitmaps(bitmap, mask);
    const QImage image = Render(button, ODS_DISABLED, kWidth, kHeight);
    EXPECT_TRUE(BoxOf(image, kHotImage).isNull());
    const QRect shadow = BoxOf(image, fixed::kShadow);
    EXPECT_EQ(shadow.size(), QSize(4, 4));
    // The 8 x 8 image starts at (26, 11) and the opaque square 2 pixels further in, so the shadow
    // begins at (28, 13).
    EXPECT_EQ(shadow.topLeft(), QPoint((kWidth - 8) / 2 + 2, (kHeight - 8) / 2 + 2));
}

TEST(Mask, DestinationAndMaskThenOrBitmap) {
    ProbeButton button;
    Prepare(button, kWidth, kHeight);
    // Column 0: transparent (mask white, bitmap black); column 1: opaque; column 2: mask white over a
    // blue bitmap, which ORs blue into the green fill.
    QImage bitmap(3, 1, QImage::Format_RGB32), mask(3, 1, QImage::Format_RGB32);
    bitmap.setPixelColor(0, 0, Qt::black);
    mask.setPixelColor(0, 0, Qt::white);
    bitmap.setPixelColor(1, 0, ColorFromRef(kHotImage));
    mask.setPixelColor(1, 0, Qt::black);
    bitmap.setPixelColor(2, 0, QColor(0, 0, 255));
    mask.setPixelColor(2, 0, Qt::white);
    button.SetBitmaps(bitmap, mask);
    const QImage image = Render(button, 0, kWidth, kHeight);
    // A 3 x 1 image centred in 60 x 30 starts at (28, 14); the three checks read the columns from
    // there.
    const int x = (kWidth - 3) / 2, y = (kHeight - 1) / 2;
    EXPECT_EQ(PixelAt(image, x, y), fixed::kNormalBack);
    EXPECT_EQ(PixelAt(image, x + 1, y), kHotImage);
    EXPECT_EQ(PixelAt(image, x + 2, y), fixed::kNormalBack | RGB(0, 0, 255));
}

TEST(Release, ReleasedImagesAreNotDrawn) {
    ProbeButton button;
    Prepare(button, kWidth, kHeight);
    button.SetIcons(SolidIcon(8, 8, kHotImage));
    // Icon and bitmap are both set, in different colours, so the test shows that one call drops
    // either kind.
    button.SetBitmaps(Solid(8, 8, kNormalImage), QImage());
    button.ReleaseImages(TRUE);
    const QImage image = Render(button, 0, kWidth, kHeight);
    EXPECT_TRUE(BoxOf(image, kHotImage).isNull());
    EXPECT_TRUE(BoxOf(image, kNormalImage).isNull());
}

// Transparency ---------------------------------------------------------------------------------------------

// A parent painting one solid colour that the test can change.
class SolidParent : public QWidget {
public:
    // Changing this repaints nothing by itself; the test calls update() afterwards.
    COLORREF color = RGB(10, 200, 10);

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(rect(), ColorFromRef(color));
    }
};

TEST(Transparent, SnapshotIsReusedUntilAPaletteChange) {
    SolidParent parent;
    parent.resize(200, 100);
    auto* button = new ProbeButton(&parent);
    Prepare(*button, kWidth, kHeight);
    button->move(20, 20);
    button->SetTransparent(TRUE);
    parent.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&parent));
    // Each call draws the button afresh and reads a pixel halfway across, 2 rows below the top
    // edge.
    const auto shown = [&] { return RefFromColor(button->grab().toImage().pixelColor(kWidth / 2, 2)); };
    EXPECT_EQ(shown(), RGB(10, 200, 10)); // no fill, no border: the parent's pixels

    parent.color = RGB(200, 10, 10);
    parent.update();
    // Gives the parent time to repaint in its new colour. The button must still show the old one,
    // so the snapshot was not taken again.
    QTest::qWait(20);
    EXPECT_EQ(shown(), RGB(10, 200, 10)); // the first snapshot still

    QPalette changed = FixedPalette(); // a palette change, as a system colour change
    changed.setColor(QPalette::Button, QColor(1, 1, 1));
    // The palette change drops the snapshot, and the next drawing takes a new one from the parent,
    // which is red by now.
    button->setPalette(changed);
    EXPECT_EQ(shown(), RGB(200, 10, 10));
}

TEST(Transparent, SiblingsBelowTheButtonShowThrough) {
    SolidParent parent;
    parent.resize(200, 100);
    // Created before the button, so it lies below it in the stacking order.
    auto* below = new SolidParent;
    below->setParent(&parent);
    below->color = RGB(1, 2, 250);
    // The sibling covers x 0 to 39 and the button starts at x 20. The button's column 5 is
    // therefore window column 25, over the sibling, and its column 40 is 60, over the parent
    // alone.
    below->setGeometry(0, 0, 40, 100);
    auto* button = new ProbeButton(&parent);
    Prepare(*button, kWidth, kHeight);
    button->move(20, 20);
    button->SetTransparent(TRUE);
    parent.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&parent));
    const QImage image = button->grab().toImage();
    EXPECT_EQ(RefFromColor(image.pixelColor(5, 5)), RGB(1, 2, 250));    // over the sibling
    EXPECT_EQ(RefFromColor(image.pixelColor(40, 5)), RGB(10, 200, 10)); // over the parent
}

} // namespace
