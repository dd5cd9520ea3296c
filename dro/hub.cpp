// Commands from pages, cards' batches, saving after every change, pushing to every page.
#include "hub.h"

#include <nlohmann/json.hpp>

#include "commands.h"
#include "page_messages.h"
#include "peer_rules.h"
#include "sarnel_config.h"
#include "state_file.h"

namespace sarnel_dro {

// saved_revision_ starts at the readout's present revision, so a state restored before the hub is
// built counts as saved and nothing is written until it changes. The readout and the log are held
// by reference and must outlive the hub.
Hub::Hub(Readout& readout, std::string state_path, std::string token, bool probe_events, ConfigFile config,
         sarnel_common::Log& log)
    : readout_(readout), state_path_(std::move(state_path)), token_(std::move(token)),
      probe_events_(probe_events), config_(std::move(config)), log_(log),
      saved_revision_(readout.revision()) {}

// The new page gets everything at once, whatever last_readout_ says: with the axes at rest,
// push_readout(false) would send it no digits until one moved.
void Hub::join(const std::shared_ptr<PageLink>& page) {
    pages_.insert(page);
    page->send(std::make_shared<const std::string>(hello_message(page->may_change, SARNEL_VERSION)), false);
    page->send(std::make_shared<const std::string>(config_message(config_)), false);
    page->send(std::make_shared<const std::string>(state_message(readout_)), false);
    page->send(std::make_shared<const std::string>(readout_message(readout_, sample_ns_)), true);
}

void Hub::leave(const std::shared_ptr<PageLink>& page) {
    pages_.erase(page);
}

void Hub::command(PageLink& page, const std::string& text) {
    // With exceptions turned off, bad JSON comes back as a discarded value, so a broken message
    // costs the page an error and not the server its loop.
    nlohmann::json q = nlohmann::json::parse(text, nullptr, false);
    if (q.is_discarded() || !q.is_object()) {
        page.send(std::make_shared<const std::string>(error_message("a request is a JSON object")), false);
        return;
    }
    const auto op = q.find("op");
    // Comes before the may_change check, because a page that may not change anything yet must
    // still be able to hand in the token.
    if (op != q.end() && *op == "auth") {
        const auto given = q.find("token");
        if (given != q.end() && given->is_string() && token_matches(given->get<std::string>(), token_)) {
            page.may_change = true;
            page.send(std::make_shared<const std::string>(hello_message(true, SARNEL_VERSION)), false);
        } else {
            page.send(std::make_shared<const std::string>(error_message("wrong token")), false);
        }
        return;
    }
    if (!page.may_change) {
        page.send(std::make_shared<const std::string>(
                      error_message("this page only reads: changes from another computer need the token")),
                  false);
        return;
    }
    if (!probe_events_ && op != q.end() && *op == "probe") {
        page.send(std::make_shared<const std::string>(
                      error_message("this readout shares its cards (--shared): it takes no probe events")),
                  false);
        return;
    }
    if (op != q.end() && *op == "config") {
        const std::string why = save_config(config_, q);
        if (!why.empty()) {
            page.send(std::make_shared<const std::string>(error_message(why)), false);
            return;
        }
        log_.warn("the configuration is saved in " + config_.path + ": it takes effect at the next start");
        // get<std::string>() throws on anything but a string, so this loop relies on save_config
        // having refused such a request. Empty entries are dropped.
        std::vector<std::string> cards;
        for (const auto& c : q["cards"])
            if (!c.get<std::string>().empty())
                cards.push_back(c.get<std::string>());
        // Only the hub's copy changes, so that pages joining later see the new file. The running
        // readout keeps its axes.
        config_.cards = cards;
        config_.axes = q["axes"].get<std::string>();
        broadcast(config_message(config_, true), false);
        return;
    }
    const std::string refused = apply_command(readout_, q);
    if (!refused.empty()) {
        page.send(std::make_shared<const std::string>(error_message(refused)), false);
        return;
    }
    after_change();
}

void Hub::feed(const FeedBatch& batch) {
    for (const CardUpdate& c : batch.cards) {
        readout_.update_card(c.card, {c.live, c.counts});
        // The newest time over all live cards is kept, so a card that lags behind never turns the
        // sample time back.
        if (c.live && c.sample_ns > sample_ns_)
            sample_ns_ = c.sample_ns;
    }
    for (const ProbeEvent& e : batch.events) {
        if (readout_.take_probe_event(e))
            log_.detail("probe event " + std::to_string(e.sequence) + " of " + e.card + " taken");
    }
    // A probe event that was taken changes the revision and goes the long way, with saving; plain
    // movement only pushes digits. After a failed save the revisions still differ, so the next
    // batch tries again.
    if (readout_.revision() != saved_revision_)
        after_change();
    else
        push_readout(false);
}

void Hub::after_change() {
    if (readout_.revision() != saved_revision_) {
        const std::string why = write_atomically(state_path_, state_json(readout_).dump(1) + "\n");
        if (why.empty()) {
            saved_revision_ = readout_.revision();
            // save_failed_ limits the log to one line when saving starts to fail and one when it
            // works again, however many attempts lie between.
            if (save_failed_)
                log_.warn("the state is saved again in " + state_path_);
            save_failed_ = false;
        } else {
            if (!save_failed_)
                log_.warn("the state is not saved: " + why);
            save_failed_ = true;
            broadcast(error_message("the state is not saved: " + why), false);
        }
    }
    broadcast(state_message(readout_), false);
    push_readout(true);
}

void Hub::push_readout(bool always) {
    // The digits change rarely at rest: only a change of what is shown goes out.
    std::string shown;
    // The key holds the shown texts and not the sample time, which moves on with the polls. The
    // bar keeps "1" and "23" apart from "12" and "3".
    for (const AxisView& v : readout_.view())
        shown += (v.live ? v.text : "-") + "|";
    if (!always && shown == last_readout_)
        return;
    last_readout_ = shown;
    broadcast(readout_message(readout_, sample_ns_), true);
}

void Hub::broadcast(const std::string& text, bool readout) {
    // One immutable text is shared by all pages instead of being copied for each.
    auto shared = std::make_shared<const std::string>(text);
    for (const auto& p : pages_)
        p->send(shared, readout);
}

} // namespace sarnel_dro
