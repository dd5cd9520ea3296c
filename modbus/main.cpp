// sarnel-modbus: serves acquisition cards to Modbus TCP clients.
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

#include "card_poller.h"
#include "card_shared.h"
#include "completions.h"
#include "descriptors.h"
#include "exit_status.h"
#include "listener.h"
#include "log.h"
#include "options.h"
#include "request.h"
#include "server.h"
#include "stop_signals.h"

using namespace sarnel_modbus;
using sarnel_common::kExitFailed;

namespace {

constexpr int kBacklog = 64;
constexpr int kDescriptorsPerCard = 3; // a socket or a line, and the library's wake-ups

int run(const Options& o, Log& log) {
    // SIGINT, SIGTERM and SIGHUP make the stop descriptor readable: the server returns, the poll
    // threads end, the card is closed and its lock let go, the sockets closed.
    const sarnel_common::StopSignals stop;

    std::vector<int> listen_fds;
    for (std::size_t i = 0; i < o.listen.size(); ++i) {
        std::string error;
        const int fd = open_listener(o.listen_addresses[i], kBacklog, error);
        if (fd < 0)
            sarnel_common::fail(log, kExitFailed, "cannot listen on " + o.listen[i] + ": " + error);
        listen_fds.push_back(fd);
    }

    // Each client takes a descriptor: the bound stays within what the process may open.
    const long reserved = static_cast<long>(o.cards.size()) * kDescriptorsPerCard + 1;
    const ClientRoom room = make_room_for_clients(o.max_clients, reserved);
    if (room.fit < 1)
        sarnel_common::fail(log, kExitFailed,
                            "only " + std::to_string(room.limit) +
                                " files may be open (RLIMIT_NOFILE): too few to serve a client");
    const int max_clients = static_cast<int>(room.fit);
    if (max_clients < o.max_clients)
        log.warn("--max-clients " + std::to_string(o.max_clients) + " lowered to " +
                 std::to_string(max_clients) + ": the process may open " + std::to_string(room.limit) +
                 " files (RLIMIT_NOFILE)");

    // Each client has one write at most under way: the bound sizes every queue once.
    Completions completions(max_clients);
    if (!completions.ready())
        sarnel_common::fail(log, kExitFailed, "cannot make an eventfd");
    CardTable table{};
    std::vector<std::unique_ptr<CardShared>> shared;
    std::vector<std::unique_ptr<CardPoller>> pollers;
    for (const CardOption& c : o.cards) {
        shared.push_back(std::make_unique<CardShared>(c.unit, max_clients));
        table[static_cast<std::size_t>(c.unit)] = shared.back().get();
        // Takes the card's lock: another program holding it ends this one (exit 1).
        pollers.push_back(std::make_unique<CardPoller>(*shared.back(), c.choice, o.keeper, o.rate,
                                                       o.rate_option, completions, log));
    }
    for (auto& p : pollers)
        p->open_first(); // a device that is no serial port ends the start (exit 1)

    RequestHandler handler(table, o.allow_writes, o.word_order);
    if (!handler.ready())
        sarnel_common::fail(log, kExitFailed, "cannot set up libmodbus");
    ServerSettings settings;
    settings.max_clients = max_clients;
    settings.idle_timeout_s = o.idle_timeout_s;
    Server server(listen_fds, settings, table, handler, completions, log);
    for (auto& p : pollers)
        p->start();
    std::string where;
    for (const std::string& l : o.listen)
        where += (where.empty() ? "" : ", ") + l;
    log.detail("serving " + std::to_string(o.cards.size()) + " card(s) on " + where +
               (o.allow_writes ? ", writes allowed" : ", writes refused"));
    server.run(sarnel_common::StopSignals::fd());
    log.detail("stopping");
    for (auto& p : pollers)
        p->stop();
    for (const int fd : listen_fds)
        close(fd);
    return sarnel_common::kExitOk;
}

} // namespace

int main(int argc, char** argv) {
    Log log(kProgram, false);
    const ParseOutcome parsed = parse_options(std::vector<std::string>(argv + 1, argv + argc));
    if (!parsed.usage.empty())
        return sarnel_common::usage_hint(log, parsed.usage);
    if (!parsed.options) {
        std::fputs(parsed.out.c_str(), stdout);
        return sarnel_common::kExitOk;
    }
    log.set_verbose(parsed.options->verbose);
    try {
        return run(*parsed.options, log);
    } catch (const sarnel_common::Failure& e) {
        if (*e.what())
            log.warn(e.what());
        return e.status;
    }
}
