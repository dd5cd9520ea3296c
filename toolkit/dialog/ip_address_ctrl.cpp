// CIpAddressCtrl: four borderless number edits and three dots inside one sunken frame.
#include "toolkit/dialog/ip_address_ctrl.h"

#include <QApplication>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QRegularExpressionValidator>

namespace {
// Presents four line edits as one IPv4 control. Each part forwards keys, focus changes and presses
// to the owner, which decides whether the line edit handles a key or the caret moves to a
// neighbour. m_nFocusField remembers the part last holding the caret, and by it the control tells
// arrival from outside (OnSetFocus) from a move between parts (fieldChanged). m_bSettingFromCode
// mutes per-part signals during programmatic changes, and m_nKeyDepth delays an edit's report
// until its key is finished.
constexpr int kMaxValue = 255;
constexpr int kMaxDigits = 3;
} // namespace

// One part of the field: a QLineEdit that hands its keys, focus changes and mouse presses to its owner.
class CIpAddressPart : public QLineEdit {
public:
    CIpAddressPart(CIpAddressCtrl* owner, int field) : QLineEdit(owner), m_owner(owner), m_nField(field) {
        setFrame(false);
        setAlignment(Qt::AlignCenter);
        setMaxLength(kMaxDigits);
        // The pattern limits only the characters and their number, so 256 to 999 get through here
        // and are cut to 255 in partTextEdited.
        setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]{0,3}")), this));
        // The whole field is one Tab stop (the owner); a part takes the focus only by click or from code.
        setFocusPolicy(Qt::ClickFocus);
        setTextMargins(0, 0, 0, 0);
    }

    // Gives the owner a way back to the line edit's protected handler for the keys it does not
    // handle itself.
    void baseKeyPress(QKeyEvent* event) { QLineEdit::keyPressEvent(event); }

protected:
    void keyPressEvent(QKeyEvent* event) override { m_owner->partKeyPress(m_nField, event); }
    void focusInEvent(QFocusEvent* event) override {
        QLineEdit::focusInEvent(event);
        m_owner->partFocusIn(m_nField, event->reason());
    }
    void focusOutEvent(QFocusEvent* event) override {
        QLineEdit::focusOutEvent(event);
        m_owner->partFocusOut(m_nField, event->reason());
    }
    void mousePressEvent(QMouseEvent* event) override {
        QLineEdit::mousePressEvent(event);
        m_owner->partMousePressed();
    }
    bool focusNextPrevChild(bool next) override { return m_owner->tabOut(next); }

private:
    CIpAddressCtrl* m_owner;
    int m_nField;
};

CIpAddressCtrl::CIpAddressCtrl(QWidget* parent) : QFrame(parent) {
    setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
    setBackgroundRole(QPalette::Base);
    setAutoFillBackground(true);
    setFocusPolicy(Qt::StrongFocus);
    for (int i = 0; i < kFieldCount; ++i) {
        auto* part = new CIpAddressPart(this, i);
        m_parts[i] = part;
        // textEdited fires for user edits only, while textChanged fires for setText as well; hence
        // the clamp and fieldChanged hang on the first and changed() on the second.
        connect(part, &QLineEdit::textEdited, this, [this, i] { partTextEdited(i); });
        connect(part, &QLineEdit::textChanged, this, [this] {
            if (!m_bSettingFromCode)
                emit changed();
        });
    }
    for (auto& dot : m_dots) {
        dot = new QLabel(QStringLiteral("."), this);
        dot->setAlignment(Qt::AlignCenter);
        dot->setForegroundRole(QPalette::Text);
    }
    layoutParts();
}

CIpAddressCtrl::~CIpAddressCtrl() = default;

int CIpAddressCtrl::GetAddress(uint8_t& field0, uint8_t& field1, uint8_t& field2, uint8_t& field3) const {
    std::array<uint8_t, 4> fields{};
    const int filled = GetAddress(fields);
    field0 = fields[0];
    field1 = fields[1];
    field2 = fields[2];
    field3 = fields[3];
    return filled;
}

int CIpAddressCtrl::GetAddress(std::array<uint8_t, 4>& fields) const {
    int filled = 0;
    for (int i = 0; i < kFieldCount; ++i) {
        const int value = GetField(i);
        fields[i] = value < 0 ? 0 : static_cast<uint8_t>(value);
        if (value >= 0)
            ++filled;
    }
    return filled;
}

void CIpAddressCtrl::SetAddress(uint8_t field0, uint8_t field1, uint8_t field2, uint8_t field3) {
    SetAddress(std::array<uint8_t, 4>{field0, field1, field2, field3});
}

// Compares text, not numbers, so a part showing "007" counts as different from 7. The flag holds
// back the parts' own signals, and it is cleared before the single changed() so that edits made in
// a connected slot report normally.
void CIpAddressCtrl::SetAddress(const std::array<uint8_t, 4>& fields) {
    bool differs = false;
    m_bSettingFromCode = true;
    for (int i = 0; i < kFieldCount; ++i) {
        const QString text = QString::number(fields[i]);
        // The comparison must come before setFieldText, which makes the two texts equal.
        differs = differs || m_parts[i]->text() != text;
        setFieldText(i, text);
    }
    m_bSettingFromCode = false;
    if (differs)
        emit changed();
}

void CIpAddressCtrl::ClearAddress() {
    bool differs = false;
    m_bSettingFromCode = true;
    for (int i = 0; i < kFieldCount; ++i) {
        differs = differs || !m_parts[i]->text().isEmpty();
        setFieldText(i, QString());
    }
    m_bSettingFromCode = false;
    if (differs)
        emit changed();
}

bool CIpAddressCtrl::IsBlank() const {
    for (const auto* part : m_parts)
        if (!part->text().isEmpty())
            return false;
    return true;
}

int CIpAddressCtrl::GetField(int field) const {
    if (field < 0 || field >= kFieldCount || m_parts[field]->text().isEmpty())
        return -1;
    // Text such as 300 reads as 255, which keeps the uint8_t cast in GetAddress within range.
    return std::min(m_parts[field]->text().toInt(), kMaxValue);
}

void CIpAddressCtrl::SetFieldFocus(int field) {
    if (field < 0 || field >= kFieldCount) {
        field = 0;
        for (int i = 0; i < kFieldCount; ++i)
            if (m_parts[i]->text().isEmpty()) {
                field = i;
                break;
            }
    }
    // Keeps moveToField from emitting fieldChanged for the part being left; OnSetFocus still runs
    // when the focus comes from outside.
    m_bSettingFromCode = true;
    moveToField(field, Caret::SelectAll);
    m_bSettingFromCode = false;
}

QLineEdit* CIpAddressCtrl::FieldEdit(int field) const {
    return field >= 0 && field < kFieldCount ? m_parts[field] : nullptr;
}

QSize CIpAddressCtrl::sizeHint() const {
    const QFontMetrics fm(font());
    const int partWidth = fm.horizontalAdvance(QStringLiteral("000")) + 4;
    const int dotWidth = fm.horizontalAdvance(QLatin1Char('.')) + 2;
    const int frame = 2 * frameWidth();
    return {kFieldCount * partWidth + (kFieldCount - 1) * dotWidth + frame, fm.height() + 2 + frame};
}

QSize CIpAddressCtrl::minimumSizeHint() const {
    return sizeHint();
}

void CIpAddressCtrl::focusInEvent(QFocusEvent* event) {
    QFrame::focusInEvent(event);
    // The frame itself holds no caret: pass the focus on to a part.
    const Qt::FocusReason reason = event->reason();
    // On return from another window or a popup the caret goes back to the remembered part, and its
    // text is not selected anew.
    if (reason == Qt::ActiveWindowFocusReason || reason == Qt::PopupFocusReason) {
        m_parts[m_nFocusField >= 0 ? m_nFocusField : 0]->setFocus(reason);
        return;
    }
    m_parts[0]->setFocus(reason);
    m_parts[0]->selectAll();
}

void CIpAddressCtrl::mousePressEvent(QMouseEvent* event) {
    QFrame::mousePressEvent(event);
    // QWidget's handler ignores the press, which would pass it on to the parent widget; accepting
    // it ends it here.
    event->accept();
    OnMouseActivate();
}

void CIpAddressCtrl::resizeEvent(QResizeEvent* event) {
    QFrame::resizeEvent(event);
    layoutParts();
}

void CIpAddressCtrl::changeEvent(QEvent* event) {
    QFrame::changeEvent(event);
    // The dots' width is measured from the font, so the parts must be placed again when it
    // changes.
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange)
        layoutParts();
}

void CIpAddressCtrl::layoutParts() {
    const QRect area = contentsRect();
    const int dotWidth = fontMetrics().horizontalAdvance(QLatin1Char('.')) + 2;
    // With a 120 pixel area and 5 pixel dots, (120 - 15) / 4 gives 26 for the first three parts;
    // the last starts at 93 and gets 27. The max keeps widths from going negative in a very narrow
    // field.
    const int partWidth = std::max(0, (area.width() - (kFieldCount - 1) * dotWidth) / kFieldCount);
    int x = area.left();
    for (int i = 0; i < kFieldCount; ++i) {
        // The last part takes the pixels that the division left over.
        const int width = i + 1 < kFieldCount ? partWidth : std::max(0, area.right() + 1 - x);
        m_parts[i]->setGeometry(x, area.top(), width, area.height());
        x += width;
        if (i + 1 < kFieldCount) {
            m_dots[i]->setGeometry(x, area.top(), dotWidth, area.height());
            x += dotWidth;
        }
    }
}

void CIpAddressCtrl::setFieldText(int field, const QString& text) {
    // setText moves the cursor to the end and drops the selection, so equal text is left alone.
    if (m_parts[field]->text() != text)
        m_parts[field]->setText(text);
}

// Moves the caret and does the reporting itself: since m_nFocusField already names the target,
// partFocusIn returns early and nothing is reported twice. Callers pass a valid index.
void CIpAddressCtrl::moveToField(int field, Caret caret) {
    const int from = m_nFocusField;
    CIpAddressPart* part = m_parts[field];
    m_nFocusField = field; // so that the part's focus-in sees no move of its own
    part->setFocus(Qt::OtherFocusReason);
    // The window's focus widget is asked, not the application's, because it is also known while
    // the window is inactive.
    if (window()->focusWidget() != part) {
        m_nFocusField = from; // hidden or disabled: the focus did not move
        return;
    }
    switch (caret) {
    case Caret::SelectAll:
        part->selectAll();
        break;
    case Caret::Start:
        part->setCursorPosition(0);
        break;
    case Caret::End:
        part->setCursorPosition(static_cast<int>(part->text().size()));
        break;
    }
    if (from < 0)
        OnSetFocus();
    else if (from != field && !m_bSettingFromCode)
        emit fieldChanged(from, GetField(from));
}

bool CIpAddressCtrl::tabOut(bool next) {
    // The next Tab stop is found from the field's own place in the focus chain: its parts may sit
    // elsewhere in the chain (QWidget::setTabOrder moves a widget without its children).
    for (QWidget* w = this;;) {
        w = next ? w->nextInFocusChain() : w->previousInFocusChain();
        // The focus chain is a ring, so coming back to the field means that no other Tab stop
        // exists.
        if (w == this)
            return false;
        if (isAncestorOf(w) || w->window() != window())
            continue;
        if ((w->focusPolicy() & Qt::TabFocus) == Qt::TabFocus && w->isEnabled() && w->isVisibleTo(window())) {
            w->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
            return true;
        }
    }
}

// Tries the control's own keys first: a digit after a full part, then dot or space, then the edge
// keys. What remains goes to the line edit. Text, caret and selection are read before the key
// changes them.
void CIpAddressCtrl::partKeyPress(int field, QKeyEvent* event) {
    CIpAddressPart* part = m_parts[field];
    const QString text = part->text();
    const int pos = part->cursorPosition();
    const bool noSelection = !part->hasSelectedText();
    const bool last = field + 1 == kFieldCount;
    const bool commandModifier =
        event->modifiers().testAnyFlags(Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
    const bool shift = event->modifiers().testFlag(Qt::ShiftModifier);
    // With Ctrl, Alt or Meta held the key counts as no typed text, so shortcuts reach the line
    // edit.
    const QString typed = commandModifier ? QString() : event->text();
    const bool digit = typed.size() == 1 && typed[0] >= QLatin1Char('0') && typed[0] <= QLatin1Char('9');

    if (digit && text.size() == kMaxDigits && noSelection && pos == kMaxDigits) {
        // A full part: the digit starts the next part.
        event->accept();
        if (!last) {
            moveToField(field + 1, Caret::SelectAll);
            // Once the move has been made, the next part is either blank or fully selected, so the
            // nested call passes the full-part test and types the digit there. With "192"
            // complete, a typed 5 replaces the next part's text. In the last part the digit is
            // dropped.
            partKeyPress(field + 1, event);
        }
        return;
    }
    if (typed == QLatin1String(".") || typed == QLatin1String(" ")) {
        event->accept();
        // A blank part keeps the caret, so a second dot in "10.." does not skip a part.
        if (!text.isEmpty() && !last)
            moveToField(field + 1, Caret::SelectAll);
        return;
    }
    // Shift is left to the line edit because it extends the selection, and with a selection the
    // arrows and Backspace act on that first.
    if (!commandModifier && !shift && noSelection) {
        const int key = event->key();
        if ((key == Qt::Key_Left || key == Qt::Key_Backspace) && pos == 0 && field > 0) {
            event->accept();
            moveToField(field - 1, Caret::End);
            return;
        }
        if (key == Qt::Key_Right && pos == text.size() && !last) {
            event->accept();
            moveToField(field + 1, Caret::Start);
            return;
        }
    }

    // partTextEdited runs inside baseKeyPress and, seeing the depth above zero, only sets
    // m_bEditedInKey; the report follows below, when text and caret are final.
    ++m_nKeyDepth;
    m_bEditedInKey = false;
    part->baseKeyPress(event);
    --m_nKeyDepth;
    const bool edited = m_bEditedInKey;
    m_bEditedInKey = false;
    // Worked out before fieldChanged is emitted, since a slot may alter the part. Typing 300 is
    // cut to "255" with the caret at the end and advances; a digit put into the middle of "12"
    // leaves the caret at 2 and does not.
    const bool advance = digit && edited && !last && part->text().size() == kMaxDigits &&
                         part->cursorPosition() == kMaxDigits && !part->hasSelectedText();
    if (edited)
        emit fieldChanged(field, GetField(field));
    // A slot may have moved the focus, so it is checked again. The move then emits fieldChanged
    // for this part a second time, now for leaving it.
    if (advance && window()->focusWidget() == part)
        moveToField(field + 1, Caret::SelectAll);
}

void CIpAddressCtrl::partTextEdited(int field) {
    CIpAddressPart* part = m_parts[field];
    if (!part->text().isEmpty() && part->text().toInt() > kMaxValue)
        part->setText(QString::number(kMaxValue));
    // Edits without a key press, such as a paste from the context menu, have no later point to
    // report from and do so at once.
    if (m_nKeyDepth > 0)
        m_bEditedInKey = true; // reported once the key has been handled
    else
        emit fieldChanged(field, GetField(field));
}

void CIpAddressCtrl::partFocusIn(int field, Qt::FocusReason reason) {
    const int from = m_nFocusField;
    m_nFocusField = field;
    // Equal when moveToField made the move or the window became active again; neither is news
    // here.
    if (from == field)
        return;
    if (from >= 0) {
        if (!m_bSettingFromCode)
            emit fieldChanged(from, GetField(from));
        return;
    }
    if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason)
        OnSetFocus();
}

void CIpAddressCtrl::partFocusOut(int /*field*/, Qt::FocusReason reason) {
    // Window changes give the focus back to the same part later.
    if (reason == Qt::ActiveWindowFocusReason || reason == Qt::PopupFocusReason)
        return;
    // Qt sets the new focus widget before it sends the focus-out, so this already names the
    // receiver. If that is the frame or a part, m_nFocusField stays for partFocusIn to compare
    // with.
    QWidget* now = QApplication::focusWidget();
    if (now && (now == this || isAncestorOf(now)))
        return;
    // Makes the next focus-in count as an arrival from outside.
    m_nFocusField = -1;
}

void CIpAddressCtrl::partMousePressed() {
    OnMouseActivate();
}
