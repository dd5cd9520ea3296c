// Process-wide values of Halcyra_Test, with their initial values.
#include "demo_globals.h"

std::string g_strCardIp;
std::string g_strCardMask;
std::string g_strCardGateway;
COLORREF g_crOutputOn = RGB(200, 10, 10);
COLORREF g_crOutputOff = RGB(0, 0, 0);
std::uint8_t g_byLastRefState = 0xAA;
