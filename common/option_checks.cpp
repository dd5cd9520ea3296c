// CLI11 validators over the layer's readers of numbers and addresses.
#include "option_checks.h"

#include "exit_status.h"
#include "listen_address.h"
#include "number_text.h"

namespace sarnel_common {

CLI::Validator whole_number(long long low, long long high) {
    return CLI::Validator(
        [low, high](std::string& value) -> std::string {
            try {
                // CLI11 reads "010" as octal: it gets the number in plain decimal.
                value = std::to_string(parse_integer("", value, low, high));
                return "";
            } catch (const UsageError& e) {
                return std::string(e.what()).substr(2); // without the empty name and ": " (CLI11 gives it)
            }
        },
        "");
}

CLI::Validator listen_address(int lowest_port) {
    return CLI::Validator(
        [lowest_port](std::string& value) -> std::string {
            ListenAddress unused;
            return parse_listen_address(value, unused, lowest_port) ? "" : listen_address_problem(value);
        },
        "");
}

} // namespace sarnel_common
