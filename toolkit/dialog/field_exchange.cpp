// Field exchange helpers: parsing, formatting, range checks and their messages.
#include "toolkit/dialog/field_exchange.h"

#include "toolkit/dialog/dialog_items.h"
#include "toolkit/dialog/message_box.h"

#include <QLineEdit>
#include <QWidget>
#include <charconv>
#include <cmath>
#include <string>

namespace {

// Moves values between dialog fields and variables in either direction and stops at the first
// failed check. The numeric DX_Text overloads share ExchangeNumber, which is handed the formatter,
// parser and message for the type. DV_MinMax then tests the stored value on take in. A failure
// puts the focus on the control last prepared by PrepareCtrl, so a range check must directly
// follow the exchange of its own field.
std::string TrimmedAscii(const QString& text) {
    return text.trimmed().toStdString();
}

// An optional sign, digits with an optional point, an optional exponent; at least one digit.
bool IsDecimalNumber(const std::string& s) {
    std::size_t i = 0;
    if (i < s.size() && (s[i] == '+' || s[i] == '-'))
        ++i;
    // Counts digits on both sides of the point together, so "5." and ".5" pass while "." fails.
    std::size_t digits = 0;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9')
        ++i, ++digits;
    if (i < s.size() && s[i] == '.') {
        ++i;
        while (i < s.size() && s[i] >= '0' && s[i] <= '9')
            ++i, ++digits;
    }
    if (digits == 0)
        return false;
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        if (i < s.size() && (s[i] == '+' || s[i] == '-'))
            ++i;
        std::size_t expDigits = 0;
        while (i < s.size() && s[i] >= '0' && s[i] <= '9')
            ++i, ++expDigits;
        // An exponent mark needs digits after it: "1e" and "1e+" are refused.
        if (expDigits == 0)
            return false;
    }
    return i == s.size();
}

template <class T> std::optional<T> ParseInteger(const QString& text) {
    std::string s = TrimmedAscii(text);
    // std::from_chars does not accept a leading plus sign, so one is removed first; a lone "+"
    // leaves an empty string and is refused below.
    if (!s.empty() && s[0] == '+')
        s.erase(0, 1);
    if (s.empty() || s[0] == '+')
        return std::nullopt;
    T value{};
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
    // Parsing must use up the whole text. "12a" stops at the letter and is refused, and 2147483648
    // is out of range for a 32-bit signed integer.
    if (ec != std::errc{} || end != s.data() + s.size())
        return std::nullopt;
    return value;
}

// A number field: write out formats the member; take in parses the field into it, or leaves it as
// it was and fails with the bad-number message.
template <class T>
void ExchangeNumber(CDataExchange& dx, int id, T& value, QString (*format)(T),
                    std::optional<T> (*parse)(const QString&), QString (*badMessage)()) {
    if (dx.Failed())
        return;
    // Must run before the parse, so that a bad number puts the focus on this field and not on an
    // earlier one.
    dx.PrepareCtrl(id);
    if (!dx.m_bSaveAndValidate) {
        SetDlgItemText(dx.m_pDlgWnd, id, format(value));
        return;
    }
    if (const auto parsed = parse(GetDlgItemText(dx.m_pDlgWnd, id)))
        value = *parsed;
    else
        dx.Fail(badMessage());
}

template <class T> QString Decimal(T value) {
    return QString::number(value);
}

} // namespace

QWidget* CDataExchange::PrepareCtrl(int id) {
    // An unknown ID stores null, which also clears the previous field; Fail then shows its message
    // without moving the focus.
    m_pLastCtrl = GetDlgItem(m_pDlgWnd, id);
    return m_pLastCtrl;
}

void CDataExchange::Fail(const QString& message) {
    ShowMessageBox(m_pDlgWnd, message, AfxGetAppName(), MB_OK | MB_ICONWARNING);
    if (m_pLastCtrl) {
        m_pLastCtrl->setFocus(Qt::OtherFocusReason);
        // With the text selected, the next typing replaces the refused value.
        if (auto* edit = qobject_cast<QLineEdit*>(m_pLastCtrl))
            edit->selectAll();
    }
    m_bFailed = true;
}

std::optional<double> ParseReal(const QString& text) {
    std::string s = TrimmedAscii(text);
    // Checked first because std::from_chars would also take "inf" and "nan". It guarantees at
    // least one digit as well, so reading s[0] below is valid.
    if (!IsDecimalNumber(s))
        return std::nullopt;
    if (s[0] == '+')
        s.erase(0, 1);
    double value = 0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
    // A well-formed number can still be too large: "1e999" is reported as out of range and
    // refused.
    if (ec != std::errc{} || end != s.data() + s.size() || !std::isfinite(value))
        return std::nullopt;
    return value;
}

std::optional<std::int32_t> ParseInt(const QString& text) {
    return ParseInteger<std::int32_t>(text);
}

std::optional<std::uint32_t> ParseUInt(const QString& text) {
    // Refuses any text with a leading minus, "-0" included.
    if (text.trimmed().startsWith(QLatin1Char('-')))
        return std::nullopt;
    return ParseInteger<std::uint32_t>(text);
}

QString FormatReal(double value) {
    // Fifteen significant digits show 0.1 as "0.1", but a value needing more comes back slightly
    // changed: one third is written as 0.333333333333333.
    return QString::asprintf("%.15g", value);
}

QString BadRealMessage() {
    return QStringLiteral("请输入一个数字。");
}
QString BadIntMessage() {
    return QStringLiteral("请输入一个整数。");
}
QString BadUIntMessage() {
    return QStringLiteral("请输入一个不带负号的整数。");
}

QString RealRangeMessage(double min, double max) {
    return QStringLiteral("请输入一个介于 %1 和 %2 之间的数字。").arg(FormatReal(min), FormatReal(max));
}

QString IntRangeMessage(long long min, long long max) {
    return QStringLiteral("请输入一个介于 %1 和 %2 之间的整数。").arg(min).arg(max);
}

void DX_Text(CDataExchange& dx, int id, double& value) {
    ExchangeNumber(dx, id, value, FormatReal, ParseReal, BadRealMessage);
}

void DX_Text(CDataExchange& dx, int id, std::int32_t& value) {
    ExchangeNumber(dx, id, value, Decimal<std::int32_t>, ParseInt, BadIntMessage);
}

void DX_Text(CDataExchange& dx, int id, std::uint32_t& value) {
    ExchangeNumber(dx, id, value, Decimal<std::uint32_t>, ParseUInt, BadUIntMessage);
}

void DX_Text(CDataExchange& dx, int id, QString& value) {
    if (dx.Failed())
        return;
    dx.PrepareCtrl(id);
    // The text is stored as typed, with outer blanks kept, unlike the number fields, which trim
    // them.
    if (dx.m_bSaveAndValidate)
        value = GetDlgItemText(dx.m_pDlgWnd, id);
    else
        SetDlgItemText(dx.m_pDlgWnd, id, value);
}

void DV_MinMax(CDataExchange& dx, double value, double min, double max) {
    // Nothing is tested on write out, so a member outside the limits is still displayed.
    if (dx.Failed() || !dx.m_bSaveAndValidate)
        return;
    // Both limits are allowed values: with 1 to 10, 10 passes and 10.5 fails.
    if (value < min || value > max)
        dx.Fail(RealRangeMessage(min, max));
}

void DV_MinMax(CDataExchange& dx, std::int32_t value, std::int32_t min, std::int32_t max) {
    if (dx.Failed() || !dx.m_bSaveAndValidate)
        return;
    if (value < min || value > max)
        dx.Fail(IntRangeMessage(min, max));
}

void DV_MinMax(CDataExchange& dx, std::uint32_t value, std::uint32_t min, std::uint32_t max) {
    if (dx.Failed() || !dx.m_bSaveAndValidate)
        return;
    // The comparison stays unsigned, so limits above 2147483647 work; the message takes them as
    // long long, which holds every 32-bit value.
    if (value < min || value > max)
        dx.Fail(IntRangeMessage(min, max));
}
