// The server's one place of state: the readout, its pages, what the cards deliver, saving.
#pragma once

#include <cstdint>
#include <memory>
#include <set>
#include <string>

#include "card_feed.h"
#include "config_edit.h"
#include "program_log.h"
#include "readout.h"

namespace sarnel_dro {

// A page as the hub sees it.
class PageLink {
public:
    virtual ~PageLink() = default;
    // `readout`: a readout may replace one still waiting to go out.
    virtual void send(std::shared_ptr<const std::string> message, bool readout) = 0;
    bool may_change = false;
};

class Hub {
public:
    // `probe_events`: the cards' probe events are taken (not --shared).
    // `config`: the file the settings screen writes.
    Hub(Readout& readout, std::string state_path, std::string token, bool probe_events, ConfigFile config,
        sarnel_common::Log& log);

    void join(const std::shared_ptr<PageLink>& page);
    void leave(const std::shared_ptr<PageLink>& page);
    std::size_t pages() const { return pages_.size(); }

    // A page's message; answers the page alone with an error when refused.
    void command(PageLink& page, const std::string& text);
    // What a poll brought (on the server's thread).
    void feed(const FeedBatch& batch);

private:
    void after_change();
    void broadcast(const std::string& text, bool readout);
    void push_readout(bool always);

    Readout& readout_;
    std::string state_path_;
    std::string token_;
    bool probe_events_;
    ConfigFile config_;
    sarnel_common::Log& log_;
    std::set<std::shared_ptr<PageLink>> pages_;
    std::uint64_t saved_revision_;
    std::string last_readout_;
    std::int64_t sample_ns_ = 0;
    bool save_failed_ = false;
};

} // namespace sarnel_dro
