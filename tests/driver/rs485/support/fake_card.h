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

class FakeCard {
public:
    FakeCard();
    ~FakeCard();
    FakeCard(const FakeCard&) = delete;
    FakeCard& operator=(const FakeCard&) = delete;

    const std::string& Path() const { return path; }
    int Master() const { return master; }
    int Slave() const { return slave; }

    // RS485_ComOpen on this line (115200 8N1) and reads the opening sequence off it.
    Bytes OpenLink();

    // Up to `count` bytes the library wrote, waiting at most `timeout` for them.
    Bytes Read(std::size_t count, std::chrono::milliseconds timeout = 2000ms);
    void Write(const Bytes& bytes);

    // Answers every 8-byte request with the script's steps, on a thread of its own.
    void Serve(Script script);
    void Stop();
    std::vector<Bytes> Requests();

    // Closes the card's end: the library's side sees the line hang up.
    void HangUp();

    // Bytes waiting in the library's input queue (the receiver has not taken them yet).
    int QueuedForLibrary() const;

private:
    void Run(Script script);

    int master = -1;
    int slave = -1;
    std::string path;
    std::thread thread;
    std::atomic<bool> stop{false};
    std::mutex mutex;
    std::vector<Bytes> requests;
};

// Threads of this process (the library's receiver is one).
int ThreadCount();
// Their kernel thread ids.
std::set<int> ThreadIds();
// Times the thread was switched out (each wait it enters, each time it is preempted).
long ContextSwitches(int tid);

// CPU seconds this process used so far.
double ProcessCpuSeconds();

} // namespace rs485_test
