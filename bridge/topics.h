// The topic names of one card under PREFIX/NAME/.
#pragma once

#include <string>

namespace sarnel_mqtt {

struct Topics {
    Topics(const std::string& prefix, const std::string& name);

    std::string base; // PREFIX/NAME/
    std::string state, positions, status, inputs, outputs, latch, firmware, error;
    std::string commands;   // PREFIX/NAME/set/# (the subscription)
    std::string set_prefix; // PREFIX/NAME/set/

    // The command below set/ ("outputs/3"), or empty when `topic` is not a command topic.
    std::string command_of(const std::string& topic) const;
};

} // namespace sarnel_mqtt
