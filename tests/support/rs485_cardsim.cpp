// The RS485 simulator: started on DIR/card, its link known once it says so.
#include "tests/support/rs485_cardsim.h"

namespace sarnel_test {

Rs485Cardsim::Rs485Cardsim(const std::vector<std::string>& extra) {
    const std::string want = dir.File("card");
    std::vector<std::string> args{"--rs485", want};
    args.insert(args.end(), extra.begin(), extra.end());
    process.Start(args);
    if (process.WaitListening() == "rs485 " + want) {
        link = want;
    }
}

} // namespace sarnel_test
