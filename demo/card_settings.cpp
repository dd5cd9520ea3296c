// ipconfig.ini: where the file lies, its section and keys, and its first contents.
#include "card_settings.h"

#include "toolkit/dialog/profile_file.h"

#include "sarnel.h"

#include <cstdio>
#include <sys/stat.h>

namespace {

constexpr const char* kSettingsName = "ipconfig.ini";
constexpr const char* kSettingsPath = ".\\ipconfig.ini";
constexpr const char* kSection = "IPInfo";
constexpr const char* kKeyIp = "IP";
constexpr const char* kKeyMask = "Mark";
constexpr const char* kKeyGateway = "GateWay";
constexpr std::size_t kAddressRoom = 16; // 15 characters and the terminator

bool FileExists(const char* name) {
    struct stat st {};
    return ::stat(name, &st) == 0;
}

// Creates an empty file; fails when it exists meanwhile or cannot be made.
bool CreateEmptyFile(const char* name) {
    std::FILE* f = std::fopen(name, "wx");
    if (!f)
        return false;
    return std::fclose(f) == 0;
}

std::string ReadSetting(const char* key) {
    char value[kAddressRoom] = {};
    GetPrivateProfileStringA(kSection, key, "", value, sizeof value, kSettingsPath);
    return value;
}

} // namespace

void CreateDefaultCardSettings() {
    if (!FileExists(kSettingsName) && CreateEmptyFile(kSettingsName))
        WriteCardSettings(SARNEL_DEFAULT_CARD_ADDRESS, "255.255.255.0", SARNEL_DEFAULT_GATEWAY);
}

CardSettings ReadCardSettings() {
    return CardSettings{ReadSetting(kKeyIp), ReadSetting(kKeyMask), ReadSetting(kKeyGateway)};
}

void WriteCardSettings(const char* ip, const char* mask, const char* gateway) {
    WritePrivateProfileStringA(kSection, kKeyIp, ip, kSettingsPath);
    WritePrivateProfileStringA(kSection, kKeyMask, mask, kSettingsPath);
    WritePrivateProfileStringA(kSection, kKeyGateway, gateway, kSettingsPath);
}
