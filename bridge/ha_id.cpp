// Home Assistant's id form of a name (lower case, `_` kept, other characters folded), and the
// escaped form earlier releases of the bridge used, so that their configs can be found.
#include "ha_id.h"

namespace sarnel_mqtt {

namespace {

// U+00C0 to U+00FF as Home Assistant's slugify folds them; "" for the signs it drops.
constexpr const char* kLatin1[64] = {
    "a", "a", "a", "a", "a", "a", "ae", "c", "e", "e", "e", "e", "i", "i", "i",  "i",  // C0-CF
    "d", "n", "o", "o", "o", "o", "o",  "",  "o", "u", "u", "u", "u", "y", "th", "ss", // D0-DF
    "a", "a", "a", "a", "a", "a", "ae", "c", "e", "e", "e", "e", "i", "i", "i",  "i",  // E0-EF
    "d", "n", "o", "o", "o", "o", "o",  "",  "o", "u", "u", "u", "u", "y", "th", "y",  // F0-FF
};

} // namespace

std::string ha_id(const std::string& text) {
    std::string id;
    bool gap = false; // a run of folded characters waits to become one '_'
    auto put = [&](const std::string& piece) {
        if (gap && !id.empty())
            id += '_';
        gap = false;
        id += piece;
    };
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) {
            put(std::string(1, static_cast<char>(c)));
        } else if (c >= 'A' && c <= 'Z') {
            put(std::string(1, static_cast<char>(c - 'A' + 'a')));
        } else if ((c == 0xc3) && i + 1 < text.size() &&
                   (static_cast<unsigned char>(text[i + 1]) & 0xc0) == 0x80) {
            // U+00C0 to U+00FF: 0xC3 then 0x80 to 0xBF.
            const char* folded = kLatin1[static_cast<unsigned char>(text[++i]) - 0x80];
            if (*folded)
                put(folded);
            else
                gap = true;
        } else {
            // '_' and any other character (a multi-byte one whole): one '_' with its neighbours.
            if (c >= 0xc0)
                while (i + 1 < text.size() && (static_cast<unsigned char>(text[i + 1]) & 0xc0) == 0x80)
                    ++i;
            gap = true;
        }
    }
    return id;
}

std::string escaped_id(const std::string& text) {
    static const char* const kHexDigits = "0123456789abcdef";
    std::string id;
    for (const unsigned char c : text) {
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-') {
            id += static_cast<char>(c);
        } else {
            id += '_';
            id += kHexDigits[c >> 4];
            id += kHexDigits[c & 15];
        }
    }
    return id;
}

} // namespace sarnel_mqtt
