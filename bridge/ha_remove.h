// sarnel-mqtt --homeassistant-remove: clears the Home Assistant discovery configs and the retained
// states of cards (or of the whole bridge) at the broker, and ends.
#pragma once

#include <string>
#include <vector>

#include "discovery.h"
#include "log.h"
#include "mqtt_session.h"

namespace sarnel_mqtt {

// `cards`: the cards whose configs and retained topics go; with `whole_bridge` also the
// bridge's own config and state. 0 when the broker took every clearing, else 1 (said on the log).
int remove_discovery(const SessionSettings& session, const DiscoverySettings& discovery,
                     const std::vector<std::string>& cards, bool whole_bridge, Log& log);

} // namespace sarnel_mqtt
