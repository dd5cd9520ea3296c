// ipconfig.ini: the one settings file of Halcyra_Test, its section, keys and first values.
#pragma once

#include <string>

// The card's network settings as the file holds them (dotted-decimal texts).
struct CardSettings {
    std::string strIp;
    std::string strMask;
    std::string strGateway;
};

// Writes the first settings (the card's built-in address, 255.255.255.0, the default gateway) when
// ipconfig.ini does not exist in the working directory; leaves an existing file as it is.
void CreateDefaultCardSettings();
// Reads the three keys of section IPInfo; a missing key reads as an empty text.
CardSettings ReadCardSettings();
// Writes the three keys; the results are not examined (the card is told even when the file cannot
// be written).
void WriteCardSettings(const char* ip, const char* mask, const char* gateway);
