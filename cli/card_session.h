// The cards of one run: opened with the command line's reply wait, retries and trace, and what their results
// mean.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "layer.h"
#include "sarnel_card.h"

namespace sarnel_common {
class CaptureFile;
}

namespace sarnel_cli {

// What a command does with a card: only reads it, or writes to it (outputs, settings, the latch),
// which takes the card's lock.
enum class Access { kRead, kWrite };

// One open card, with its lock when it was opened for writing; closed with its owner.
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
    // Keeps the card's lock for as long as the card is open.
    void hold(CardLock lock) { lock_ = std::move(lock); }

private:
    sarnel_card* card_;
    std::string name_;
    ReplyWait wait_;
    CardLock lock_; // let go after the destructor closed the card
};

// Opens the cards, all with the same reply settings, each traced when a trace file is given.
class CardOpener {
public:
    // Opens the trace file; throws Failure when it cannot be created. `shared` is --shared: a command
    // that writes is then refused. `log` must outlive the opener.
    // `trace_max_bytes` bounds each of the trace's two files (0: no bound).
    CardOpener(ReplyWait settings, const std::optional<std::string>& trace_path,
               std::uint64_t trace_max_bytes, bool shared, Log& log);
    ~CardOpener();
    CardOpener(const CardOpener&) = delete;
    CardOpener& operator=(const CardOpener&) = delete;

    // Opens the card (its init exchange); throws Failure with what went wrong. For kWrite it first
    // takes the card's lock (lock_card: Failure when another program holds it), and with --shared
    // throws UsageError, as nothing may be written then.
    Card open(const CardChoice& choice, Access access = Access::kRead);
    // The same without throwing: SARNEL_OK and `card` set, or the result and `problem` set. Each card
    // keeps the trace interface of its first attempt, however often it is tried.
    int try_open(const CardChoice& choice, std::optional<Card>& card, std::string& problem);
    // The trace of a card the run keeps otherwise (log's keepers): set into `options`, the same
    // interface for a card however often it is opened. Nothing without --trace.
    void trace(const CardChoice& choice, sarnel_options& options);
    ReplyWait settings() const { return settings_; }
    Log& log() const { return log_; }
    // Closes the trace file; throws Failure on a write error of the trace.
    void finish();

private:
    ReplyWait settings_;
    std::optional<std::string> trace_path_;
    bool shared_;
    Log& log_;
    std::unique_ptr<sarnel_common::CaptureFile> capture_;
    // The trace each card got from its first attempt, by card name.
    std::map<std::string, std::pair<sarnel_trace_fn, void*>> traces_;
};

} // namespace sarnel_cli
