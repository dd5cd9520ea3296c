// CMaskAddressCtrl: self-fill after the focus comes in or a mouse button is pressed over the field.
#include "mask_address_ctrl.h"

void CMaskAddressCtrl::OnSetFocus() {
    FillIfBlank();
}

void CMaskAddressCtrl::OnMouseActivate() {
    FillIfBlank();
}

// A partly or fully filled mask is the user's: only a field with no part filled is set.
void CMaskAddressCtrl::FillIfBlank() {
    std::array<uint8_t, 4> fields{};
    if (GetAddress(fields) == 0)
        SetAddress(255, 255, 255, 0);
}
