// Process-wide values of Halcyra_Test.
#pragma once

#include "toolkit/draw/sys_colors.h"

#include <cstdint>
#include <string>

extern std::string g_strCardIp;       // the card's address, read from ipconfig.ini key IP
extern std::string g_strCardMask;     // key Mark, read at the same time
extern std::string g_strCardGateway;  // key GateWay, read at the same time
extern COLORREF g_crOutputOn;         // background of an output button whose output is on
extern COLORREF g_crOutputOff;        // background of an output button whose output is off
extern std::uint8_t g_byLastRefState; // the reference-search status byte last shown
