// The owner-draw paint request: the item rectangle and the ODS_ state bits of one paint.
#pragma once

#include "toolkit/draw/gdi_rect.h"

#include <cstdint>

enum : uint32_t {
    ODS_SELECTED = 0x0001,
    ODS_DISABLED = 0x0004,
    ODS_FOCUS = 0x0010,
};

struct DrawItemRequest {
    GdiRect rcItem;         // the control's client rectangle
    uint32_t itemState = 0; // ODS_ bits
};
