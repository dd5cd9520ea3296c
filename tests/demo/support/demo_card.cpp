// The demo tests' card: a card state answered by a handler on the scripted UDP fake card.
#include "demo_card.h"

#include <algorithm>
#include <chrono>
#include <stdexcept>

namespace {

// Plays a card whose state the test sets and whose answers go out over a UDP fake card. For a
// non-empty request, Handle logs the bytes, fills a 32-byte reply that starts with the request's
// code, and applies output changes, all under one mutex; waiters are woken and the reply is sent
// after the lock is released. The setters and log queries take the same mutex, so a test thread
// never sees a log entry without the state change that belongs to it. Multi-byte values travel
// least significant byte first.
void Put32(std::uint8_t* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) {
        p[i] = static_cast<std::uint8_t>(v >> (8 * i));
    }
}

void PutAxes(std::uint8_t* p, const std::int32_t (&axes)[3]) {
    for (int i = 0; i < 3; ++i) {
        Put32(p + 4 * i, static_cast<std::uint32_t>(axes[i]));
    }
}

} // namespace

DemoCard::DemoCard(const std::string& address) {
    try {
        card = std::make_unique<sarnel_test::FakeCard>(address);
    } catch (const std::runtime_error&) {
        return; // Listening() says so
    }
    // The handler captures this, so the object must keep its address; the deleted copy operations
    // ensure that.
    card->OnRequest([this](sarnel_test::FakeCard& self, const sarnel_test::Received& r) { Handle(self, r); });
}

void DemoCard::Handle(sarnel_test::FakeCard& self, const sarnel_test::Received& request) {
    // Empty requests are dropped before they are logged, which is why Count and WaitForCount can
    // read r[0] without a size check.
    if (request.bytes.empty()) {
        return;
    }
    sarnel_test::Bytes reply(32, 0);
    bool answer = true;
    {
        std::lock_guard lock(mutex);
        log.push_back(request.bytes);
        const std::uint8_t code = request.bytes[0];
        reply[0] = code;
        switch (code) {
        case 0xF0:
            break;
        case 0x01:
            // Three axes of four bytes fill reply bytes 1 to 12. A first count of 258 is sent as
            // 02 01 00 00.
            PutAxes(&reply[1], counts);
            break;
        case 0x03:
            PutAxes(&reply[1], latch);
            break;
        case 0x07:
            Put32(&reply[1], status);
            break;
        case 0x12:
            reply[1] = outputs;
            break;
        case 0x13:
            reply[1] = static_cast<std::uint8_t>(inputs);
            reply[2] = static_cast<std::uint8_t>(inputs >> 8);
            break;
        case 0x1F:
            reply[1] = arm;
            reply[2] = fpga;
            break;
        case 0x10: {
            // Bytes that are not there read as 0: without a bit number nothing changes, and
            // without a level the output goes off.
            const std::uint8_t bit = request.bytes.size() > 1 ? request.bytes[1] : 0;
            const bool on = request.bytes.size() > 2 && request.bytes[2] != 0;
            if (bit >= 1 && bit <= 8) {
                // Bits are numbered from 1: bit 3 gives the mask 0x04, so switching it on turns
                // outputs 0x01 into 0x05.
                const auto mask = static_cast<std::uint8_t>(1u << (bit - 1));
                outputs = on ? (outputs | mask) : (outputs & ~mask);
            }
            answer = false;
            break;
        }
        default:
            answer = false; // send-only commands get no reply
            break;
        }
        // Tested after the switch, so a silenced request is still logged and a silenced 0x10 still
        // changes the outputs.
        if (silent.count(code) != 0) {
            answer = false;
        }
    }
    logged.notify_all();
    if (answer) {
        self.SendTo(request.from, reply);
    }
}

// Takes the mutex itself, so a caller must not hold it already. One lock spans the three writes,
// so a reply never mixes old and new axes.
void DemoCard::SetAxes(std::int32_t (&axes)[3], std::int32_t x, std::int32_t y, std::int32_t z) {
    std::lock_guard lock(mutex);
    axes[0] = x;
    axes[1] = y;
    axes[2] = z;
}

void DemoCard::SetCounts(std::int32_t x, std::int32_t y, std::int32_t z) {
    SetAxes(counts, x, y, z);
}

void DemoCard::SetStatus(std::uint32_t newStatus) {
    std::lock_guard lock(mutex);
    status = newStatus;
}

void DemoCard::SetLatch(std::int32_t x, std::int32_t y, std::int32_t z) {
    SetAxes(latch, x, y, z);
}

void DemoCard::SetInputs(std::uint16_t newInputs) {
    std::lock_guard lock(mutex);
    inputs = newInputs;
}

void DemoCard::SetOutputs(std::uint8_t newOutputs) {
    std::lock_guard lock(mutex);
    outputs = newOutputs;
}

std::uint8_t DemoCard::Outputs() const {
    std::lock_guard lock(mutex);
    return outputs;
}

void DemoCard::SetVersions(std::uint8_t newArm, std::uint8_t newFpga) {
    std::lock_guard lock(mutex);
    arm = newArm;
    fpga = newFpga;
}

void DemoCard::Silence(std::uint8_t code, bool quiet) {
    std::lock_guard lock(mutex);
    if (quiet) {
        silent.insert(code);
    } else {
        silent.erase(code);
    }
}

std::vector<std::vector<std::uint8_t>> DemoCard::Requests() const {
    std::lock_guard lock(mutex);
    return log;
}

int DemoCard::Count(std::uint8_t code) const {
    std::lock_guard lock(mutex);
    return static_cast<int>(
        std::count_if(log.begin(), log.end(), [code](const auto& r) { return r[0] == code; }));
}

bool DemoCard::WaitForCount(std::uint8_t code, int n, int ms) const {
    std::unique_lock lock(mutex);
    // The condition is tested before the first wait, so requests logged since the last ClearLog
    // count too. A time-out returns false.
    return logged.wait_for(lock, std::chrono::milliseconds(ms), [&] {
        return std::count_if(log.begin(), log.end(), [code](const auto& r) { return r[0] == code; }) >= n;
    });
}

void DemoCard::ClearLog() {
    std::lock_guard lock(mutex);
    log.clear();
}
