// A scripted fake card on ADDRESS:4000 for the demo's tests: answers the poll's and connect's
// requests from a state the test sets, and logs every request.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

class FakeCard {
public:
    explicit FakeCard(const std::string& address);
    ~FakeCard();
    FakeCard(const FakeCard&) = delete;
    FakeCard& operator=(const FakeCard&) = delete;

    bool Listening() const { return m_socket >= 0; }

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
    // Waits (at most `ms`) until `n` requests with this code have arrived; send-only commands are
    // on their way when the call returns.
    bool WaitForCount(std::uint8_t code, int n, int ms = 2000) const;
    void ClearLog();

private:
    void Serve();

    int m_socket = -1;
    std::atomic<bool> m_stop{false};
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_logged;
    std::int32_t m_counts[3] = {};
    std::uint32_t m_status = 0;
    std::int32_t m_latch[3] = {};
    std::uint16_t m_inputs = 0;
    std::uint8_t m_outputs = 0;
    std::uint8_t m_arm = 0x12, m_fpga = 0x21;
    std::set<std::uint8_t> m_silent;
    std::vector<std::vector<std::uint8_t>> m_log;
    std::thread m_thread;
};
