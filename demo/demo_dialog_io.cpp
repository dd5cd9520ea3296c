// CDemoDialog: the input boxes and output buttons (ShowOutputs, ToggleOutput, input clicks).
#include "demo_dialog.h"

#include "demo_globals.h"
#include "toolkit/dialog/dialog_items.h"

#include "sarnel.h"

#include <QCheckBox>

// Keeps the panel in step with the card, not with the mouse. A click on an output reads the port,
// writes the opposite bit and changes the button only if the write succeeded; a click on an input
// box is undone from the last polled word. Outputs count from 1 and input bits from 0, so output n
// is bit n - 1.
void CDemoDialog::BindPanelHandlers() {
    for (int n = 1; n <= 8; ++n)
        connect(&m_outputButtons[n - 1], &QPushButton::clicked, this, [this, n] { ToggleOutput(n); });
    for (int bit = 0; bit < 16; ++bit)
        if (auto* box = qobject_cast<QCheckBox*>(GetDlgItem(kInputBoxIds[bit])))
            connect(box, &QCheckBox::clicked, this, [this, bit] { OnInputClicked(bit); });
}

void CDemoDialog::FocusDialog() {
    setFocus(Qt::OtherFocusReason);
}

void CDemoDialog::SetOutputLook(int n, bool on) {
    CColorButton& button = m_outputButtons[n - 1];
    button.setText(QString::asprintf("%d", n) + (on ? QStringLiteral(" ON") : QStringLiteral(" OFF")));
    const COLORREF colour = on ? g_crOutputOn : g_crOutputOff;
    button.SetSlotColor(CColorButton::SLOT_NORMAL_BACK, colour, TRUE);
    button.SetSlotColor(CColorButton::SLOT_HOT_BACK, colour, TRUE);
}

void CDemoDialog::ShowOutputs(std::uint8_t value) {
    for (int n = 1; n <= 8; ++n) {
        SetOutputLook(n, (value >> (n - 1)) & 1);
        FocusDialog();
    }
}

void CDemoDialog::ToggleOutput(int n) {
    if (!Net_Read_OutPort(&m_byOutputs))
        return;
    // With m_byOutputs at 0x05 and n = 3, bit 2 is set, so 0 is written and the button turns to
    // OFF.
    const bool on = (m_byOutputs >> (n - 1)) & 1;
    if (!Net_Write_OutBit(static_cast<std::uint8_t>(n), on ? 0 : 1)) {
        FocusDialog();
        return;
    }
    SetOutputLook(n, !on);
    FocusDialog();
}

void CDemoDialog::OnInputClicked(int bit) {
    CheckDlgButton(this, kInputBoxIds[bit], (m_wInputs >> bit) & 1);
}
