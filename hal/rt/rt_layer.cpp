// The programs' layer as sarnel_rt's C code calls it at load: card texts checked by the layer's
// rule, and the cards' advisory locks taken through its CardLock.
#include "rt_layer.h"

#include <cstdio>
#include <string>

#include "card_choice.h"
#include "card_lock.h"
#include "rt_card.h"

namespace {

sarnel_common::CardLock locks[RT_MAX_CARDS];

void copy(const std::string& text, char* problem, size_t size) {
    std::snprintf(problem, size, "%s", text.c_str());
}

// shared= with 1 for card `index`: "shared=1", "shared=0,1", ...
std::string shared_hint(int index) {
    std::string hint = "shared=";
    for (int i = 0; i < index; ++i) {
        hint += "0,";
    }
    return hint + "1";
}

} // namespace

extern "C" int rt_card_link(const char* uri, char* problem, size_t size) {
    try {
        return sarnel_common::card_link("cards", uri);
    } catch (const std::exception& e) {
        copy(e.what(), problem, size);
    }
    return 0;
}

extern "C" enum rt_lock_outcome rt_lock_take(int index, const char* uri, char* problem, size_t size) {
    try {
        std::string text;
        switch (locks[index].take(uri, text)) {
        case sarnel_common::CardLock::Outcome::kTaken:
            return RT_LOCK_TAKEN;
        case sarnel_common::CardLock::Outcome::kHeld:
            // The programs' "give --shared": this module's way is its shared= parameter.
            copy(text.substr(0, text.find("; give --shared")) + "; give " + shared_hint(index) +
                     " to only read it",
                 problem, size);
            return RT_LOCK_HELD;
        case sarnel_common::CardLock::Outcome::kNoLock:
            copy(text, problem, size);
            return RT_LOCK_NONE;
        }
    } catch (const std::exception& e) {
        copy(e.what(), problem, size);
    }
    return RT_LOCK_NONE;
}

extern "C" void rt_lock_release_all(void) {
    for (auto& lock : locks) {
        lock.release();
    }
}
