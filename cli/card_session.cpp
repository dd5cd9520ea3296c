// Opens and closes cards over the card API, with the run's settings and trace.
#include "card_session.h"

#include <utility>

#include "capture_file.h"
#include "layer.h"

namespace sarnel_cli {

// Opens cards through the sarnel API, keeps each handle in a Card that closes it, and turns result
// codes into messages and exceptions. CardOpener.open() takes the lock for a writing command, then
// goes through try_open(), which adds the reply settings and trace to the options and wraps the
// handle. finish() ends the trace that all cards of the opener share.
Card::Card(sarnel_card* card, std::string name, ReplyWait wait)
    : card_(card), name_(std::move(name)), wait_(wait) {
    // The wait the card really has, for the texts of its time-outs.
    wait_.timeout_ms = sarnel_timeout(card_);
}

Card::~Card() {
    sarnel_close(card_);
}

// The source is left with a null handle, so that one Card alone closes the real one.
Card::Card(Card&& other) noexcept
    : card_(std::exchange(other.card_, nullptr)), name_(std::move(other.name_)), wait_(other.wait_),
      lock_(std::move(other.lock_)) {}

Card& Card::operator=(Card&& other) noexcept {
    // Without this test a self-move would close the handle and then keep it.
    if (this != &other) {
        // The old card closes while lock_ still holds its lock, so the lock is replaced last.
        sarnel_close(card_);
        card_ = std::exchange(other.card_, nullptr);
        name_ = std::move(other.name_);
        wait_ = other.wait_;
        lock_ = std::move(other.lock_);
    }
    return *this;
}

std::string Card::describe(int result, sarnel_command command) const {
    return command_message(command, uri(), result, wait_);
}

void Card::check(int result, sarnel_command command) const {
    if (result != SARNEL_OK)
        throw Failure(exit_status(result), describe(result, command));
}

void Card::require(sarnel_command command, const std::string& what) const {
    if (!sarnel_has(card_, command))
        throw UsageError(what + " is not available over " + (over_rs485() ? "RS485" : "UDP"));
}

CardOpener::CardOpener(ReplyWait settings, const std::optional<std::string>& trace_path,
                       std::uint64_t trace_max_bytes, bool shared, Log& log)
    : settings_(settings), trace_path_(trace_path), shared_(shared), log_(log) {
    // capture_ then stays null, which trace() and finish() take as nothing to do.
    if (!trace_path_)
        return;
    capture_ = std::make_unique<sarnel_common::CaptureFile>();
    std::string error;
    if (!capture_->open(*trace_path_, trace_max_bytes, error))
        throw Failure(kExitFailed, "cannot create the trace " + *trace_path_ + ": " + error);
    capture_->set_log(&log_);
}

// Defined here because the header only declares CaptureFile, and the unique_ptr needs the full
// type to delete it.
CardOpener::~CardOpener() = default;

void CardOpener::trace(const CardChoice& choice, sarnel_options& options) {
    if (!capture_)
        return;
    // Looked up by name, not URI; the entry is made before the open, so a failed attempt keeps it
    // for the next one.
    const auto traced = traces_.find(choice.name);
    if (traced == traces_.end()) {
        capture_->attach(choice.uri, options);
        traces_.emplace(choice.name, std::make_pair(options.trace, options.trace_user));
    } else {
        options.trace = traced->second.first;
        options.trace_user = traced->second.second;
    }
}

int CardOpener::try_open(const CardChoice& choice, std::optional<Card>& card, std::string& problem) {
    sarnel_options options{};
    options.size = sizeof options;
    options.timeout_ms = settings_.timeout_ms;
    options.retries = settings_.retries;
    trace(choice, options);
    sarnel_card* opened = nullptr;
    const int result = sarnel_open_with(choice.uri.c_str(), &options, &opened);
    if (result != SARNEL_OK) {
        problem = open_message(choice.uri, result, settings_, sarnel_open_errno());
        return result;
    }
    // A Card already held in the optional is closed here, after the new one has opened.
    card.emplace(opened, choice.name, settings_);
    return SARNEL_OK;
}

Card CardOpener::open(const CardChoice& choice, Access access) {
    CardLock lock;
    if (access == Access::kWrite) {
        if (shared_)
            throw UsageError("--shared only reads the card: this command writes to it");
        // Taken before the open, as that already talks to the card; if the open fails, the
        // exception destroys the local lock.
        lock = sarnel_common::lock_card(choice.uri, log_);
    }
    std::optional<Card> card;
    std::string problem;
    const int result = try_open(choice, card, problem);
    if (result != SARNEL_OK)
        throw Failure(exit_status(result), problem);
    card->hold(std::move(lock));
    return std::move(*card);
}

void CardOpener::finish() {
    if (!capture_)
        return;
    // The error is read after closing, so that one recorded while closing is reported too.
    capture_->close();
    const std::string error = capture_->error();
    if (!error.empty())
        throw Failure(kExitFailed, "cannot write the trace " + *trace_path_ + ": " + error);
}

} // namespace sarnel_cli
