// sarnel-cardsim serving its RS485 front end on a link in a scratch directory of its own.
#pragma once

#include <string>
#include <vector>

#include "tests/support/cardsim_process.h"
#include "tests/support/temp_dir.h"

namespace sarnel_test {

class Rs485Cardsim {
public:
    // Starts the simulator with --rs485 DIR/card plus `extra`; Link() is empty when it did not
    // say within a few seconds that it listens there.
    explicit Rs485Cardsim(const std::vector<std::string>& extra = {});

    const std::string& Link() const { return link; }
    CardsimProcess& Process() { return process; }

private:
    TempDir dir; // outlives the process, which removes its link when it stops
    CardsimProcess process;
    std::string link;
};

} // namespace sarnel_test
