// Plain Windows-style scalar types shared by the toolkit layer and the widgets built on it.
#pragma once

#include <cstdint>

using BOOL = int32_t; // a 32-bit flag: zero or non-zero
#ifndef TRUE
constexpr BOOL TRUE = 1;
#endif
#ifndef FALSE
constexpr BOOL FALSE = 0;
#endif
