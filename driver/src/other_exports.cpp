// The library's C++ exports: the CEthernet class, fnBrevant and nBrevant.
#include "sarnel.h"

int nBrevant = 0;

int fnBrevant() {
    return 42;
}

CEthernet::CEthernet() = default;

CEthernet& CEthernet::operator=(const CEthernet&) = default;
