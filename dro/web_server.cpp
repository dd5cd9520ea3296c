// The listener, the HTTP sessions (files, then the upgrade) and the WebSocket pages.
#include "web_server.h"

#include <chrono>
#include <deque>

#include <boost/asio/ip/v6_only.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>

#include "peer_rules.h"

namespace sarnel_dro {

namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
namespace net = boost::asio;
using tcp = net::ip::tcp; // NOLINT(readability-identifier-naming): the name Beast and Asio use

namespace {

// Accepts connections and runs each as a chain of asynchronous callbacks on the io_context. A
// connection starts as an HTTP session that reads a request, answers it and reads the next; an
// upgrade at /ws moves its socket into a page, which joins the hub and hands it text messages
// until a read or write fails. A pending read or write holds a shared_ptr to its session, which
// keeps the session alive meanwhile. The sessions count themselves in the shared state for the
// limits, and nothing is locked, so all of it has to run on one thread.
constexpr auto kHttpTimeout = std::chrono::seconds(30);
constexpr std::size_t kMaxQueued = 64; // messages waiting for a slow page before it is dropped

} // namespace

// Sessions hold this by shared_ptr, so it can outlive the WebServer; io, hub and log are
// references and must outlive the last session. The constructor fills it by position, so a field
// added or moved here has to be matched there.
struct WebServer::Shared {
    net::io_context& io;
    Hub& hub;
    std::map<std::string, WebFile> files;
    ServerLimits limits;
    sarnel_common::Log& log;
    tcp::acceptor acceptor;
    // Both counts follow the sessions' constructors and destructors, so a slot is free again when
    // the last callback holding the session is gone.
    std::size_t http_sessions = 0;
    std::size_t ws_sessions = 0;
};

namespace {

std::string peer_text(const tcp::endpoint& e) {
    return e.address().is_v6() ? "[" + e.address().to_string() + "]:" + std::to_string(e.port())
                               : e.address().to_string() + ":" + std::to_string(e.port());
}

class Page : public PageLink, public std::enable_shared_from_this<Page> {
public:
    Page(std::shared_ptr<WebServer::Shared> shared, tcp::socket socket, bool local, std::string peer)
        : shared_(std::move(shared)), ws_(std::move(socket)), peer_(std::move(peer)) {
        may_change = local;
        ++shared_->ws_sessions;
    }
    ~Page() override { --shared_->ws_sessions; }

    void run(http::request<http::string_body> request) {
        // The WebSocket stream brings its own timeouts, set next, and Beast wants the timer of the
        // tcp_stream below it off while they are in use.
        beast::get_lowest_layer(ws_).expires_never();
        ws_.set_option(websocket::stream_base::timeout::suggested(beast::role_type::server));
        ws_.read_message_max(shared_->limits.max_message);
        // The handshake is answered from the request the HTTP session has parsed, as its bytes are
        // no longer in the socket. A page whose handshake fails has not joined the hub, so it ends
        // without leave().
        ws_.async_accept(request, [self = shared_from_this()](beast::error_code ec) {
            if (ec)
                return;
            self->shared_->log.detail("page " + self->peer_ + " opened" +
                                      (self->may_change ? "" : " (reads only until it gives the token)"));
            // Joining comes before the first read, so that no command reaches the hub from a page
            // that has not joined.
            self->shared_->hub.join(self);
            self->read();
        });
    }

    // Beast allows one write at a time on a stream, so messages go through queue_: its front is
    // the one being written and stays there until its callback pops it.
    void send(std::shared_ptr<const std::string> message, bool readout) override {
        if (closing_)
            return;
        // A readout not yet on its way is replaced by the newer one.
        if (readout && queue_.size() > 1 && queue_.back().second) {
            // The size check keeps the front out of this, as its text is being sent. With readout
            // A on its way and B waiting, C takes B's place; behind a waiting message of another
            // kind, C is appended, so the order holds.
            queue_.back().first = std::move(message);
            return;
        }
        // The message being written counts too. Readouts alone do not get here, since they replace
        // each other and leave at most two entries.
        if (queue_.size() >= kMaxQueued) {
            shared_->log.detail("page " + peer_ + " does not keep up: closed");
            closing_ = true;
            // Closing the socket makes the pending read and write fail, and their callbacks call
            // finish(). The hub is thus left from there and not from within send().
            beast::get_lowest_layer(ws_).close();
            return;
        }
        queue_.emplace_back(std::move(message), readout);
        if (queue_.size() == 1)
            write();
    }

private:
    void read() {
        ws_.async_read(buffer_, [self = shared_from_this()](beast::error_code ec, std::size_t) {
            if (ec) {
                if (ec == websocket::error::message_too_big)
                    self->shared_->log.detail("page " + self->peer_ + " sent more than the message limit");
                self->finish();
                return;
            }
            // A binary message is dropped without an answer, and reading goes on.
            if (self->ws_.got_text()) {
                const std::string text = beast::buffers_to_string(self->buffer_.data());
                self->shared_->hub.command(*self, text);
            }
            // async_read appends to the buffer, so without this the next command would begin with
            // the text of this one.
            self->buffer_.consume(self->buffer_.size());
            self->read();
        });
    }

    void write() {
        ws_.text(true);
        // The buffer merely points into the string. The queue's shared_ptr keeps that alive, which
        // is why the entry is popped after the write and not before.
        ws_.async_write(net::buffer(*queue_.front().first),
                        [self = shared_from_this()](beast::error_code ec, std::size_t) {
                            if (ec) {
                                self->finish();
                                return;
                            }
                            self->queue_.pop_front();
                            if (!self->queue_.empty())
                                self->write();
                        });
    }

    // A broken connection can fail both the pending read and the pending write, and left_ lets the
    // first of them through. closing_ cannot serve for this, as send() sets it while the page is
    // still in the hub.
    void finish() {
        if (left_)
            return;
        left_ = true;
        closing_ = true;
        shared_->log.detail("page " + peer_ + " closed");
        shared_->hub.leave(shared_from_this());
    }

    std::shared_ptr<WebServer::Shared> shared_;
    websocket::stream<beast::tcp_stream> ws_;
    beast::flat_buffer buffer_;
    std::deque<std::pair<std::shared_ptr<const std::string>, bool>> queue_;
    std::string peer_;
    bool closing_ = false;
    bool left_ = false;
};

// One request is handled at a time: read(), answer(), reply(), then read() again on a connection
// kept alive. The session is freed once a callback returns without having started another
// operation.
class HttpSession : public std::enable_shared_from_this<HttpSession> {
public:
    HttpSession(std::shared_ptr<WebServer::Shared> shared, tcp::socket socket)
        : shared_(std::move(shared)), stream_(std::move(socket)) {
        ++shared_->http_sessions;
    }
    ~HttpSession() { --shared_->http_sessions; }

    void read() {
        // A Beast parser takes a single message, so each request gets a new one; buffer_ is kept,
        // as it may already hold the start of the next request.
        parser_.emplace();
        parser_->header_limit(8192);
        parser_->body_limit(shared_->limits.max_message);
        // The deadline stays in force until it is set again, so these 30 seconds cover the idle
        // wait, the request and the writing of its reply.
        stream_.expires_after(kHttpTimeout);
        http::async_read(stream_, buffer_, *parser_,
                         [self = shared_from_this()](beast::error_code ec, std::size_t) {
                             if (ec) {
                                 beast::error_code ignored;
                                 self->stream_.socket().shutdown(tcp::socket::shutdown_both, ignored);
                                 return;
                             }
                             self->answer(self->parser_->release());
                         });
    }

private:
    void answer(http::request<http::string_body> req) {
        if (websocket::is_upgrade(req)) {
            upgrade(std::move(req));
            return;
        }
        if (req.method() != http::verb::get && req.method() != http::verb::head) {
            reply(req, http::status::method_not_allowed, "text/plain", "only GET and HEAD\n");
            return;
        }
        std::string target(req.target());
        // Without a '?' find() gives npos and the whole target stays; "/dro.js?v=2" becomes
        // "/dro.js". The result is a key into the map and is not used as a path on disk.
        target = target.substr(0, target.find('?'));
        auto it = shared_->files.find(target);
        if (it == shared_->files.end()) {
            reply(req, http::status::not_found, "text/plain", "not found\n");
            return;
        }
        reply(req, http::status::ok, it->second.type, it->second.body);
    }

    void upgrade(http::request<http::string_body> req) {
        std::string target(req.target());
        target = target.substr(0, target.find('?'));
        if (target != "/ws") {
            reply(req, http::status::not_found, "text/plain", "not found\n");
            return;
        }
        // Browsers let a page of any site open a WebSocket to any host, so the comparison of
        // Origin with Host has to be made here.
        if (!origin_allowed(std::string(req[http::field::origin]), std::string(req[http::field::host]))) {
            shared_->log.detail("page of another site refused: " + std::string(req[http::field::origin]));
            reply(req, http::status::forbidden, "text/plain", "another site's page may not connect\n");
            return;
        }
        // A page counts from its construction, so handshakes still under way take up places as
        // well.
        if (shared_->ws_sessions >= shared_->limits.max_pages) {
            shared_->log.detail("page refused: " + std::to_string(shared_->limits.max_pages) +
                                " pages are open");
            reply(req, http::status::service_unavailable, "text/plain", "too many pages open\n");
            return;
        }
        beast::error_code ec;
        // Asked before release_socket() takes the socket out of the stream. It fails when the peer
        // has already gone, and the session then simply ends.
        const tcp::endpoint peer = stream_.socket().remote_endpoint(ec);
        if (ec)
            return;
        auto page = std::make_shared<Page>(shared_, stream_.release_socket(), is_local_peer(peer.address()),
                                           peer_text(peer));
        page->run(std::move(req));
    }

    void reply(const http::request<http::string_body>& req, http::status status, const std::string& type,
               const std::string& body) {
        // async_write refers to the response without copying it, so the callback holds it until
        // the write is done.
        auto res = std::make_shared<http::response<http::string_body>>(status, req.version());
        res->set(http::field::server, "sarnel-dro");
        res->set(http::field::content_type, type);
        res->set(http::field::cache_control, "no-cache");
        res->set("X-Content-Type-Options", "nosniff");
        res->set(
            "Content-Security-Policy",
            "default-src 'self'; connect-src 'self' ws: wss:; img-src 'self' data:; frame-ancestors 'none'");
        res->keep_alive(req.keep_alive());
        if (req.method() == http::verb::head) {
            // HEAD announces the length GET would have, without a body; prepare_payload() would
            // work out 0 from the empty one.
            res->content_length(body.size());
        } else {
            res->body() = body;
            res->prepare_payload();
        }
        http::async_write(stream_, *res, [self = shared_from_this(), res](beast::error_code ec, std::size_t) {
            if (ec)
                return;
            if (!res->keep_alive()) {
                beast::error_code ignored;
                // Ends the sending side alone, so that the client can still read the reply to its
                // end.
                self->stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
                return;
            }
            self->read();
        });
    }

    std::shared_ptr<WebServer::Shared> shared_;
    beast::tcp_stream stream_;
    beast::flat_buffer buffer_;
    std::optional<http::request_parser<http::string_body>> parser_;
};

} // namespace

WebServer::WebServer(net::io_context& io, Hub& hub, std::map<std::string, WebFile> files, ServerLimits limits,
                     sarnel_common::Log& log)
    : shared_(
          std::make_shared<Shared>(Shared{io, hub, std::move(files), limits, log, tcp::acceptor(io), 0, 0})) {
}

std::string WebServer::listen(const tcp::endpoint& endpoint) {
    beast::error_code ec;
    tcp::acceptor& a = shared_->acceptor;
    // Each step runs if those before it succeeded, and ec keeps the first error. The options come
    // between open() and bind(): they need an open socket and change how it is bound.
    a.open(endpoint.protocol(), ec);
    if (!ec && endpoint.address().is_v6())
        a.set_option(net::ip::v6_only(true), ec);
    if (!ec)
        a.set_option(net::socket_base::reuse_address(true), ec);
    if (!ec)
        a.bind(endpoint, ec);
    if (!ec)
        a.listen(net::socket_base::max_listen_connections, ec);
    if (ec)
        return ec.message();
    accept();
    return "";
}

// After listening on port 0 this tells the port the system chose. On an error it gives a default
// endpoint instead of throwing.
tcp::endpoint WebServer::local_endpoint() const {
    beast::error_code ec;
    return shared_->acceptor.local_endpoint(ec);
}

void WebServer::accept() {
    // The callback captures this, so the WebServer has to stay in place as long as the io_context
    // may still run it.
    shared_->acceptor.async_accept([this](beast::error_code ec, tcp::socket socket) {
        if (ec == net::error::operation_aborted)
            return;
        if (ec) {
            // Out of descriptors or the like: try again shortly instead of at once, forever.
            auto timer = std::make_shared<net::steady_timer>(shared_->io, std::chrono::milliseconds(100));
            // The handler holds the timer's shared_ptr; without it the timer would be destroyed at
            // the return below and its wait cancelled.
            timer->async_wait([this, timer](beast::error_code) { accept(); });
            return;
        }
        // Over the limit the connection is closed without an HTTP answer, and accepting goes on.
        if (shared_->http_sessions >= shared_->limits.max_http) {
            beast::error_code ignored;
            socket.close(ignored);
        } else {
            std::make_shared<HttpSession>(shared_, std::move(socket))->read();
        }
        accept();
    });
}

} // namespace sarnel_dro
