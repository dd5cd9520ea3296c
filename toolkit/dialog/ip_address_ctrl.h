// CIpAddressCtrl: the IPv4 address field, four number parts of 0 to 255 that may each be blank.
#pragma once

#include <QFrame>
#include <array>
#include <cstdint>

class QLabel;
class QLineEdit;
class CIpAddressPart;

// The field behaves as one control: it is one Tab stop, Tab into it puts the caret into part 0, and
// Tab or Backtab from any part leaves it. Inside it, three digits or '.' move to the next part, Left at
// the start of a part, Right at its end and Backspace at its start move between parts.
//
// Values: a part holds 0 to 255 or is blank. A part never shows a value above 255: an edit that would
// make it larger sets it to 255 at once (the Windows control clamps to the range as well, there when
// the part is completed or left).
//
// Notifications:
//   changed()                 any part's text changed, by the user or from code (EN_CHANGE); a call
//                             of SetAddress or ClearAddress reports once
//   fieldChanged(field, val)  the user changed part `field` (its new value, -1 when blank), or the
//                             caret moved from part `field` to another part of this field by a user
//                             action (IPN_FIELDCHANGED); never for changes made from code
//   OnSetFocus()              (virtual) the input focus came into the field from another widget
//   OnMouseActivate()         (virtual) a mouse button was pressed over the field, after the field
//                             handled the press itself
class CIpAddressCtrl : public QFrame {
    Q_OBJECT
public:
    static constexpr int kFieldCount = 4;

    explicit CIpAddressCtrl(QWidget* parent = nullptr);
    ~CIpAddressCtrl() override;

    // Reads the four parts in dotted order (a blank part reads as 0); returns how many are filled.
    int GetAddress(uint8_t& field0, uint8_t& field1, uint8_t& field2, uint8_t& field3) const;
    int GetAddress(std::array<uint8_t, 4>& fields) const;
    // Fills all four parts.
    void SetAddress(uint8_t field0, uint8_t field1, uint8_t field2, uint8_t field3);
    void SetAddress(const std::array<uint8_t, 4>& fields);
    // Blanks all four parts.
    void ClearAddress();
    // True when every part is blank.
    bool IsBlank() const;
    // One part's value, or -1 when it is blank or `field` is not 0 to 3.
    int GetField(int field) const;
    // Puts the caret into part `field` with its text selected; a `field` outside 0 to 3 chooses the
    // first blank part, or part 0 when none is blank (as IPM_SETFOCUS).
    void SetFieldFocus(int field);

    // The line edit of one part (0 to 3), for event-level tests and accessibility.
    QLineEdit* FieldEdit(int field) const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    void changed();
    void fieldChanged(int field, int value);

protected:
    virtual void OnSetFocus() {}
    virtual void OnMouseActivate() {}

    void focusInEvent(QFocusEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    friend class CIpAddressPart;

    enum class Caret { SelectAll, Start, End };

    void layoutParts();
    void moveToField(int field, Caret caret);
    void setFieldText(int field, const QString& text);
    bool tabOut(bool next);
    // Hooks called by the parts.
    void partKeyPress(int field, QKeyEvent* event);
    void partTextEdited(int field);
    void partFocusIn(int field, Qt::FocusReason reason);
    void partFocusOut(int field, Qt::FocusReason reason);
    void partMousePressed();

    std::array<CIpAddressPart*, kFieldCount> m_parts{};
    std::array<QLabel*, kFieldCount - 1> m_dots{};
    int m_nFocusField = -1; // part holding the caret, -1 while the focus is elsewhere
    int m_nKeyDepth = 0;    // > 0 while a key press is processed (its edit reports after it)
    bool m_bEditedInKey = false;
    bool m_bSettingFromCode = false;
};
