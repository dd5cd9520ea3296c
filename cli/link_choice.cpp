// Chooses the link from the options or the SARNEL_CARD variable, checking every value.
#include "link_choice.h"

#include "failure.h"
#include "values.h"

namespace sarnel_cli {

namespace {

// Turns the link options or the environment value into one LinkChoice. choose_link first rejects
// combinations that clash, then takes the first source present, and the helpers check its parts.
// Nothing is opened here: every problem with the input ends in an exception.
constexpr long long kLowestBaud = 50;
constexpr long long kHighestBaud = 4000000;

std::uint32_t parse_baud(const std::string& what, const std::string& text) {
    return static_cast<std::uint32_t>(parse_integer(what, text, kLowestBaud, kHighestBaud));
}

LinkChoice udp_link(const std::string& address) {
    parse_ipv4(address); // checks the text only: the library takes it as given
    return {LinkChoice::kUdp, address, 0};
}

LinkChoice rs485_link(const std::string& device, std::uint32_t baud) {
    if (device.empty())
        throw UsageError("the RS485 device is empty");
    return {LinkChoice::kRs485, device, baud};
}

LinkChoice from_environment(const std::string& value) {
    const std::string udp = "udp:";
    const std::string rs485 = "rs485:";
    if (value.compare(0, udp.size(), udp) == 0)
        return udp_link(value.substr(udp.size()));
    if (value.compare(0, rs485.size(), rs485) == 0) {
        std::string device = value.substr(rs485.size());
        std::uint32_t baud = 115200;
        // The last @ splits off the baud rate, so a device path may hold an earlier one if a rate
        // follows. "rs485:/dev/ttyS0@9600" gives /dev/ttyS0 and 9600; without an @ the rate stays
        // 115200.
        const auto at = device.rfind('@');
        if (at != std::string::npos) {
            baud = parse_baud("SARNEL_CARD baud rate", device.substr(at + 1));
            device.erase(at);
        }
        return rs485_link(device, baud);
    }
    throw UsageError("SARNEL_CARD='" + value + "' is neither udp:ADDRESS nor rs485:DEVICE[@BAUD]");
}

} // namespace

LinkChoice choose_link(const LinkOptions& options, const char* environment) {
    if (options.udp && options.rs485)
        throw UsageError("--udp and --rs485 exclude each other");
    // Applies even when SARNEL_CARD names an RS485 device: there the rate belongs in the variable.
    if (options.baud && !options.rs485)
        throw UsageError("--baud needs --rs485 DEVICE");
    if (options.udp)
        return udp_link(*options.udp);
    if (options.rs485)
        return rs485_link(*options.rs485, options.baud ? parse_baud("--baud", *options.baud) : 115200);
    // A variable that is set but empty counts as not set.
    if (environment && *environment)
        return from_environment(environment);
    throw UsageError("no card given: use --udp ADDRESS, --rs485 DEVICE or SARNEL_CARD");
}

} // namespace sarnel_cli
