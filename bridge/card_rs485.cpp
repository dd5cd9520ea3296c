// The card on its RS485 line: the RS485_ calls of sarnel.h.
#include <type_traits>

#include "card.h"
#include "sarnel.h"

namespace sarnel_mqtt {

namespace {

// An empty text means success. Card::run hands this string on as its own result, so each failure
// needs a text that is not empty.
std::string result_text(int result) {
    switch (result) {
    case SARNEL_RS485_OK:
        return {};
    case SARNEL_RS485_NOT_SENT:
        return "the request could not be written to the line";
    case SARNEL_RS485_NO_REPLY:
        return "the card did not answer";
    case SARNEL_RS485_CHECK_ERROR:
        return "the card's answer failed its check or was an error notice";
    case SARNEL_RS485_REFUSED:
        return "the card refused the command";
    default:
        return "the card gave an unknown result";
    }
}

class Rs485Card final : public Card {
public:
    Rs485Card(std::string device, std::uint32_t baud) : device_(std::move(device)), baud_(baud) {}
    // Calls do_close directly, without the mutex of Card::close, so no other thread may still be
    // using the card when it is destroyed.
    ~Rs485Card() override { do_close(); }

    const char* link_name() const override { return "rs485"; }

protected:
    // Only a result of 1 counts as open. The outcome is kept in open_, which do_connect and
    // do_close go by.
    bool do_open(std::string& error) override {
        open_ = RS485_ComOpen(device_.c_str(), baud_, 8, 0) == 1;
        if (!open_)
            error = "cannot open " + device_ + ": it is missing or held by another program";
        return open_;
    }

    bool do_connect() override {
        // After the card stopped answering the port may have gone (a USB adapter pulled): open it
        // again before greeting the card.
        if (greeted_once_ || !open_) {
            // The first connect after a successful do_open skips this and greets the card on the
            // port already open; every later connect closes and opens it again.
            RS485_ComClose();
            open_ = RS485_ComOpen(device_.c_str(), baud_, 8, 0) == 1;
        }
        // Set even when the open or the greeting fails, so the next attempt starts with a fresh
        // open.
        greeted_once_ = true;
        // Without an open port no greeting is sent and the connect fails.
        return open_ && RS485_Init_Card() == SARNEL_RS485_OK;
    }

    bool do_poll(Reading& r) override {
        std::int32_t counts[3];
        if (RS485_Get_Encoder(counts) != SARNEL_RS485_OK)
            return false;
        // The time is taken after the counts arrived and before the second request, so that
        // request's duration does not shift it.
        r.t = unix_seconds();
        r.counts = {counts[0], counts[1], counts[2]};
        std::uint32_t status = 0;
        std::uint16_t inputs = 0;
        std::uint8_t outputs = 0;
        std::uint8_t buffer[12] = {};
        // One request brings status, inputs and outputs together, so a poll has all three or none.
        // Its failure does not fail the poll, because the counts already showed that the card
        // answers.
        if (RS485_Read_Multi(&status, &inputs, &outputs, buffer) == SARNEL_RS485_OK) {
            r.status = status;
            r.inputs = inputs;
            r.outputs = outputs;
        }
        return true;
    }

    bool do_read_latch(Counts& counts, Counts& extra) override {
        std::int32_t v[3];
        std::int32_t e[3];
        // Two requests, the second sent only when the first succeeded. The caller's arrays are
        // written after both, so a failure leaves them untouched.
        if (RS485_Get_Latch_Value(v) != SARNEL_RS485_OK || RS485_Get_Latch_Value_Ext(e) != SARNEL_RS485_OK)
            return false;
        counts = {v[0], v[1], v[2]};
        extra = {e[0], e[1], e[2]};
        return true;
    }

    bool do_reset_latch() override { return RS485_Reset_Latch_Flag() == SARNEL_RS485_OK; }

    // The RS485 command set has no firmware request.
    std::optional<Firmware> do_firmware() override { return std::nullopt; }

    std::string do_run(const Command& command) override {
        // The branch is chosen at compile time because the command types have different members.
        // The last one takes whatever type has no branch of its own and sends nothing, so a new
        // command type needs its own branch to reach the card.
        return std::visit(
            [](const auto& c) -> std::string {
                using T = std::decay_t<decltype(c)>;
                if constexpr (std::is_same_v<T, SetOutput>) {
                    return result_text(RS485_Write_OutBit(c.output, c.on ? 1 : 0));
                } else if constexpr (std::is_same_v<T, Preset>) {
                    return result_text(RS485_Set_Encoder(c.axis, c.count));
                } else if constexpr (std::is_same_v<T, SetLights>) {
                    return result_text(RS485_Set_Light(c.levels.data()));
                } else if constexpr (std::is_same_v<T, ResetLatch>) {
                    return result_text(RS485_Reset_Latch_Flag());
                } else if constexpr (std::is_same_v<T, Search>) {
                    // The line has one search request per axis: all axes are three requests.
                    const int first = c.axis == kAllAxes ? 0 : c.axis;
                    const int last = c.axis == kAllAxes ? 2 : c.axis;
                    // One axis runs the loop once (axis 1: from 1 to 1), all axes run it for 0, 1
                    // and 2. The first failure ends it and is reported, but searches already
                    // requested for earlier axes are not taken back.
                    for (int axis = first; axis <= last; ++axis) {
                        std::string failed = result_text(RS485_Search_Axis_Ref(axis));
                        if (!failed.empty())
                            return failed;
                    }
                    return {};
                } else {
                    return "the RS485 line has no request to cancel a reference search";
                }
            },
            command);
    }

    // Clearing open_ makes a second call harmless, which matters because the destructor calls this
    // again after an explicit close.
    void do_close() override {
        if (open_)
            RS485_ComClose();
        open_ = false;
    }

private:
    std::string device_;
    std::uint32_t baud_;
    bool open_ = false;
    bool greeted_once_ = false;
};

} // namespace

std::unique_ptr<Card> make_rs485_card(const std::string& device, std::uint32_t baud) {
    return std::make_unique<Rs485Card>(device, baud);
}

} // namespace sarnel_mqtt
