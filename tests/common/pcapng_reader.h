// A strict reader of the pcapng files the capture writes, for the tests: every block checked.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace sarnel_test {

struct PcapngBlock {
    std::uint32_t type = 0;
    std::vector<std::uint8_t> body;                             // between the two length fields
    std::map<std::uint16_t, std::vector<std::uint8_t>> options; // of the blocks whose options it parses
};

struct PcapngPacket {
    std::uint32_t interface = 0;
    std::uint64_t time = 0; // in the interface's units
    std::vector<std::uint8_t> data;
    std::uint32_t flags = 0;
    std::string comment;
};

struct PcapngInterface {
    std::uint16_t linkType = 0;
    std::string name;
    std::string description;
    int tsResolution = -1;
};

struct PcapngFile {
    std::vector<PcapngBlock> blocks;
    std::vector<PcapngInterface> interfaces;
    std::vector<PcapngPacket> packets;
};

// Reads `path`; throws std::runtime_error naming the first fault (a length that does not match,
// a block past the end, a packet on an undeclared interface, ...).
PcapngFile ReadPcapng(const std::string& path);

} // namespace sarnel_test
