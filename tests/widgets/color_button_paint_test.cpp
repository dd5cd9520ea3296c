// Pixels of CColorButton::DrawItem with a fixed palette: fills, borders, focus rectangle and caption.
#include "support/button_fixture.h"

#include <QFontMetrics>

namespace {

// Draws a colour button into an off-screen image, one state at a time, and compares single pixels
// or the bounding box of one colour with the expected values. A test makes a ProbeButton, gives it
// known colours through Prepare, sets flags or fields, then calls Render with the item state bits.
// Prepare has to come first, because the expectations name the slot and palette colours it
// installs. The slot colours differ from one another, so a pixel's colour tells which slot painted
// it. The caption tests measure where text pixels land, not the glyph shapes, which depend on the
// font.
constexpr int kWidth = 60, kHeight = 30;

// Which slot fills the face in each state.
struct FillCase {
    // Becomes part of the generated test name, so two rows must still differ after punctuation and
    // spaces have turned into underscores.
    const char* name;
    BOOL flat;
    BOOL hover;
    // ODS_ bits handed over with the paint request; hover and the check fields are set on the
    // button itself instead.
    uint32_t state;
    BOOL checkMode;
    int checkState;
    COLORREF fill;
};

// Hover, the pressed bit and a checked state each lead to the hot colour, and hot beats focus: the
// fourth row sets both hover and ODS_FOCUS and expects kHotBack, not kFocusBack.
const FillCase kFillCases[] = {
    {"normal", TRUE, FALSE, 0, FALSE, 0, fixed::kNormalBack},
    {"hover", TRUE, TRUE, 0, FALSE, 0, fixed::kHotBack},
    {"focused", TRUE, FALSE, ODS_FOCUS, FALSE, 0, fixed::kFocusBack},
    {"hot wins over focused", TRUE, TRUE, ODS_FOCUS, FALSE, 0, fixed::kHotBack},
    {"pressed is hot", FALSE, FALSE, ODS_SELECTED, FALSE, 0, fixed::kHotBack},
    {"checked is hot", FALSE, FALSE, 0, TRUE, 1, fixed::kHotBack},
    {"unchecked is normal", FALSE, FALSE, 0, TRUE, 0, fixed::kNormalBack},
    {"disabled still uses the slots", TRUE, FALSE, ODS_DISABLED, FALSE, 0, fixed::kNormalBack},
};

class FillTest : public ::testing::TestWithParam<FillCase> {};

TEST_P(FillTest, FaceComesFromTheStatesSlot) {
    const FillCase& c = GetParam();
    ProbeButton button;
    Prepare(button, kWidth, kHeight);
    button.SetFlat(c.flat);
    button.m_bHover = c.hover;
    button.m_bCheckMode = c.checkMode;
    button.m_nCheckState = c.checkState;
    const QImage image = Render(button, c.state, kWidth, kHeight);
    // No caption is set, so the centre (30, 15) shows bare face.
    EXPECT_EQ(PixelAt(image, kWidth / 2, kHeight / 2), c.fill);
    // Lies inside the widest frame, which with focus reaches from pixel 0 to the focus rectangle
    // at 4.
    EXPECT_EQ(PixelAt(image, 5, 5), c.fill);
}

// The lambda turns a row's name into a legal test name, since spaces are not allowed there: "hot
// wins over focused" becomes hot_wins_over_focused.
INSTANTIATE_TEST_SUITE_P(States, FillTest, ::testing::ValuesIn(kFillCases), [](const auto& info) {
    std::string n = info.param.name;
    for (char& ch : n) {
        // The cast matters because isalnum is undefined for negative values, which a plain char
        // can hold.
        if (!isalnum(static_cast<unsigned char>(ch)))
            ch = '_';
    }
    return n;
});

// One expected pixel of a border.
struct PixelCase {
    int x;
    int y;
    COLORREF color;
};

// Uses EXPECT, not ASSERT, so one run reports every wrong pixel of a border together with its
// coordinates.
void ExpectPixels(const QImage& image, std::initializer_list<PixelCase> cases) {
    for (const PixelCase& p : cases) {
        EXPECT_EQ(PixelAt(image, p.x, p.y), p.color) << "at (" << p.x << ", " << p.y << ")";
    }
}

TEST(FlatBorder, IdleHasNoBorderAndNoFocusRectangle) {
    ProbeButton button;
    Prepare(button, kWidth, kHeight);
    const QImage idle = Render(button, 0, kWidth, kHeight);
    // A null box means that no pixel differs from the fill. This also proves that the whole item
    // was painted, since leftover backdrop would count as different.
    EXPECT_EQ(BoxNot(idle, fixed::kNormalBack), QRect());
    const QImage focused = Render(button, ODS_FOCUS, kWidth, kHeight);
    EXPECT_EQ(BoxNot(focused, fixed::kFocusBack), QRect());
}

TEST(FlatBorder, RaisedOnlyWhileHot) {
    ProbeButton button;
    Prepare(button, kWidth, kHeight);
    button.m_bHover = TRUE;
    const QImage image = Render(button, 0, kWidth, kHeight);
    // The top and left lines stop one pixel short: (58, 0) is still highlight while (59, 0) is
    // already shadow. Face colour at (1, 1) shows that the border is one pixel wide.
    ExpectPixels(image, {{0, 0, fixed::kHighlight},
                         {kWidth - 2, 0, fixed::kHighlight},
                         {0, kHeight - 2, fixed::kHighlight},
                         {kWidth - 1, 0, fixed::kShadow}, // the far corners belong to the bottom-right colour
                         {0, kHeight - 1, fixed::kShadow},
                         {kWidth - 1, kHeight - 1, fixed::kShadow},
                         {1, 1, fixed::kHotBack}});
}

TEST(FlatBorder, SunkenWhilePressed) {
    ProbeButton button;
    Prepare(button, kWidth, kHeight);
    const QImage image = Render(button, ODS_SELECTED, kWidth, kHeight);
    // Same geometry as the raised border with the two colours swapped, so the far corner (59, 0)
    // is now highlight.
    ExpectPixels(image, {{0, 0, fixed::kShadow},
                         {kWidth - 2, 0, fixed::kShadow},
                         {kWidth - 1, 0, fixed::kHighlight},
                         {kWidth - 1, kHeight - 1, fixed::kHighlight},
                         {1, 1, fixed::kHotBack}});
}

TEST(FlatBorder, WithoutBorderFlagNothingIsDrawn) {
    ProbeButton button;
    Prepare(button, kWidth, kHeight);
    button.SetDrawBorder(FALSE);
    button.m_bHover = TRUE;
    // Both hover and press fill with the hot colour, so a single reference colour serves both
    // renders and a border pixel would show up in the box.
    EXPECT_EQ(BoxNot(Render(button, 0, kWidth, kHeight), fixed::kHotBack), QRect());
    EXPECT_EQ(BoxNot(Render(button, ODS_SELECTED, kWidth, kHeight), fixed::kHotBack), QRect());
}

TEST(FlatBorder, FlatFocusDrawsTheFocusRectangle) {
    ProbeButton button;
    Prepare(button, kWidth, kHeight);
    button.SetFlatFocus(TRUE);
    const QImage image = Render(button, ODS_FOCUS, kWidth, kHeight);
    // The rectangle starts at (3, 3) and inverts alternate pixels, so (4, 3) keeps the fill. (2,
    // 2) lies just outside it and must be untouched.
    ExpectPixels(image,
                 {{3, 3, Inverted(fixed::kFocusBack)}, {4, 3, fixed::kFocusBack}, {2, 2, fixed::kFocusBack}});
}

// The four raised lines of an unpressed 3-D button, each pixel as the last line to cover it leaves it.
TEST(ThreeDBorder, FourLinesAtTheirExactPixels) {
    ProbeButton button;
    Prepare(button, kWidth, kHeight);
    button.SetFlat(FALSE);
    const QImage image = Render(button, 0, kWidth, kHeight);
    // Two nested one-pixel rings: highlight and dark shadow on the edge, light and shadow one
    // pixel further in. In each ring the bottom-right colour owns the far corners, so on row 1
    // light ends at x = 57 and x = 58 is shadow. The face begins at (2, 2).
    ExpectPixels(image, {
                            {0, 0, fixed::kHighlight},
                            {kWidth - 2, 0, fixed::kHighlight},
                            {0, kHeight - 2, fixed::kHighlight},
                            {kWidth - 1, 0, fixed::kDarkShadow},
                            {0, kHeight - 1, fixed::kDarkShadow},
                            {kWidth - 1, kHeight - 1, fixed::kDarkShadow},
                            {kWidth / 2, kHeight - 1, fixed::kDarkShadow},
                            {1, 1, fixed::kLight},
                            {kWidth - 3, 1, fixed::kLight},
                            {1, kHeight - 3, fixed::kLight},
                            {kWidth - 2, 1, fixed::kShadow},
                            {1, kHeight - 2, fixed::kShadow},
                            {kWidth - 2, kHeight - 2, fixed::kShadow},
                            {kWidth / 2, kHeight - 2, fixed::kShadow},
                            {2, 2, fixed::kNormalBack},
                            {kWidth - 3, kHeight - 3, fixed::kNormalBack},
                        });
}

TEST(ThreeDBorder, FocusedHasBlackFrameBorderInsideAndFocusRectangleThreeInsideIt) {
    ProbeButton button;
    Prepare(button, kWidth, kHeight);
    button.SetFlat(FALSE);
    const QImage image = Render(button, ODS_FOCUS, kWidth, kHeight);
    // The black frame takes the outermost pixels and pushes both border rings inwards by one, so
    // highlight moves from (0, 0) to (1, 1) and the face starts at (3, 3) instead of (2, 2).
    ExpectPixels(image, {
                            {0, 0, RGB(0, 0, 0)},
                            {kWidth - 1, kHeight - 1, RGB(0, 0, 0)},
                            {1, 1, fixed::kHighlight},
                            {kWidth - 2, kHeight - 2, fixed::kDarkShadow},
                            {2, 2, fixed::kLight},
                            {3, 3, fixed::kFocusBack},
                            // focus rectangle on (4, 4)-(kWidth - 4, kHeight - 4): every other pixel inverted
                            {4, 4, Inverted(fixed::kFocusBack)},
                            {5, 4, fixed::kFocusBack},
                            {6, 4, Inverted(fixed::kFocusBack)},
                            {4, 5, fixed::kFocusBack},
                            {4, 6, Inverted(fixed::kFocusBack)},
                            {kWidth - 5, kHeight - 5, Inverted(fixed::kFocusBack)},
                            {kWidth - 4, kHeight - 4, fixed::kFocusBack},
                        });
}

TEST(ThreeDBorder, DefaultHasBlackFrameWithoutFocusRectangle) {
    ProbeButton button;
    Prepare(button, kWidth, kHeight);
    button.SetFlat(FALSE);
    button.m_bDefault = TRUE;
    const QImage image = Render(button, 0, kWidth, kHeight);
    // (4, 4) is where the focused button has its first inverted pixel, so plain fill there shows
    // that the default state alone draws no focus rectangle.
    ExpectPixels(image, {{0, 0, RGB(0, 0, 0)}, {1, 1, fixed::kHighlight}, {4, 4, fixed::kNormalBack}});
}

TEST(ThreeDBorder, PressedIsAShadowFrame) {
    ProbeButton button;
    Prepare(button, kWidth, kHeight);
    button.SetFlat(FALSE);
    const QImage image = Render(button, ODS_SELECTED, kWidth, kHeight);
    // Opposite corners share one colour, unlike the flat pressed border, and the second ring is
    // gone: the face already starts at (1, 1).
    ExpectPixels(
        image, {{0, 0, fixed::kShadow}, {kWidth - 1, kHeight - 1, fixed::kShadow}, {1, 1, fixed::kHotBack}});
}

TEST(ThreeDBorder, NeverHotUnlessPressed) {
    ProbeButton button;
    Prepare(button, kWidth, kHeight);
    button.SetFlat(FALSE);
    EXPECT_EQ(PixelAt(Render(button, 0, kWidth, kHeight), kWidth / 2, kHeight / 2), fixed::kNormalBack);
    EXPECT_EQ(PixelAt(Render(button, ODS_FOCUS, kWidth, kHeight), kWidth / 2, kHeight / 2),
              fixed::kFocusBack);
}

// Caption ----------------------------------------------------------------------------------------------

// Renders a captioned button with equal hot and normal text colours, so only the caption's place differs.
QRect CaptionBox(ProbeButton& button, uint32_t state) {
    // A pressed button paints with the hot slots, so without these two calls the search for
    // kNormalText would find nothing in that state. The slots stay changed on the button after the
    // call.
    button.SetSlotColor(CColorButton::SLOT_HOT_TEXT, fixed::kNormalText, FALSE);
    button.SetSlotColor(CColorButton::SLOT_HOT_BACK, fixed::kNormalBack, FALSE);
    const QImage image = Render(button, state, kWidth, kHeight);
    return BoxOf(image, fixed::kNormalText);
}

struct PressCase {
    const char* name;
    uint8_t style;
    // Expected shift of the pressed caption against the idle one, in pixels right and down.
    QPoint offset;
};

class PressOffsetTest : public ::testing::TestWithParam<PressCase> {};

TEST_P(PressOffsetTest, PressedCaptionMovesByTheOffset) {
    ProbeButton button;
    Prepare(button, kWidth, kHeight);
    button.setText("OK");
    button.SetDrawBorder(FALSE);
    // Stops the test if the style is refused, as the comparison below would then measure some
    // other offset.
    ASSERT_EQ(button.SetPressOffsetStyle(GetParam().style, FALSE), CColorButton::BTN_OK);
    const QRect idle = CaptionBox(button, 0);
    // A null box would mean that no caption pixel was found, leaving nothing to compare. With the
    // diagonal style, a box at (20, 10) must turn up at (21, 11) with its size unchanged.
    ASSERT_FALSE(idle.isNull());
    EXPECT_EQ(CaptionBox(button, ODS_SELECTED), idle.translated(GetParam().offset));
}

INSTANTIATE_TEST_SUITE_P(Styles, PressOffsetTest,
                         ::testing::Values(PressCase{"diagonal", CColorButton::PRESS_DIAGONAL, {1, 1}},
                                           PressCase{"down", CColorButton::PRESS_DOWN, {0, 2}}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Caption, CheckModeCaptionDoesNotMoveWhenChecked) {
    ProbeButton button;
    Prepare(button, kWidth, kHeight);
    button.setText("OK");
    button.SetDrawBorder(FALSE);
    button.m_bCheckMode = TRUE;
    const QRect idle = CaptionBox(button, 0);
    button.m_nCheckState = 1;
    // Checked and pressed at once, yet the box must match the idle one exactly, in place and in
    // size.
    EXPECT_EQ(CaptionBox(button, ODS_SELECTED), idle);
}

TEST(Caption, TextColourFollowsTheState) {
    ProbeButton button;
    Prepare(button, kWidth, kHeight);
    button.setText("OK");
    EXPECT_FALSE(BoxOf(Render(button, 0, kWidth, kHeight), fixed::kNormalText).isNull());
    EXPECT_FALSE(BoxOf(Render(button, ODS_FOCUS, kWidth, kHeight), fixed::kFocusText).isNull());
    // Hover is added while the focus bit stays set, so this render checks that hot text wins over
    // focus text, as it does for the fill.
    button.m_bHover = TRUE;
    EXPECT_FALSE(BoxOf(Render(button, ODS_FOCUS, kWidth, kHeight), fixed::kHotText).isNull());
}

TEST(Caption, DisabledCaptionIsDrawnTwiceEmbossed) {
    ProbeButton button;
    Prepare(button, kWidth, kHeight);
    button.setText("OK");
    const QImage image = Render(button, ODS_DISABLED, kWidth, kHeight);
    // An unhovered flat button has no border, so shadow and highlight pixels can come only from
    // the two copies of the caption.
    const QRect shadow = BoxOf(image, fixed::kShadow);
    const QRect highlight = BoxOf(image, fixed::kHighlight);
    ASSERT_FALSE(shadow.isNull());
    ASSERT_FALSE(highlight.isNull());
    // The highlight copy lies one pixel right and down; the shadow copy covers it elsewhere.
    EXPECT_EQ(highlight.right(), shadow.right() + 1);
    EXPECT_EQ(highlight.bottom(), shadow.bottom() + 1);
    // The embossed copies replace the ordinary text; they are not drawn on top of it.
    EXPECT_TRUE(BoxOf(image, fixed::kNormalText).isNull());
    EXPECT_EQ(PixelAt(image, 2, 2), fixed::kNormalBack);
}

// The painter font's extent of text wrapped to width, as DrawTextA measures it.
QSize Extent(const CColorButton& button, const QString& text, int width) {
    // Nothing is drawn here; the image only gives the painter a device to measure against.
    QImage scratch(1, 1, QImage::Format_RGB32);
    QPainter p(&scratch);
    p.setFont(button.font());
    // The huge height keeps the box from limiting the text, so only width decides where lines
    // break. With the mnemonic flag, an ampersand prefix is not measured as a character.
    return p.boundingRect(QRect(0, 0, width, 1 << 20), Qt::TextWordWrap | Qt::TextShowMnemonic, text).size();
}

TEST(Caption, WrappedCaptionIsCentredBothWays) {
    ProbeButton button;
    const int w = 80, h = 60;
    Prepare(button, w, h);
    button.setText("Wrap these words");
    // A width of 1000 leaves room for the word on one line, which makes this the height of a
    // single line.
    const QSize oneLine = Extent(button, "Wrap", 1000);
    button.SetDrawBorder(FALSE);
    const QRect box = BoxOf(Render(button, 0, w, h), fixed::kNormalText);
    ASSERT_FALSE(box.isNull());
    EXPECT_GT(box.height(), oneLine.height()); // more than one line
    // Compares the left and right gaps: in a width of 80, ink from 10 to 69 leaves 10 on both
    // sides and a difference of 0. Two pixels of slack allow for rounding and glyph bearings.
    EXPECT_LE(std::abs((box.left() - 0) - (w - 1 - box.right())), 2);
    // The slack is a whole line because the box holds only inked pixels, while line height also
    // counts the empty space above and below the glyphs.
    EXPECT_LE(std::abs((box.top() - 0) - (h - 1 - box.bottom())), oneLine.height());
}

TEST(Caption, OversizedCaptionOffsetTruncatesTowardZero) {
    ProbeButton button;
    const QString word = "WWWWWWWWWW";
    Prepare(button, 10, 10);
    button.setText(word);
    // A single word has no place to wrap, so even a width of 1 yields its full width.
    const QSize extent = Extent(button, word, 1);
    // Reference: an item exactly the text's size puts the text at offset 0.
    const QRect atZero = BoxOf(Render(button, 0, extent.width(), extent.height()), fixed::kNormalText);
    ASSERT_FALSE(atZero.isNull());
    // Five pixels too small each way: the offset is -5 / 2 = -2, not -3.
    const int w = extent.width() - 5, h = extent.height() - 5;
    // Leaves a margin of 10 pixels around the item, so that its origin is not the image's origin.
    QImage image(w + 20, h + 20, QImage::Format_RGB32);
    image.fill(ColorFromRef(fixed::kBackdrop));
    {
        // The inner block ends the painter before the image is read.
        QPainter painter(&image);
        button.resize(w, h);
        // The rectangle holds edges, not a size, hence 10 + w and 10 + h for right and bottom.
        button.DrawItem(painter, {{10, 10, 10 + w, 10 + h}, 0});
    }
    const QRect shifted = BoxOf(image, fixed::kNormalText);
    ASSERT_FALSE(shifted.isNull());
    // The text is clipped to its extent rectangle, so compare the edges that stay inside the item.
    EXPECT_EQ(shifted.left() - 10, atZero.left() - 2);
    EXPECT_EQ(shifted.top() - 10, atZero.top() - 2);
}

} // namespace
