// sarnel-dro: the digital readout served to every browser on the shop floor.
#include <csignal>
#include <cstdio>
#include <iostream>
#include <unistd.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/address.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/post.hpp>

#include "card_feed.h"
#include "exit_status.h"
#include "hub.h"
#include "options.h"
#include "program_log.h"
#include "state_file.h"
#include "stop_signals.h"
#include "web_server.h"

using namespace sarnel_dro;
namespace net = boost::asio;

namespace {

using sarnel_common::kExitFailed;

int run(const Options& o, sarnel_common::Log& log) {
    // SIGINT, SIGTERM and SIGHUP make the stop descriptor readable: the server's loop and the
    // cards' thread end, the cards are closed and their locks let go.
    const sarnel_common::StopSignals stop;
    // One string carries the reason through all the steps below: empty means the step worked,
    // anything else ends the start with a failure.
    std::string why = make_state_dir(o.state_dir);
    if (!why.empty()) {
        log.warn(why);
        return kExitFailed;
    }
    std::string token = load_or_make_token(o.state_dir, why);
    if (!why.empty()) {
        log.warn(why);
        return kExitFailed;
    }
    Readout readout(o.axes);
    const std::string state_path = o.state_dir + "/state.json";
    const Loaded saved = read_file(state_path, kStateFileLimit);
    if (!saved.error.empty()) {
        log.warn(saved.error);
        return kExitFailed;
    }
    // No state file is no error: the readout then keeps the state its constructor gave it.
    if (saved.found) {
        const nlohmann::json j = nlohmann::json::parse(saved.text, nullptr, false);
        why = j.is_discarded() ? "not JSON" : restore_state(readout, j);
        if (!why.empty()) {
            // Nothing is overwritten: the user decides what becomes of the file.
            log.warn(state_path + " cannot be read back (" + why + "): move it away to start afresh");
            return kExitFailed;
        }
    }
    auto files = load_web_files(o.web_root, why);
    if (!why.empty()) {
        log.warn(why);
        return kExitFailed;
    }

    // Takes the cards' locks first: another program on a card ends this one before it listens.
    CardFeed feed(o.cards, o.keeper, o.rate_hz, o.rate_option, log);

    // One thread runs this context, and whatever touches the hub runs on it, so neither the hub
    // nor the readout needs a lock.
    net::io_context io(1);
    ConfigFile config;
    config.path = o.config_path;
    // Written as NAME=URI, the form a card line has in the configuration file, so the settings
    // screen starts from what is in use now.
    for (const auto& c : o.cards)
        config.cards.push_back(c.name + "=" + c.uri);
    config.axes = axes_text(o.axes);
    // Built after restore_state, since the constructor takes the readout's revision at this moment
    // as the saved one.
    Hub hub(readout, state_path, token, !o.keeper.shared, config, log);
    ServerLimits limits;
    limits.max_pages = static_cast<std::size_t>(o.max_pages);
    WebServer server(io, hub, std::move(files), limits, log);
    boost::system::error_code ec;
    const auto address = net::ip::make_address(o.listen_host, ec);
    if (ec) {
        log.warn("cannot listen at " + o.listen + ": '" + o.listen_host + "' is not an IP address");
        return kExitFailed;
    }
    why = server.listen({address, o.listen_port});
    if (!why.empty()) {
        log.warn("cannot listen at " + o.listen + ": " + why);
        return kExitFailed;
    }
    // The address is read back from the listening socket, so the line printed below shows what was
    // really bound.
    const auto at = server.local_endpoint();
    // An IPv6 address needs brackets in a URL, or its colons would run into the one before the
    // port.
    const std::string host =
        at.address().is_v6() ? "[" + at.address().to_string() + "]" : at.address().to_string();
    std::cout << "sarnel-dro: serving http://" << host << ":" << at.port() << "/\n";
    // The token goes to a terminal only: a service's output lands in the journal, readable by others.
    if (::isatty(STDOUT_FILENO))
        std::cout << "sarnel-dro: token for changes from other computers: " << token << "\n";
    else
        std::cout << "sarnel-dro: the token for changes from other computers is in " << o.state_dir
                  << "/token\n";
    // Output to a pipe or a file is buffered, and without the flush these lines could stay unseen
    // for as long as the server runs.
    std::cout << std::flush;

    // The stream descriptor closes what it holds when it is destroyed, so it gets a duplicate and
    // the descriptor of StopSignals stays open. The wait reads nothing from it, which leaves it
    // readable for others.
    net::posix::stream_descriptor stopped(io, ::dup(sarnel_common::StopSignals::fd()));
    stopped.async_wait(net::posix::stream_descriptor::wait_read,
                       [&io](const boost::system::error_code&) { io.stop(); });
    // The batch is moved into a handler that runs on the loop's thread: the callback itself never
    // touches the hub.
    feed.start(
        [&io, &hub](FeedBatch batch) { net::post(io, [&hub, b = std::move(batch)] { hub.feed(b); }); });
    io.run();
    // Must happen while io and hub still exist, as the callback holds references to both. The feed
    // is declared before them and so would be destroyed after them.
    feed.stop();
    return sarnel_common::kExitOk;
}

} // namespace

int main(int argc, char** argv) {
    sarnel_common::Log log("sarnel-dro", false);
    const ParseOutcome p =
        parse_options(std::vector<std::string>(argv + 1, argv + argc), SARNEL_DRO_WEB_ROOT);
    // Tested before exit_code, because a usage error sets both: the other branch would print the
    // empty `out` and give no reason.
    if (!p.usage.empty())
        return sarnel_common::usage_hint(log, p.usage);
    if (p.exit_code >= 0) {
        std::fputs(p.out.c_str(), stdout);
        return p.exit_code;
    }
    log.set_verbose(p.options.verbose);
    try {
        return run(p.options, log);
    } catch (const sarnel_common::Failure& e) {
        // A failure without a text logs nothing here, but its exit status still counts.
        if (*e.what())
            log.warn(e.what());
        return e.status;
    } catch (const std::exception& e) {
        log.warn(e.what());
        return kExitFailed;
    }
}
