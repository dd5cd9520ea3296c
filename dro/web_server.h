// HTTP for the page's files and WebSocket for its state, on Boost.Beast, all on one thread.
#pragma once

#include <map>
#include <memory>
#include <string>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include "hub.h"
#include "web_files.h"

namespace sarnel_dro {

struct ServerLimits {
    std::size_t max_pages = 32;
    std::size_t max_message = 4096;
    std::size_t max_http = 64; // connections not (yet) a page
};

class WebServer {
public:
    WebServer(boost::asio::io_context& io, Hub& hub, std::map<std::string, WebFile> files,
              ServerLimits limits, sarnel_common::Log& log);
    // Listens at `endpoint`; "" or why not.
    std::string listen(const boost::asio::ip::tcp::endpoint& endpoint);
    boost::asio::ip::tcp::endpoint local_endpoint() const;

    // Shared with the sessions.
    struct Shared;

private:
    void accept();
    std::shared_ptr<Shared> shared_;
};

} // namespace sarnel_dro
