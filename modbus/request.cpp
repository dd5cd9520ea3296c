// Request checks in the order of the Modbus application protocol (function, structure and
// quantity, address, then what the server may do), answers built and sent by libmodbus.
#include "request.h"

#include <cstring>

namespace sarnel_modbus {

namespace {

// Decides the fate of one Modbus request: answered now, refused with an exception, or turned into
// a WriteJob for the card. handle() settles unit and card first; reads then refill one table of
// mapping_ and let modbus_reply() pick the range from it, while writes are only decoded into the
// job. A deferred job carries its own copy of the request, which finish() answers from once the
// card is done. All clients share ctx_, mapping_ and pending_exception_, so handle() and finish()
// must not run at the same time.
constexpr int kMaxReadBits = 2000;
constexpr int kMaxReadRegisters = 125;
constexpr int kMaxWriteBits = 1968;
constexpr int kMaxWriteRegisters = 123;

// High byte first: 0x01 0x2C gives 300. No length is known here, so callers check the PDU length
// before they call.
int be16(const std::uint8_t* p) {
    return (p[0] << 8) | p[1];
}

// One of holding_register's command words: 0 does nothing, 1 acts, anything else is refused.
bool command_word(int value, bool& act) {
    if (value != 0 && value != 1)
        return false;
    act = value == 1;
    return true;
}

// The first and last registers of a write must not split a preset's two registers.
bool splits_a_preset(int first, int last) {
    namespace h = holding_register;
    // The presets fill registers 5 to 10 in pairs that begin at 5, 7 and 9. A write starting at 6
    // (offset 1, odd) would miss a first half, and one ending at 5 (offset 0, even) would miss a
    // second half. A write from 4 to 11 has neither end inside and covers all three pairs whole.
    const auto inside = [](int a) { return a >= h::kPresets && a < h::kPresets + 6; };
    return (inside(first) && (first - h::kPresets) % 2 == 1) ||
           (inside(last) && (last - h::kPresets) % 2 == 0);
}

} // namespace

// Either allocation can fail and leave a null pointer, which only ready() reports; check it before
// the first request.
RequestHandler::RequestHandler(const CardTable& cards, bool allow_writes, WordOrder order)
    : cards_(cards), allow_writes_(allow_writes), order_(order) {
    // A context that only builds and sends answers on the sockets the server hands it.
    ctx_ = modbus_new_tcp("127.0.0.1", MODBUS_TCP_DEFAULT_PORT);
    // libmodbus takes the sizes as coils, discrete inputs, holding registers, input registers.
    // Each table starts at address 0 and has its full kCount, because the fill functions write a
    // whole table.
    mapping_ = modbus_mapping_new(coil::kCount, discrete_input::kCount, holding_register::kCount,
                                  input_register::kCount);
}

RequestHandler::~RequestHandler() {
    if (mapping_)
        modbus_mapping_free(mapping_);
    // modbus_free() does not close the socket last set on the context; that one stays with the
    // server.
    if (ctx_)
        modbus_free(ctx_);
}

// For a write, modbus_reply() also stores the values in mapping_ before it echoes the request.
// That does not reach later reads, since answer_read() refills the whole table each time.
Handled RequestHandler::reply(int fd, const std::uint8_t* frame, int length) {
    modbus_set_socket(ctx_, fd);
    return modbus_reply(ctx_, frame, length, mapping_) < 0 ? Handled::kSendFailed : Handled::kAnswered;
}

Handled RequestHandler::exception(int fd, const std::uint8_t* frame, int code) {
    modbus_set_socket(ctx_, fd);
    return modbus_reply_exception(ctx_, frame, static_cast<unsigned>(code)) < 0 ? Handled::kSendFailed
                                                                                : Handled::kAnswered;
}

Handled RequestHandler::handle(int fd, const std::uint8_t* frame, int length, WriteJob& job) {
    const int unit = frame[kHeaderLength - 1];
    const int function = frame[kHeaderLength];
    if (function & 0x80)
        return Handled::kIgnored; // an exception answer's code: not a request
    // The unit is one byte, 0 to 255, and the table has 256 entries, so the index needs no check.
    CardShared* card = cards_[static_cast<std::size_t>(unit)];
    if (!card)
        return exception(fd, frame, MODBUS_EXCEPTION_GATEWAY_TARGET);
    // One view serves the lost test, the read and the check for a cancel, so all three judge the
    // same state of the card.
    CardView view;
    card->view(view);
    // A lost card's data is refused; its health answers, so that a client can read "card ok = 0".
    const bool health =
        length - kHeaderLength == 5 &&
        reads_health_only(function, be16(frame + kHeaderLength + 1), be16(frame + kHeaderLength + 3));
    // This comes before the checks of function, structure and address: with a lost card, even a
    // malformed request gets the gateway exception, and no write is queued.
    if (view.lost && !health)
        return exception(fd, frame, MODBUS_EXCEPTION_GATEWAY_TARGET);

    switch (function) {
    case MODBUS_FC_READ_COILS:
    case MODBUS_FC_READ_DISCRETE_INPUTS:
    case MODBUS_FC_READ_HOLDING_REGISTERS:
    case MODBUS_FC_READ_INPUT_REGISTERS:
        return answer_read(fd, frame, length, view);
    case MODBUS_FC_WRITE_SINGLE_COIL:
    case MODBUS_FC_WRITE_SINGLE_REGISTER:
    case MODBUS_FC_WRITE_MULTIPLE_COILS:
    case MODBUS_FC_WRITE_MULTIPLE_REGISTERS: {
        // The caller hands in the same job for each write of a client, and decode_write() ORs bits
        // into its masks, so the previous write's actions must go first.
        job.clear_actions();
        job.unit = unit;
        pending_exception_ = 0;
        // A refused write may leave the job half filled. It is not submitted, and the next write
        // clears it.
        if (decode_write(frame, length, view, job) != Handled::kDeferred)
            return exception(fd, frame, pending_exception_);
        if (job.touches_card()) {
            // The frame lies in the client's receive buffer, which the server compacts after this
            // call, so finish() needs a copy of its own.
            std::memcpy(job.request, frame, static_cast<std::size_t>(length));
            job.request_length = length;
            return Handled::kDeferred;
        }
        // A write with nothing for the card, such as taking an event alone, is completed and
        // answered here without a job.
        if (job.take_event)
            card->take_event(job.take_sequence);
        return reply(fd, frame, length);
    }
    default:
        return exception(fd, frame, MODBUS_EXCEPTION_ILLEGAL_FUNCTION);
    }
}

Handled RequestHandler::answer_read(int fd, const std::uint8_t* frame, int length, const CardView& card) {
    const int function = frame[kHeaderLength];
    const std::uint8_t* pdu = frame + kHeaderLength;
    // The five bytes are function, address and quantity; be16() below relies on them.
    if (length - kHeaderLength != 5)
        return exception(fd, frame, MODBUS_EXCEPTION_ILLEGAL_DATA_VALUE);
    const int address = be16(pdu + 1);
    const int quantity = be16(pdu + 3);
    const bool bits = function == MODBUS_FC_READ_COILS || function == MODBUS_FC_READ_DISCRETE_INPUTS;
    // The protocol's limit comes before the table's size, and the exception differs: 126 input
    // registers are an illegal value, while 125 from address 0 pass here and fail below as an
    // illegal address.
    if (quantity < 1 || quantity > (bits ? kMaxReadBits : kMaxReadRegisters))
        return exception(fd, frame, MODBUS_EXCEPTION_ILLEGAL_DATA_VALUE);
    int count = 0;
    switch (function) {
    case MODBUS_FC_READ_COILS:
        count = coil::kCount;
        break;
    case MODBUS_FC_READ_DISCRETE_INPUTS:
        count = discrete_input::kCount;
        break;
    case MODBUS_FC_READ_HOLDING_REGISTERS:
        count = holding_register::kCount;
        break;
    default:
        count = input_register::kCount;
        break;
    }
    // Address and quantity are 16-bit values added as int, so the sum cannot wrap. With 50 input
    // registers, 2 from address 48 pass and 3 are refused.
    if (address + quantity > count)
        return exception(fd, frame, MODBUS_EXCEPTION_ILLEGAL_DATA_ADDRESS);
    switch (function) {
    case MODBUS_FC_READ_COILS:
        fill_coils(card, mapping_->tab_bits);
        break;
    case MODBUS_FC_READ_DISCRETE_INPUTS:
        fill_discrete_inputs(card, mapping_->tab_input_bits);
        break;
    case MODBUS_FC_READ_HOLDING_REGISTERS:
        // A CardView holds no presets, so these come from presets_, filled by finish() per unit;
        // they read 0 until a write succeeds.
        fill_holding_registers(card, presets_[frame[kHeaderLength - 1]], order_, mapping_->tab_registers);
        break;
    default:
        fill_input_registers(card, order_, mapping_->tab_input_registers);
        break;
    }
    return reply(fd, frame, length);
}

// Fills `job` from a write request; kDeferred when it is good, else the exception to answer is
// left in pending_exception_ (and kAnswered returned).
Handled RequestHandler::decode_write(const std::uint8_t* frame, int length, const CardView& card,
                                     WriteJob& job) {
    const auto refuse = [this](int code) {
        pending_exception_ = code;
        return Handled::kAnswered;
    };
    const int function = frame[kHeaderLength];
    const std::uint8_t* pdu = frame + kHeaderLength;
    const int pdu_length = length - kHeaderLength;
    const bool single =
        function == MODBUS_FC_WRITE_SINGLE_COIL || function == MODBUS_FC_WRITE_SINGLE_REGISTER;
    const bool coils = function == MODBUS_FC_WRITE_SINGLE_COIL || function == MODBUS_FC_WRITE_MULTIPLE_COILS;

    // Structure and quantity.
    int address = 0;
    // Stays 1 for the single functions, so the address check and the loops below serve both forms.
    int quantity = 1;
    if (single) {
        if (pdu_length != 5)
            return refuse(MODBUS_EXCEPTION_ILLEGAL_DATA_VALUE);
        address = be16(pdu + 1);
        // Any other value has to be refused here, because the decoding below would take it for
        // "off".
        if (coils && be16(pdu + 3) != 0xFF00 && be16(pdu + 3) != 0)
            return refuse(MODBUS_EXCEPTION_ILLEGAL_DATA_VALUE);
    } else {
        // Function, address, quantity and byte count make six bytes; pdu[5] may not be read before
        // this.
        if (pdu_length < 6)
            return refuse(MODBUS_EXCEPTION_ILLEGAL_DATA_VALUE);
        address = be16(pdu + 1);
        quantity = be16(pdu + 3);
        const int byte_count = pdu[5];
        // Coils are packed eight to a byte, rounded up: 10 coils need 2 bytes, 3 registers need 6.
        // The quantity limit below also keeps the register values within values[].
        const int want = coils ? (quantity + 7) / 8 : quantity * 2;
        if (quantity < 1 || quantity > (coils ? kMaxWriteBits : kMaxWriteRegisters) || byte_count != want ||
            pdu_length != 6 + byte_count)
            return refuse(MODBUS_EXCEPTION_ILLEGAL_DATA_VALUE);
    }

    // Address.
    namespace h = holding_register;
    const int count = coils ? coil::kCount : h::kCount;
    // The last address touched, not one past it: 3 coils from address 6 end at 8 and are refused,
    // as the last coil is 7.
    const int last = address + quantity - 1;
    if (last >= count || (!coils && splits_a_preset(address, last)))
        return refuse(MODBUS_EXCEPTION_ILLEGAL_DATA_ADDRESS);

    // Only the event queue may be written without --allow-writes.
    const bool card_part = coils || address < h::kTakeEvent;
    // Testing the first address is enough. A write from 17 to 18 starts in the card's part and
    // needs permission, while one starting at 18, the last register, touches nothing else.
    if (card_part && !allow_writes_)
        return refuse(MODBUS_EXCEPTION_ILLEGAL_FUNCTION);

    // Coil values come lowest bit first. Three coils from address 2 with data 0x05 set output_mask
    // to 0x1C and, within it, outputs to 0x14: bits 2 and 4 on, bit 3 off. The address check keeps
    // the shift below 8.
    if (coils) {
        for (int i = 0; i < quantity; ++i) {
            const int output = address + i;
            const bool on = single ? be16(pdu + 3) == 0xFF00 : ((pdu[6 + i / 8] >> (i % 8)) & 1) != 0;
            job.output_mask |= static_cast<std::uint8_t>(1u << output);
            if (on)
                job.outputs |= static_cast<std::uint8_t>(1u << output);
            else
                job.outputs &= static_cast<std::uint8_t>(~(1u << output));
        }
        return Handled::kDeferred;
    }

    // Register values, big-endian each, from pdu + 3 (single) or pdu + 6 (multiple).
    std::uint16_t values[kMaxWriteRegisters];
    const std::uint8_t* data = pdu + (single ? 3 : 6);
    // All registers are unpacked before any is decoded, because a preset reads the register after
    // its own.
    for (int i = 0; i < quantity; ++i)
        values[i] = static_cast<std::uint16_t>(be16(data + 2 * i));
    // The branches go by rising address and each tests only its upper end, which works because the
    // blocks follow each other without a gap. A block added to the map needs its branch at the
    // matching place.
    for (int i = 0; i < quantity; ++i) {
        const int a = address + i;
        const int v = values[i];
        bool act = false;
        if (a < h::kLights + 5) {
            if (v > 255)
                return refuse(MODBUS_EXCEPTION_ILLEGAL_DATA_VALUE);
            job.light_mask |= static_cast<std::uint8_t>(1u << (a - h::kLights));
            job.lights[a - h::kLights] = static_cast<std::uint8_t>(v);
        } else if (a < h::kPresets + 6) {
            // The pair is decoded at its first register and the second is passed over.
            // splits_a_preset() has made sure that values[i + 1] exists. With high word first,
            // 0xFFFF and 0xFFFE at registers 7 and 8 give axis 1 the preset -2.
            if ((a - h::kPresets) % 2 == 0) {
                const int axis = (a - h::kPresets) / 2;
                job.preset_mask |= static_cast<std::uint8_t>(1u << axis);
                job.presets[axis] = static_cast<std::int32_t>(get_u32(values + i, order_));
            }
        } else if (a == h::kResetLatch) {
            if (!command_word(v, act))
                return refuse(MODBUS_EXCEPTION_ILLEGAL_DATA_VALUE);
            job.reset_latch = job.reset_latch || act;
        } else if (a < h::kSearch + 3) {
            if (!command_word(v, act))
                return refuse(MODBUS_EXCEPTION_ILLEGAL_DATA_VALUE);
            if (act)
                job.search_mask |= static_cast<std::uint8_t>(1u << (a - h::kSearch));
        } else if (a < h::kCancel + 3) {
            if (!command_word(v, act))
                return refuse(MODBUS_EXCEPTION_ILLEGAL_DATA_VALUE);
            // Only a 1 is refused where the link has no cancel; zeros pass, so a client can still
            // write the whole block.
            if (act && !card.can_cancel)
                return refuse(MODBUS_EXCEPTION_ILLEGAL_FUNCTION);
            if (act)
                job.cancel_mask |= static_cast<std::uint8_t>(1u << (a - h::kCancel));
        } else {
            // Only noted here; the event leaves the queue in handle() when no card work is needed,
            // else in finish().
            job.take_event = true;
            job.take_sequence = static_cast<std::uint16_t>(v);
        }
    }
    return Handled::kDeferred;
}

bool RequestHandler::finish(int fd, const WriteJob& job) {
    Handled h = Handled::kAnswered;
    // The event and the presets follow the card's success. After a failed job the event stays
    // queued and the holding registers keep showing the former presets.
    if (job.result == JobResult::kDone) {
        CardShared* card = cards_[static_cast<std::size_t>(job.unit)];
        if (job.take_event && card)
            card->take_event(job.take_sequence);
        for (int axis = 0; axis < 3; ++axis) {
            // Axes outside the mask keep their earlier preset, as job.presets holds nothing for
            // them from this write.
            if (job.preset_mask & (1u << axis))
                presets_[job.unit][axis] = job.presets[axis];
        }
        h = reply(fd, job.request, job.request_length);
    } else {
        h = exception(fd, job.request,
                      job.result == JobResult::kUnsupported ? MODBUS_EXCEPTION_ILLEGAL_FUNCTION
                                                            : MODBUS_EXCEPTION_SLAVE_OR_SERVER_FAILURE);
    }
    // An exception that was sent counts as an answer, so a client whose write failed on the card
    // keeps its connection.
    return h != Handled::kSendFailed;
}

} // namespace sarnel_modbus
