// The card on its Ethernet link: the Net_ calls of sarnel.h.
#include <array>
#include <type_traits>

#include "card.h"
#include "sarnel.h"

namespace sarnel_mqtt {

namespace {

class UdpCard final : public Card {
public:
    explicit UdpCard(std::string address) : address_(std::move(address)) {}
    ~UdpCard() override { do_close(); }

    const char* link_name() const override { return "udp"; }

protected:
    // Nothing is opened here, so the start cannot fail on this link; do_connect does the opening.
    bool do_open(std::string&) override { return true; }

    bool do_connect() override {
        // Net_Init opens the link again (closing an open one first) and greets the card.
        open_ = true;
        // open_ was set before this call and stays set when the greeting fails, so do_close still
        // calls Net_Close after an unsuccessful connect.
        return Net_Init(address_.c_str()) == 1;
    }

    bool do_poll(Reading& r) override {
        std::int32_t counts[3];
        if (Net_Get_Encoder(counts) != 1)
            return false; // the card did not answer: the other reads would wait in vain
        // Stamped right after the counts, before the up to three further requests can add their
        // own waiting time.
        r.t = unix_seconds();
        r.counts = {counts[0], counts[1], counts[2]};
        std::uint32_t status = 0;
        // Status, inputs and outputs are separate requests here, and each fills its field only on
        // success. One that fails leaves just that field empty, and the poll still counts as
        // answered.
        if (Net_Read_Latch_Status(&status) == 1)
            r.status = status;
        std::uint16_t inputs = 0;
        if (Net_Read_InPort(&inputs) == 1)
            r.inputs = inputs;
        std::uint8_t outputs = 0;
        if (Net_Read_OutPort(&outputs) == 1)
            r.outputs = outputs;
        return true;
    }

    bool do_read_latch(Counts& counts, Counts& extra) override {
        // A single request fills all six values: the first three are the latched counts, the last
        // three the further values. They are read only after a result of 1.
        std::int32_t v[6];
        if (Net_Get_Latch_Value(v) != 1)
            return false;
        counts = {v[0], v[1], v[2]};
        extra = {v[3], v[4], v[5]};
        return true;
    }

    bool do_reset_latch() override { return Net_Reset_Latch_Flag() == 1; }

    std::optional<Firmware> do_firmware() override {
        std::uint8_t arm = 0;
        std::uint8_t fpga = 0;
        // An unanswered request gives an empty result rather than version 0.0, so the caller can
        // tell the two apart.
        if (Net_Firmware_Ver(&arm, &fpga) != 1)
            return std::nullopt;
        return Firmware{arm, fpga};
    }

    std::string do_run(const Command& command) override {
        // Every branch yields the library's int result, and only 1 is success. The narrowing casts
        // rely on the ranges parse_command lets through: outputs 1 to 8, axes 0 to 2. kAllAxes is
        // sorted out before its cast.
        const int sent = std::visit(
            [](const auto& c) -> int {
                using T = std::decay_t<decltype(c)>;
                if constexpr (std::is_same_v<T, SetOutput>) {
                    return Net_Write_OutBit(static_cast<std::uint8_t>(c.output), c.on ? 1 : 0);
                } else if constexpr (std::is_same_v<T, Preset>) {
                    return Net_Set_Encoder(static_cast<std::int8_t>(c.axis), c.count);
                } else if constexpr (std::is_same_v<T, SetLights>) {
                    return Net_Set_Light(c.levels.data());
                } else if constexpr (std::is_same_v<T, ResetLatch>) {
                    return Net_Reset_Latch_Flag();
                } else if constexpr (std::is_same_v<T, Search>) {
                    // All axes go out as one request, so there is no state in which only some were
                    // asked.
                    return c.axis == kAllAxes ? Net_Search_All_Ref()
                                              : Net_Search_Axis_Ref(static_cast<std::int8_t>(c.axis));
                } else {
                    return c.axis == kAllAxes ? Net_Cancel_All_Ref()
                                              : Net_Cancel_Axis_Ref(static_cast<std::int8_t>(c.axis));
                }
            },
            command);
        // All failures share one text, since the result is only compared with 1.
        return sent == 1 ? std::string() : std::string("the request could not be sent to the card");
    }

    // Calls Net_Close at most once per connect, so an explicit close followed by the destructor
    // closes only once.
    void do_close() override {
        if (open_)
            Net_Close();
        open_ = false;
    }

private:
    std::string address_;
    bool open_ = false;
};

} // namespace

std::unique_ptr<Card> make_udp_card(const std::string& address) {
    return std::make_unique<UdpCard>(address);
}

} // namespace sarnel_mqtt
