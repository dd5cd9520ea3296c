// Feeds arbitrary byte streams from a client through sarnel-modbus's framing and request handling
// and checks every answer: one whole Modbus TCP frame per request answered, with the request's
// transaction and unit, its function or an exception the map can give; writes only when allowed.
#include <cstdint>
#include <cstring>

#include <sys/socket.h>
#include <unistd.h>

#include "card_shared.h"
#include "frame.h"
#include "fuzz_check.h"
#include "request.h"

namespace {

using namespace sarnel_modbus;

struct Setup {
    int fds[2] = {-1, -1};
    CardShared served{1, 4};
    CardShared lost{2, 4};
    CardTable cards{};

    Setup() {
        Require(socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0, fds) == 0);
        cards[1] = &served;
        cards[2] = &lost;
    }
};

// What the client received since the last call.
int Take_Answer(int fd, std::uint8_t* buffer, int size) {
    const ssize_t n = recv(fd, buffer, static_cast<std::size_t>(size), MSG_DONTWAIT);
    return n > 0 ? static_cast<int>(n) : 0;
}

void Check_Answer(const std::uint8_t* request, const std::uint8_t* answer, int length) {
    Require(length >= 9);
    Require(std::memcmp(answer, request, 2) == 0); // transaction id
    Require(answer[2] == 0 && answer[3] == 0);
    Require(((answer[4] << 8) | answer[5]) == length - 6);
    Require(answer[6] == request[6]);
    const int function = request[7];
    if (answer[7] == (function | 0x80)) {
        Require(length == 9);
        const int code = answer[8];
        Require(code == 1 || code == 2 || code == 3 || code == 4 || code == 0x0B);
    } else {
        Require(answer[7] == function);
        Require(function == 1 || function == 2 || function == 3 || function == 4 || function == 5 ||
                function == 6 || function == 15 || function == 16);
    }
}

} // namespace

// Input: byte 0 holds the settings (bit 0 allows writes, bit 1 the little word order, bit 2 puts a
// probe event in the queue); then chunks, each a control byte and up to 63 bytes that arrive
// (its low 6 bits), whose bit 6 finishes a write waiting for the card with the result bit 7 says.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static Setup setup;
    if (size == 0) {
        return 0;
    }
    const bool allowWrites = (data[0] & 1) != 0;
    const WordOrder order = (data[0] & 2) != 0 ? WordOrder::kLittle : WordOrder::kBig;
    PollReport report;
    report.open = true;
    report.answered = true;
    report.sample_read = true;
    report.lights_read = true;
    report.can_cancel = (data[0] & 8) != 0;
    setup.served.publish(report);
    if ((data[0] & 4) != 0 && !setup.served.queue_full()) {
        const std::int32_t values[kEventValueCount] = {1, -1, 2, -2, 3, -3};
        setup.served.push_event(values);
    }
    RequestHandler handler(setup.cards, allowWrites, order);
    Require(handler.ready());

    static std::uint8_t buffer[2 * kMaxFrameLength];
    std::size_t fill = 0;
    static WriteJob job;
    bool waiting = false;
    std::uint8_t answer[512];
    std::size_t at = 1;
    while (at < size) {
        const std::uint8_t control = data[at++];
        if ((control & 0x40) != 0 && waiting) {
            job.result = (control & 0x80) != 0 ? JobResult::kDone : JobResult::kFailed;
            Require(handler.finish(setup.fds[0], job));
            Check_Answer(job.request, answer, Take_Answer(setup.fds[1], answer, sizeof answer));
            waiting = false;
        }
        std::size_t count = control & 0x3F;
        if (count > size - at) {
            count = size - at;
        }
        if (count > sizeof buffer - fill) {
            count = sizeof buffer - fill;
        }
        std::memcpy(buffer + fill, data + at, count);
        fill += count;
        at += count;
        std::size_t used = 0;
        while (!waiting) {
            const int length = frame_length(buffer + used, fill - used);
            if (length < 0) {
                fill = 0; // the server closes such a connection
                used = 0;
                break;
            }
            if (length == 0) {
                break;
            }
            Require(length >= 8 && length <= kMaxFrameLength);
            const std::uint8_t* request = buffer + used;
            const Handled handled = handler.handle(setup.fds[0], request, length, job);
            const int answered = Take_Answer(setup.fds[1], answer, sizeof answer);
            if (handled == Handled::kAnswered) {
                Check_Answer(request, answer, answered);
            } else {
                Require(handled != Handled::kSendFailed && answered == 0);
            }
            if (handled == Handled::kDeferred) {
                // Only the writes to a served card, and only when allowed.
                Require(allowWrites && request[6] == 1 && job.touches_card());
                Require(job.request_length == length &&
                        std::memcmp(job.request, request, static_cast<std::size_t>(length)) == 0);
                waiting = true;
            }
            used += static_cast<std::size_t>(length);
        }
        std::memmove(buffer, buffer + used, fill - used);
        fill -= used;
    }
    return 0;
}
