// Field exchange: moving values between a dialog's fields and its members, with take-in checks.
#pragma once

#include "toolkit/dialog/dialog_items.h"

#include <QString>
#include <QWidget>
#include <cstdint>
#include <optional>

// One exchange in one direction. Once a take-in check has failed, every further helper call on the
// same exchange does nothing, so an exchange function can list its fields without testing each one.
class CDataExchange {
public:
    CDataExchange(QWidget* dialog, bool saveAndValidate)
        : m_pDlgWnd(dialog), m_bSaveAndValidate(saveAndValidate) {}

    QWidget* const m_pDlgWnd;
    const bool m_bSaveAndValidate; // true: take in (fields -> members); false: write out

    bool Failed() const { return m_bFailed; }

    // The control `id` as the field being exchanged (the one a failure puts the focus on).
    QWidget* PrepareCtrl(int id);

    // Shows `message` in the toolkit's warning box, moves the focus to the prepared field (selecting
    // an edit's text) and marks the exchange as failed.
    void Fail(const QString& message);

private:
    QWidget* m_pLastCtrl = nullptr;
    bool m_bFailed = false;
};

// Control binding: points `control` at the dialog's control `id` (null when it is missing or of
// another type). Both directions.
template <class T> void DX_Control(CDataExchange& dx, int id, T*& control);

// Control binding of a member control object (one with SubclassDlgItem): the first exchange attaches
// it to the dialog's control `id`, which it replaces; later exchanges find it attached.
template <class Control> void DX_Control(CDataExchange& dx, int id, Control& control) {
    if (dx.Failed() || GetDlgItem(dx.m_pDlgWnd, id) == &control)
        return;
    control.SubclassDlgItem(id, dx.m_pDlgWnd);
}

// Text fields. Take in parses the field's text into the member (a text that does not parse leaves
// the member as it was and fails with the bad-number message); write out formats the member into
// the field: a double as "%.15g", integers in decimal, a text unchanged.
void DX_Text(CDataExchange& dx, int id, double& value);
void DX_Text(CDataExchange& dx, int id, std::int32_t& value);
void DX_Text(CDataExchange& dx, int id, std::uint32_t& value);
void DX_Text(CDataExchange& dx, int id, QString& value);

// Range checks, applied on take in to the member just exchanged (already stored when it fails):
// outside [min, max] fails with the out-of-range message naming both limits.
void DV_MinMax(CDataExchange& dx, double value, double min, double max);
void DV_MinMax(CDataExchange& dx, std::int32_t value, std::int32_t min, std::int32_t max);
void DV_MinMax(CDataExchange& dx, std::uint32_t value, std::uint32_t min, std::uint32_t max);

// Parsers and formatter behind DX_Text. Blanks around the number are allowed; a decimal number is
// an optional sign, digits with an optional point and an optional exponent (no "inf", "nan" or hex);
// integers must fit their type, and an unsigned integer takes no minus sign.
std::optional<double> ParseReal(const QString& text);
std::optional<std::int32_t> ParseInt(const QString& text);
std::optional<std::uint32_t> ParseUInt(const QString& text);
QString FormatReal(double value);

// The toolkit's messages for a failed take-in check.
QString BadRealMessage();
QString BadIntMessage();
QString BadUIntMessage();
QString RealRangeMessage(double min, double max);
QString IntRangeMessage(long long min, long long max);

template <class T> void DX_Control(CDataExchange& dx, int id, T*& control) {
    if (dx.Failed())
        return;
    control = qobject_cast<T*>(GetDlgItem(dx.m_pDlgWnd, id));
}
