// The card's network settings (set-ip) and its reset: both ask for --yes before they send.
#include <memory>

#include "commands.h"
#include "layer.h"
#include "sarnel_card.h"
#include "values.h"

namespace sarnel_cli {

namespace {

// Registers set-ip and reset, whose actions run only once the command line has been parsed. Both
// actions keep the same order: choose the one card, refuse unless --yes was given, open for
// writing, ask whether the command is supported, then send. Every refusal up to the --yes test
// comes before the open, so it leaves the card untouched.
struct SetIpArguments {
    std::string address;
    std::string mask;
    std::string gateway;
    bool yes = false;
};

// --yes is a flag: a value given to it (--yes=, --yes=no) is refused, not read as yes.
void add_yes_flag(CLI::App* command, bool& yes, const std::string& description) {
    command->add_flag("--yes", yes, description)->disable_flag_override();
}

void set_ip_command(const Globals& g, CardOpener& opener, const SetIpArguments& a) {
    const CardChoice choice = g.one_card();
    const auto address = parse_ipv4(a.address);
    const auto mask = parse_ipv4(a.mask);
    const auto gateway = parse_ipv4(a.gateway);
    if (sarnel_check_network(address.data(), mask.data(), gateway.data()) != SARNEL_OK)
        throw UsageError(
            "set-ip: the address " + a.address + ", mask " + a.mask + " and gateway " + a.gateway +
            " cannot work together (an unspecified, broadcast or multicast address, the network's "
            "own or broadcast address, a mask that is not contiguous, or a gateway outside the "
            "network)");
    // Without --yes this acts as a dry run: the message names the card and the three values, and
    // main turns the UsageError into a usage hint.
    if (!a.yes)
        throw UsageError("set-ip would give the card at " + choice.uri + " the address " + a.address +
                         ", mask " + a.mask + " and gateway " + a.gateway + "; add --yes to do it");
    const Card card = opener.open(choice, Access::kWrite);
    card.require(SARNEL_CMD_SET_NETWORK, "set-ip");
    card.check(sarnel_set_network(card.get(), address.data(), mask.data(), gateway.data()),
               SARNEL_CMD_SET_NETWORK);
}

void reset_command(const Globals& g, CardOpener& opener, bool yes) {
    const CardChoice choice = g.one_card();
    if (!yes)
        throw UsageError("reset would reset the card at " + choice.uri + "; add --yes to do it");
    const Card card = opener.open(choice, Access::kWrite);
    card.require(SARNEL_CMD_RESET_CARD, "reset");
    card.check(sarnel_reset_card(card.get()), SARNEL_CMD_RESET_CARD);
}

} // namespace

void add_network_commands(Commands& commands) {
    // The options store into these fields during parsing and the action reads them later, both
    // after this function has returned; the shared pointer held by the lambda keeps them alive
    // until then.
    auto ip = std::make_shared<SetIpArguments>();
    CLI::App* c = commands.add("set-ip", "change the card's address, mask and gateway (UDP only)",
                               [ip](const Globals& g, CardOpener& o) { set_ip_command(g, o, *ip); });
    c->add_option("ADDRESS", ip->address, "the card's new IPv4 address")->type_name("")->required();
    c->add_option("MASK", ip->mask, "its network mask, e.g. 255.255.255.0")->type_name("")->required();
    c->add_option("GATEWAY", ip->gateway, "its gateway, inside that network")->type_name("")->required();
    add_yes_flag(c, ip->yes, "really send them");
    c->footer("Settings that cannot work together are refused before anything is sent. The card is then\n"
              "reached at its new address.");

    // On the heap for the same reason as the set-ip arguments; it starts false, so leaving the
    // flag out means refusal.
    auto yes = std::make_shared<bool>(false);
    c = commands.add("reset", "reset the card (UDP only)",
                     [yes](const Globals& g, CardOpener& o) { reset_command(g, o, *yes); });
    add_yes_flag(c, *yes, "really reset it");
}

} // namespace sarnel_cli
