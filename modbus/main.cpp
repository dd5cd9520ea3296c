// sarnel-modbus: serves acquisition cards to Modbus TCP clients.
#include <csignal>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include <pthread.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include "card_poller.h"
#include "card_shared.h"
#include "completions.h"
#include "descriptors.h"
#include "listener.h"
#include "log.h"
#include "options.h"
#include "request.h"
#include "sarnel_card.h"
#include "server.h"

using namespace sarnel_modbus;

namespace {

constexpr int kBacklog = 64;
constexpr int kDescriptorsPerCard = 3; // a socket or a line, and the library's wake-ups

int fail(int code, const std::string& reason) {
    std::fprintf(stderr, "sarnel-modbus: %s\n", reason.c_str());
    return code;
}

int run(const Options& o) {
    // SIGTERM and SIGINT stop the server through a signalfd; no thread takes them otherwise.
    sigset_t stop_signals;
    sigemptyset(&stop_signals);
    sigaddset(&stop_signals, SIGTERM);
    sigaddset(&stop_signals, SIGINT);
    pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);
    std::signal(SIGPIPE, SIG_IGN);
    const int stop_fd = signalfd(-1, &stop_signals, SFD_CLOEXEC);
    if (stop_fd < 0)
        return fail(1, "cannot take the stop signals");

    std::vector<int> listen_fds;
    for (std::size_t i = 0; i < o.listen.size(); ++i) {
        std::string error;
        const int fd = open_listener(o.listen_addresses[i], kBacklog, error);
        if (fd < 0)
            return fail(1, "cannot listen on " + o.listen[i] + ": " + error);
        listen_fds.push_back(fd);
    }

    Log log(kProgram, o.verbose);
    std::vector<sarnel_card*> cards;
    int absent = 0;
    for (const CardOption& c : o.cards) {
        sarnel_card* card = nullptr;
        sarnel_options options{};
        options.size = sizeof options;
        const int rc = sarnel_open_with(c.uri.c_str(), &options, &card);
        if (rc == SARNEL_E_INVALID)
            return fail(2, "card " + std::to_string(c.unit) + ": '" + c.uri +
                               "' is not a card address\n"
                               "Try 'sarnel-modbus --help' for more information.");
        if (rc != SARNEL_OK) {
            log.warn("card " + std::to_string(c.unit) + " (" + c.uri + ") does not answer (" +
                     sarnel_strerror(rc) + "): served as lost, opened again at each poll");
            ++absent;
        }
        cards.push_back(card);
    }

    // Each client takes a descriptor: the bound stays within what the process may open.
    const ClientRoom room = make_room_for_clients(o.max_clients, absent * kDescriptorsPerCard + 1);
    if (room.fit < 1)
        return fail(1, "only " + std::to_string(room.limit) +
                           " files may be open (RLIMIT_NOFILE): too few to serve a client");
    const int max_clients = static_cast<int>(room.fit);
    if (max_clients < o.max_clients)
        log.warn("--max-clients " + std::to_string(o.max_clients) + " lowered to " +
                 std::to_string(max_clients) + ": the process may open " + std::to_string(room.limit) +
                 " files (RLIMIT_NOFILE)");

    // Each client has one write at most under way: the bound sizes every queue once.
    Completions completions(max_clients);
    if (!completions.ready())
        return fail(1, "cannot make an eventfd");
    CardTable table{};
    std::vector<std::unique_ptr<CardShared>> shared;
    std::vector<std::unique_ptr<CardPoller>> pollers;
    for (std::size_t i = 0; i < o.cards.size(); ++i) {
        const CardOption& c = o.cards[i];
        shared.push_back(std::make_unique<CardShared>(c.unit, max_clients));
        table[static_cast<std::size_t>(c.unit)] = shared.back().get();
        pollers.push_back(
            std::make_unique<CardPoller>(*shared.back(), c.uri, cards[i], o.rate, completions, log));
    }

    RequestHandler handler(table, o.allow_writes, o.word_order);
    if (!handler.ready())
        return fail(1, "cannot set up libmodbus");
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
    server.run(stop_fd);
    log.detail("stopping");
    for (auto& p : pollers)
        p->stop();
    for (const int fd : listen_fds)
        close(fd);
    close(stop_fd);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    const ParseOutcome parsed = parse_options(std::vector<std::string>(argv + 1, argv + argc));
    std::fputs(parsed.out.c_str(), stdout);
    std::fputs(parsed.err.c_str(), stderr);
    if (!parsed.options)
        return parsed.exit_code;
    return run(*parsed.options);
}
