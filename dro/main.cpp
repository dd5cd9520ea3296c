// sarnel-dro: the digital readout served to every browser on the shop floor.
#include <csignal>
#include <cstdio>
#include <iostream>
#include <unistd.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/address.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/signal_set.hpp>

#include "card_poller.h"
#include "hub.h"
#include "options.h"
#include "program_log.h"
#include "state_file.h"
#include "web_server.h"

using namespace sarnel_dro;
namespace net = boost::asio;

namespace {

int run(const Options& o) {
    sarnel_common::Log log("sarnel-dro", o.verbose);
    std::string why = make_state_dir(o.state_dir);
    if (!why.empty()) {
        log.warn(why);
        return 1;
    }
    std::string token = load_or_make_token(o.state_dir, why);
    if (!why.empty()) {
        log.warn(why);
        return 1;
    }
    Readout readout(o.axes);
    const std::string state_path = o.state_dir + "/state.json";
    const Loaded saved = read_file(state_path);
    if (!saved.error.empty()) {
        log.warn(saved.error);
        return 1;
    }
    if (saved.found) {
        const nlohmann::json j = nlohmann::json::parse(saved.text, nullptr, false);
        why = j.is_discarded() ? "not JSON" : restore_state(readout, j);
        if (!why.empty()) {
            // Nothing is overwritten: the user decides what becomes of the file.
            log.warn(state_path + " cannot be read back (" + why + "): move it away to start afresh");
            return 1;
        }
    }
    auto files = load_web_files(o.web_root, why);
    if (!why.empty()) {
        log.warn(why);
        return 1;
    }

    net::io_context io(1);
    Hub hub(readout, state_path, token, log);
    ServerLimits limits;
    limits.max_pages = static_cast<std::size_t>(o.max_pages);
    WebServer server(io, hub, std::move(files), limits, log);
    boost::system::error_code ec;
    const auto address = net::ip::make_address(o.listen_host, ec);
    if (ec) {
        log.warn("cannot listen at " + o.listen + ": '" + o.listen_host + "' is not an IP address");
        return 1;
    }
    why = server.listen({address, o.listen_port});
    if (!why.empty()) {
        log.warn("cannot listen at " + o.listen + ": " + why);
        return 1;
    }
    const auto at = server.local_endpoint();
    const std::string host =
        at.address().is_v6() ? "[" + at.address().to_string() + "]" : at.address().to_string();
    std::cout << "sarnel-dro: serving http://" << host << ":" << at.port() << "/\n";
    // The token goes to a terminal only: a service's output lands in the journal, readable by others.
    if (::isatty(STDOUT_FILENO))
        std::cout << "sarnel-dro: token for changes from other computers: " << token << "\n";
    else
        std::cout << "sarnel-dro: the token for changes from other computers is in " << o.state_dir << "/token\n";
    std::cout << std::flush;

    FeedOptions feed;
    feed.cards = o.cards;
    feed.rate_hz = o.rate_hz;
    feed.reply_timeout_ms = o.reply_timeout_ms;
    feed.retries = o.retries;
    CardPoller poller(feed);

    net::signal_set signals(io, SIGINT, SIGTERM, SIGHUP);
    signals.async_wait([&io](const boost::system::error_code&, int) { io.stop(); });
    poller.start(
        [&io, &hub](FeedBatch batch) { net::post(io, [&hub, b = std::move(batch)] { hub.feed(b); }); });
    io.run();
    poller.stop();
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    std::signal(SIGPIPE, SIG_IGN);
    const ParseOutcome p =
        parse_options(std::vector<std::string>(argv + 1, argv + argc), SARNEL_DRO_WEB_ROOT);
    if (p.exit_code >= 0) {
        std::fputs(p.out.c_str(), stdout);
        std::fputs(p.err.c_str(), stderr);
        return p.exit_code;
    }
    try {
        return run(p.options);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "sarnel-dro: %s\n", e.what());
        return 1;
    }
}
