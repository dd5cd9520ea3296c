// The cards of one run: opened with the command line's reply wait, retries and trace, and what their results
// mean.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "card_choice.h"
#include "result_text.h"
#include "sarnel_card.h"

namespace sarnel_common {
class CaptureFile;
}

namespace sarnel_cli {

// One open card; closed with its owner.
class Card {
public:
    Card(sarnel_card* card, std::string name, ReplyWait wait);
    ~Card();
    Card(Card&& other) noexcept;
    Card& operator=(Card&& other) noexcept;
    Card(const Card&) = delete;
    Card& operator=(const Card&) = delete;

    sarnel_card* get() const { return card_; }
    const std::string& name() const { return name_; }
    std::string uri() const { return sarnel_uri(card_); }
    bool over_rs485() const { return sarnel_link(card_) == SARNEL_LINK_RS485; }

    // "read positions from URI: no reply (50 ms)".
    std::string describe(int result, sarnel_command command) const;
    // Throws the Failure for a failed result of `command`; nothing on SARNEL_OK.
    void check(int result, sarnel_command command) const;
    // A usage error when this card's link has no `command` (`what` is the tool's command).
    void require(sarnel_command command, const std::string& what) const;

private:
    sarnel_card* card_;
    std::string name_;
    ReplyWait wait_;
};

// Opens the cards, all with the same reply settings, each traced when a trace file is given.
class CardOpener {
public:
    // Opens the trace file; throws Failure when it cannot be created.
    CardOpener(ReplyWait settings, const std::optional<std::string>& trace_path);
    ~CardOpener();
    CardOpener(const CardOpener&) = delete;
    CardOpener& operator=(const CardOpener&) = delete;

    // Opens the card (its init exchange); throws Failure with what went wrong.
    Card open(const CardChoice& choice);
    // The same without throwing: SARNEL_OK and `card` set, or the result and `problem` set. Each card
    // keeps the trace interface of its first attempt, however often it is tried.
    int try_open(const CardChoice& choice, std::optional<Card>& card, std::string& problem);
    // Closes the trace file; throws Failure on a write error of the trace.
    void finish();

private:
    ReplyWait settings_;
    std::optional<std::string> trace_path_;
    std::unique_ptr<sarnel_common::CaptureFile> capture_;
    // The trace each card got from its first attempt, by card name.
    std::map<std::string, std::pair<sarnel_trace_fn, void*>> traces_;
};

} // namespace sarnel_cli
