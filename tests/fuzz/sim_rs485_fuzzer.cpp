// Feeds arbitrary byte streams, in arbitrary chunks and at arbitrary times, through the simulated
// card's RS485 request stream and answers each item as the card does, checking that no byte is lost,
// doubled or held past the frame gap, and that every reply is a well-formed frame.
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <optional>

#include "card_model.h"
#include "event_loop.h"
#include "faults.h"
#include "fuzz_check.h"
#include "rs485_commands.h"
#include "rs485_frames.h"
#include "rs485_responder.h"
#include "sim_fake_clock.h"
#include "sim_fuzz_card.h"
#include "sim_log.h"

namespace {

using namespace cardsim;

struct Run {
    Run(const FaultConfig& faultConfig, bool moving)
        : card(clock, FuzzCardConfig(moving)), faults(faultConfig), config(faultConfig) {}

    // Pulls every item the stream yields now, checking each one and the card's answer to it.
    void Drain() {
        StreamItem item;
        bool frameDue = false; // a head byte skipped to resynchronise: a frame comes next
        for (int guard = 0; stream.Next(item, clock.now); ++guard) {
            Require(guard < 10000);
            const bool expired = clock.now - lastFeed >= kFrameGap;
            if (frameDue) {
                Require(item.kind == StreamItem::kFrame);
            }
            frameDue = false;
            if (item.kind == StreamItem::kSkipped) {
                Require(!item.skip.empty() && item.skip.size() <= expected.size());
                for (std::uint8_t b : item.skip) {
                    Require(b == expected.front());
                    expected.pop_front();
                }
                if (item.skip[0] != kHead) {
                    for (std::uint8_t b : item.skip) {
                        Require(b != kHead);
                    }
                    Require(expected.empty() || expected.front() == kHead);
                } else {
                    frameDue = item.skip.size() > 1 || !expired;
                }
            } else {
                Require(expected.size() >= kRequestSize);
                for (std::uint8_t b : item.frame) {
                    Require(b == expected.front());
                    expected.pop_front();
                }
                Require(item.frame[0] == kHead);
                Require(Request_Check_Ok(item.frame.data()) == (item.kind == StreamItem::kFrame));
            }
            Check_Reply(item, Respond_Rs485(item, card, faults, log));
        }
        Require(!frameDue);
        // What is left waits for the rest of a frame: at most a head byte and a candidate short of
        // one byte, and never past the frame gap.
        Require(expected.size() <= 2 * kRequestSize - 2);
        Require(expected.empty() == (stream.Deadline() == kNoDeadline));
        if (!expected.empty()) {
            Require(stream.Deadline() == lastFeed + kFrameGap && clock.now < stream.Deadline());
            Require(expected.front() == kHead);
        }
    }

    void Check_Reply(const StreamItem& item, const std::optional<ReplyFrame>& reply) {
        if (item.kind == StreamItem::kSkipped) {
            Require(!reply);
            return;
        }
        const Rs485Command* command =
            item.kind == StreamItem::kFrame ? Find_Rs485_Command(item.frame[1]) : nullptr;
        if (!reply) {
            Require(command != nullptr && config.drop > 0.0);
            return;
        }
        const ReplyFrame& f = *reply;
        Require(f[0] == kHead && f[15] == kTail);
        const std::uint8_t check = Xor_Check(f.data(), 1, 14);
        if (config.corrupt <= 0.0) {
            Require(f[14] == check);
        } else if (config.corrupt >= 1.0) {
            Require(f[14] == (check ^ 0x5A));
        } else {
            Require(f[14] == check || f[14] == (check ^ 0x5A));
        }
        const std::uint8_t code = f[1];
        if (code == kRefusal || code == kErrorNotice) {
            for (std::size_t i = 2; i < 14; ++i) {
                Require(f[i] == 0);
            }
        }
        if (!command) {
            Require(code == kErrorNotice);
            return;
        }
        const bool plain = config.drop <= 0.0 && config.notice <= 0.0;
        if (code == kErrorNotice) {
            Require(config.notice > 0.0);
        } else if (code == kRefusal) {
            Require(command->refusable && (config.refuse > 0.0 || item.frame[2] > 2));
        } else {
            Require(code == command->code);
        }
        if (plain && command->refusable && config.refuse <= 0.0 && item.frame[2] <= 2) {
            Require(code == command->code);
        }
        if (plain && !command->refusable) {
            Require(code == command->code);
        }
    }

    void Feed(const std::uint8_t* bytes, std::size_t count) {
        stream.Feed(bytes, count, clock.now);
        if (count == 0) {
            return;
        }
        lastFeed = clock.now;
        expected.insert(expected.end(), bytes, bytes + count);
        while (expected.size() > 4096) { // a flood keeps only its newest bytes
            expected.pop_front();
        }
    }

    FakeClock clock;
    CardModel card;
    Faults faults;
    FaultConfig config;
    Log log{true, NullFile()};
    RequestStream stream;
    std::deque<std::uint8_t> expected; // bytes fed and not yet yielded, oldest first
    Millis lastFeed = 0;
};

} // namespace

// Input: a fault byte (drop, notice, refuse, corrupt: two bits each, chances 0, 0, 1/2, 1), a seed
// byte whose low bit moves the scales, then chunks. A chunk's control byte moves the clock by its top
// two bits (0, 1, 20 ms, or the next byte's count of ms) and the stream is drained; its low five
// bits are a byte count (bit 5 multiplies it by 256) of bytes that then arrive; a count of zero with
// bit 5 set makes a request frame with a right check byte from the next six bytes instead.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) {
        return 0;
    }
    FaultConfig config;
    config.drop = kFuzzChances[data[0] & 3];
    config.notice = kFuzzChances[data[0] >> 2 & 3];
    config.refuse = kFuzzChances[data[0] >> 4 & 3];
    config.corrupt = kFuzzChances[data[0] >> 6 & 3];
    config.seed = data[1];
    config.seeded = true;
    Run run(config, (data[1] & 1) != 0);
    std::size_t at = 2;
    while (at < size) {
        const std::uint8_t control = data[at++];
        switch (control >> 6) {
        case 1:
            run.clock.now += 1;
            break;
        case 2:
            run.clock.now += kFrameGap;
            break;
        case 3:
            if (at < size) {
                run.clock.now += data[at++];
            }
            break;
        }
        run.Drain();
        std::size_t count = control & 0x1F;
        if (count == 0 && (control & 0x20) != 0) {
            if (size - at < 6) {
                break;
            }
            std::uint8_t frame[kRequestSize] = {kHead};
            for (std::size_t i = 0; i < 6; ++i) {
                frame[1 + i] = data[at + i];
            }
            frame[7] = Xor_Check(frame, 1, 7);
            at += 6;
            run.Feed(frame, sizeof frame);
        } else {
            if ((control & 0x20) != 0) {
                count *= 256;
            }
            if (count > size - at) {
                count = size - at;
            }
            run.Feed(data + at, count);
            at += count;
        }
        run.Drain();
    }
    run.clock.now += kFrameGap;
    run.Drain();
    Require(run.expected.empty());
    return 0;
}
