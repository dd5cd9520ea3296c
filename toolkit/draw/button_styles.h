// Push-button style numbers and dialog codes, as Windows numbers them.
#pragma once

#include <cstdint>

// Names the numbers for button types, dialog codes and check states.
enum : uint32_t {
    BS_PUSHBUTTON = 0x00,
    BS_DEFPUSHBUTTON = 0x01,
    BS_CHECKBOX = 0x02,
    BS_AUTOCHECKBOX = 0x03,
    BS_RADIOBUTTON = 0x04,
    BS_3STATE = 0x05,
    BS_AUTO3STATE = 0x06,
    BS_GROUPBOX = 0x07,
    BS_USERBUTTON = 0x08,
    BS_AUTORADIOBUTTON = 0x09,
    BS_PUSHBOX = 0x0A,
    BS_OWNERDRAW = 0x0B,
    // The types are consecutive numbers, not flags: mask first, then compare the whole value, as
    // 0x03 is BS_AUTOCHECKBOX.
    BS_TYPEMASK = 0x1F,
};

enum : uint32_t {
    DLGC_DEFPUSHBUTTON = 0x0010,
    DLGC_UNDEFPUSHBUTTON = 0x0020,
    DLGC_BUTTON = 0x2000,
};

enum : int { BST_UNCHECKED = 0, BST_CHECKED = 1, BST_INDETERMINATE = 2 };
