// The advisory locks of the sarnel_rt cards, taken at load through the programs' CardLock.
#include "rt_lock.h"

#include <cstdio>
#include <string>

#include "card_lock.h"
#include "rt_card.h"

namespace {

sarnel_common::CardLock locks[RT_MAX_CARDS];

void copy(const std::string& text, char* problem, size_t size) {
    // The user-space programs' way to share a card; this module has none.
    const std::string shown = text.substr(0, text.find("; give --shared"));
    std::snprintf(problem, size, "%s", shown.c_str());
}

} // namespace

extern "C" enum rt_lock_outcome rt_lock_take(int index, const char* uri, char* problem, size_t size) {
    try {
        std::string text;
        switch (locks[index].take(uri, text)) {
        case sarnel_common::CardLock::Outcome::kTaken:
            return RT_LOCK_TAKEN;
        case sarnel_common::CardLock::Outcome::kHeld:
            copy(text, problem, size);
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
