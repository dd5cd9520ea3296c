// The demo tests' card on ADDRESS:4000: the scripted UDP fake card with a handler that answers the
// poll's and connect's requests from a state the test sets, and logs every request it handled.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "tests/support/udp_fake_card.h"

class DemoCard {
public:
    explicit DemoCard(const std::string& address);
    DemoCard(const DemoCard&) = delete;
    DemoCard& operator=(const DemoCard&) = delete;

    bool Listening() const { return card != nullptr; }

    void SetCounts(std::int32_t x, std::int32_t y, std::int32_t z);
    void SetStatus(std::uint32_t status);
    void SetLatch(std::int32_t x, std::int32_t y, std::int32_t z);
    void SetInputs(std::uint16_t inputs);
    void SetOutputs(std::uint8_t outputs); // 0x10 requests change it as a card would
    std::uint8_t Outputs() const;
    void SetVersions(std::uint8_t arm, std::uint8_t fpga);
    // Requests with this code get no reply while silenced.
    void Silence(std::uint8_t code, bool silent = true);

    std::vector<std::vector<std::uint8_t>> Requests() const;
    int Count(std::uint8_t code) const;
    // Waits (at most `ms`) until `n` requests with this code have been handled; send-only commands
    // have changed the state when the call returns.
    bool WaitForCount(std::uint8_t code, int n, int ms = 2000) const;
    void ClearLog();

private:
    void Handle(sarnel_test::FakeCard& self, const sarnel_test::Received& request);
    void SetAxes(std::int32_t (&axes)[3], std::int32_t x, std::int32_t y, std::int32_t z);

    mutable std::mutex mutex;
    mutable std::condition_variable logged;
    std::int32_t counts[3] = {};
    std::uint32_t status = 0;
    std::int32_t latch[3] = {};
    std::uint16_t inputs = 0;
    std::uint8_t outputs = 0;
    std::uint8_t arm = 0x12, fpga = 0x21;
    std::set<std::uint8_t> silent;
    std::vector<std::vector<std::uint8_t>> log;
    std::unique_ptr<sarnel_test::FakeCard> card; // last: its thread stops before the state goes
};
