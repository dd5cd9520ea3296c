// Home Assistant's id form of a name (lower case, `_` kept, other characters folded), and the
// escaped form earlier releases of the bridge used, so that their configs can be found.
#pragma once

#include <string>

namespace sarnel_mqtt {

// "Line 3" -> "line_3", "Müller/2" -> "muller_2": ASCII letters lower-cased, digits and '_' kept,
// Latin-1 letters folded to their base letters, every other run of characters one '_', none at
// either end. Empty when nothing of `text` is left.
std::string ha_id(const std::string& text);

// The earlier releases' form: [a-zA-Z0-9-] kept, every other byte as _XX (hex).
std::string escaped_id(const std::string& text);

} // namespace sarnel_mqtt
