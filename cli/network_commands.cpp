// The card's network settings (set-ip) and its reset: both ask for --yes before they send.
#include <memory>

#include "card.h"
#include "commands.h"
#include "failure.h"
#include "values.h"

namespace sarnel_cli {

namespace {

struct SetIpArguments {
    std::string address;
    std::string mask;
    std::string gateway;
    bool yes = false;
};

void set_ip_command(const Globals& g, const SetIpArguments& a) {
    const LinkChoice link = g.link_choice();
    require_udp(link, "set-ip");
    const auto address = parse_ipv4(a.address);
    const auto mask = parse_ipv4(a.mask);
    const auto gateway = parse_ipv4(a.gateway);
    if (!a.yes)
        throw UsageError("set-ip would give the card at " + link.where + " the address " + a.address +
                         ", mask " + a.mask + " and gateway " + a.gateway + "; add --yes to do it");
    Card card(link);
    card.check(card.change_ip(address, mask, gateway), "network settings");
}

void reset_command(const Globals& g, bool yes) {
    const LinkChoice link = g.link_choice();
    require_udp(link, "reset");
    if (!yes)
        throw UsageError("reset would reset the card at " + link.where + "; add --yes to do it");
    Card card(link);
    card.check(card.reset_card(), "reset");
}

} // namespace

void add_network_commands(Commands& commands) {
    auto ip = std::make_shared<SetIpArguments>();
    CLI::App* c = commands.add("set-ip", "change the card's address, mask and gateway (UDP only)",
                               [ip](const Globals& g) { set_ip_command(g, *ip); });
    c->add_option("address", ip->address)->type_name("ADDRESS")->required();
    c->add_option("mask", ip->mask)->type_name("MASK")->required();
    c->add_option("gateway", ip->gateway)->type_name("GATEWAY")->required();
    c->add_flag("--yes", ip->yes, "really send them");

    auto yes = std::make_shared<bool>(false);
    c = commands.add("reset", "reset the card (UDP only)",
                     [yes](const Globals& g) { reset_command(g, *yes); });
    c->add_flag("--yes", *yes, "really reset it");
}

} // namespace sarnel_cli
