// Field exchange: parsing, formatting, and how a failed take-in check stops the exchange.
#include "toolkit/dialog/dialog_items.h"
#include "toolkit/dialog/field_exchange.h"
#include "toolkit/dialog/message_box.h"

#include <QDialog>
#include <QLineEdit>
#include <gtest/gtest.h>
#include <vector>

namespace {

// Checks how text becomes numbers and back, and how a dialog's fields are exchanged with members.
// The parsers return an empty optional for blank, malformed or out-of-range text, so callers need
// no separate error flag. The Exchange fixture runs one fixed sequence of transfers and range
// checks in either direction, chosen by takeIn. During take-in the first failure shows one
// message, focuses its field and leaves the later members alone. A hook collects the message
// requests so that tests can compare their text.
struct RealCase {
    const char* text;
    std::optional<double> value;
};

TEST(ParseReal, AcceptsDecimalNumbersOnly) {
    // Surrounding spaces and a missing digit on one side of the point are accepted. Infinity, NaN
    // and hexadecimal are refused although the C library's strtod reads them, and 1e400 is refused
    // because it exceeds the range of a double.
    const RealCase cases[] = {
        {"0", 0.0},
        {" -3.9 ", -3.9},
        {"+12.5", 12.5},
        {".5", 0.5},
        {"5.", 5.0},
        {"1e3", 1000.0},
        {"-2E-2", -0.02},
        {"", std::nullopt},
        {"-", std::nullopt},
        {"1,5", std::nullopt},
        {"abc", std::nullopt},
        {"1e", std::nullopt},
        {"inf", std::nullopt},
        {"nan", std::nullopt},
        {"0x10", std::nullopt},
        {"1e400", std::nullopt},
        {"1 2", std::nullopt},
        {"++1", std::nullopt},
    };
    for (const RealCase& c : cases) {
        // The loop goes on after a mismatch, so the text is appended to tell which row failed.
        EXPECT_EQ(ParseReal(QString::fromUtf8(c.text)), c.value) << c.text;
    }
}

TEST(ParseInteger, ChecksTypeAndRange) {
    EXPECT_EQ(ParseInt(QStringLiteral(" 200 ")), 200);
    // The lowest 32-bit value is accepted, while 2147483648 is one above the highest and is
    // refused.
    EXPECT_EQ(ParseInt(QStringLiteral("-2147483648")), INT32_MIN);
    EXPECT_EQ(ParseInt(QStringLiteral("2147483648")), std::nullopt);
    EXPECT_EQ(ParseInt(QStringLiteral("1.5")), std::nullopt);
    EXPECT_EQ(ParseInt(QStringLiteral("")), std::nullopt);
    EXPECT_EQ(ParseUInt(QStringLiteral("+25")), 25u);
    EXPECT_EQ(ParseUInt(QStringLiteral("4294967295")), 4294967295u);
    // A minus sign is refused; the value must not wrap round to 4294967295.
    EXPECT_EQ(ParseUInt(QStringLiteral("-1")), std::nullopt);
    EXPECT_EQ(ParseUInt(QStringLiteral("4294967296")), std::nullopt);
}

TEST(FormatReal, ShortestGeneralFormWith15Digits) {
    EXPECT_EQ(FormatReal(0.0), "0");
    EXPECT_EQ(FormatReal(-3.9), "-3.9");
    EXPECT_EQ(FormatReal(10000), "10000");
    // The sum is stored as roughly 0.30000000000000004; rounding to 15 significant digits drops
    // the tail and gives 0.3.
    EXPECT_EQ(FormatReal(0.1 + 0.2), "0.3");
    // The exponent 20 is not below the 15-digit precision, so the general form switches to
    // scientific notation.
    EXPECT_EQ(FormatReal(1e20), "1e+20");
}

TEST(RangeMessages, NameTheLimits) {
    EXPECT_TRUE(RealRangeMessage(-10000, 10000).contains(QStringLiteral("-10000 和 10000")));
    EXPECT_TRUE(IntRangeMessage(0, 200).contains(QStringLiteral("0 和 200")));
}

// A dialog with three fields: a double in [-10, 10], an int in [0, 200] and a text.
class Exchange : public ::testing::Test {
protected:
    void SetUp() override {
        // The dialog helpers find a control by its id written in decimal as the object name, so
        // these names are what connects ids 1 to 3 to the edits.
        for (int id : {1, 2, 3}) {
            auto* edit = new QLineEdit(&dialog);
            edit->setObjectName(QString::number(id));
        }
        dialog.show();
    }
    // A range check must directly follow the transfer of its own field, since a failure is
    // reported against the field exchanged last. The order also decides what survives a failure:
    // if field 2 fails, real is already stored and text is untouched.
    bool Run(bool takeIn) {
        CDataExchange dx(&dialog, takeIn);
        DX_Text(dx, 1, real);
        DV_MinMax(dx, real, -10.0, 10.0);
        DX_Text(dx, 2, integer);
        DV_MinMax(dx, integer, 0, 200);
        DX_Text(dx, 3, text);
        return !dx.Failed();
    }
    void Type(const char* a, const char* b, const char* c) {
        SetDlgItemText(&dialog, 1, QString::fromUtf8(a));
        SetDlgItemText(&dialog, 2, QString::fromUtf8(b));
        SetDlgItemText(&dialog, 3, QString::fromUtf8(c));
    }

    QDialog dialog;
    double real = 1.0;
    std::int32_t integer = 7;
    QString text = QStringLiteral("old");
    std::vector<MessageBoxRequest> shown;
    // The request is copied into shown, so its text and caption can still be compared after the
    // exchange has returned.
    ScopedMessageBoxHook hook{[this](const MessageBoxRequest& r) {
        shown.push_back(r);
        return int(IDOK);
    }};
};

TEST_F(Exchange, TakeInStoresEveryField) {
    // 200 is the upper limit itself, so this also shows that the range includes its ends.
    Type("-2.5", "200", "new");
    EXPECT_TRUE(Run(true));
    EXPECT_EQ(real, -2.5);
    EXPECT_EQ(integer, 200);
    EXPECT_EQ(text, "new");
    EXPECT_TRUE(shown.empty());
}

TEST_F(Exchange, BadNumberLeavesMemberAndStopsWithFocusOnField) {
    Type("2", "x", "new");
    EXPECT_FALSE(Run(true));
    // Field 1 was taken in before field 2 failed, and nothing is rolled back.
    EXPECT_EQ(real, 2.0);
    EXPECT_EQ(integer, 7);  // did not parse: unchanged
    EXPECT_EQ(text, "old"); // after the failing field: not taken in
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].text, BadIntMessage());
    EXPECT_EQ(shown[0].caption, AfxGetAppName());
    // The dialog's own focusWidget() is asked because it answers even when the window is not
    // active.
    EXPECT_EQ(dialog.focusWidget(), GetDlgItem(&dialog, 2));
}

TEST_F(Exchange, OutOfRangeValueIsStoredBeforeTheCheckFails) {
    Type("12", "5", "new");
    EXPECT_FALSE(Run(true));
    // After a failed exchange a member can therefore hold a value outside its range; callers must
    // go by the return value.
    EXPECT_EQ(real, 12.0);
    EXPECT_EQ(integer, 7);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].text, RealRangeMessage(-10, 10));
    EXPECT_EQ(dialog.focusWidget(), GetDlgItem(&dialog, 1));
}

TEST_F(Exchange, WriteOutRewritesEveryFieldWithoutChecks) {
    real = 0.0;
    integer = 255; // out of the take-in range: written all the same
    Type("typed", "typed", "typed");
    EXPECT_TRUE(Run(false));
    EXPECT_EQ(GetDlgItemText(&dialog, 1), "0");
    EXPECT_EQ(GetDlgItemText(&dialog, 2), "255");
    EXPECT_EQ(GetDlgItemText(&dialog, 3), "old");
    EXPECT_TRUE(shown.empty());
}

TEST_F(Exchange, ControlBindingFindsTypedControl) {
    // Binding is tried in the write-out direction, so it does not depend on a take-in.
    CDataExchange dx(&dialog, false);
    QLineEdit* edit = nullptr;
    DX_Control(dx, 2, edit);
    EXPECT_EQ(edit, GetDlgItem(&dialog, 2));
    // A non-null starting value proves that DX_Control itself clears the pointer when the control
    // has another type; the pointer is never dereferenced here.
    QDialog* wrong = reinterpret_cast<QDialog*>(1);
    DX_Control(dx, 2, wrong);
    EXPECT_EQ(wrong, nullptr);
}

} // namespace
