// A scripted fake card on a pseudo-terminal: records the library's request frames and answers
// each with the steps a test's script gives (bytes after a delay).
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/hex.h"
#include "tests/support/wait_until.h"

namespace rs485_test {

using sarnel_test::Bytes;
using sarnel_test::BytesFromHex;
using sarnel_test::HexFromBytes;
using sarnel_test::WaitUntil;
using namespace std::chrono_literals;

// A correct 16-byte reply frame: AA, code, the payload padded to 12 bytes, check byte, EE.
Bytes Reply(std::uint8_t code, const Bytes& payload = {});

struct Step {
    std::chrono::milliseconds delay{0};
    Bytes bytes;
};
using Script = std::function<std::vector<Step>(const Bytes& request)>;

class Fake_Card {
public:
    Fake_Card();
    ~Fake_Card();
    Fake_Card(const Fake_Card&) = delete;
    Fake_Card& operator=(const Fake_Card&) = delete;

    const std::string& Path() const { return m_path; }
    int Master() const { return m_master; }
    int Slave() const { return m_slave; }

    // RS485_ComOpen on this line (115200 8N1) and reads the opening sequence off it.
    Bytes Open_Link();

    // Up to `count` bytes the library wrote, waiting at most `timeout` for them.
    Bytes Read(std::size_t count, std::chrono::milliseconds timeout = 2000ms);
    void Write(const Bytes& bytes);

    // Answers every 8-byte request with the script's steps, on a thread of its own.
    void Serve(Script script);
    void Stop();
    std::vector<Bytes> Requests();

    // Closes the card's end: the library's side sees the line hang up.
    void Hang_Up();

    // Bytes waiting in the library's input queue (the receiver has not taken them yet).
    int Queued_For_Library() const;

private:
    void Run(Script script);

    int m_master = -1;
    int m_slave = -1;
    std::string m_path;
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    std::mutex m_mutex;
    std::vector<Bytes> m_requests;
};

// Threads of this process (the library's receiver is one).
int Thread_Count();
// Their kernel thread ids.
std::set<int> Thread_Ids();
// Times the thread was switched out (each wait it enters, each time it is preempted).
long Context_Switches(int tid);

// CPU seconds this process used so far.
double Process_Cpu_Seconds();

} // namespace rs485_test
