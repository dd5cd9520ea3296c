// The topic names of one card under PREFIX/NAME/.
#include "topics.h"

namespace sarnel_mqtt {

Topics::Topics(const std::string& prefix, const std::string& name)
    : base(prefix + "/" + name + "/"), state(base + "state"), positions(base + "positions"),
      status(base + "status"), inputs(base + "inputs"), outputs(base + "outputs"), latch(base + "latch"),
      firmware(base + "firmware"), error(base + "error"), commands(base + "set/#"),
      set_prefix(base + "set/") {}

std::string Topics::command_of(const std::string& topic) const {
    if (topic.size() <= set_prefix.size() || topic.compare(0, set_prefix.size(), set_prefix) != 0)
        return {};
    return topic.substr(set_prefix.size());
}

} // namespace sarnel_mqtt
