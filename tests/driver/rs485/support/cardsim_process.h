// sarnel-cardsim started as a process for end-to-end tests: reads the line naming its RS485 link
// and ends it by its pid.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include <sys/types.h>

namespace rs485_test {

class Cardsim_Process {
public:
    // Starts the simulator with --rs485 DIR/card plus `extra`; Link() is empty when it did not
    // say where it listens within a few seconds.
    explicit Cardsim_Process(const std::vector<std::string>& extra = {});
    ~Cardsim_Process();
    Cardsim_Process(const Cardsim_Process&) = delete;
    Cardsim_Process& operator=(const Cardsim_Process&) = delete;

    const std::string& Link() const { return m_link; }

private:
    std::string Read_Line(std::chrono::milliseconds timeout);

    std::string m_dir;
    std::string m_link;
    pid_t m_pid = -1;
    int m_out = -1;
};

} // namespace rs485_test
