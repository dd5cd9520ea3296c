// Block-by-block pcapng parsing with a reason for every fault it finds.
#include "pcapng_reader.h"

#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace sarnel_test {

namespace {

// Loads a whole capture into memory and walks it block by block, throwing at the first fault so
// that a test never compares half-parsed data. ReadPcapng checks a block's two lengths, cuts out
// the body and decodes it by type; fixed fields go through Get, which refuses to read past the
// body, and the tail goes through Options. The section header must come first and an interface
// before its packets, since a packet refers to it by index. Numbers are copied in the machine's
// own byte order.
template <typename T> T Get(const std::vector<std::uint8_t>& b, std::size_t at) {
    if (at + sizeof(T) > b.size()) {
        throw std::runtime_error("field past the end of its block");
    }
    T v;
    std::memcpy(&v, b.data() + at, sizeof v);
    return v;
}

// The list must be closed by an end marker: a body that stops without one throws in Get. If a code
// occurs twice, the later value replaces the earlier.
std::map<std::uint16_t, std::vector<std::uint8_t>> Options(const std::vector<std::uint8_t>& body,
                                                           std::size_t at) {
    std::map<std::uint16_t, std::vector<std::uint8_t>> options;
    for (;;) {
        const auto code = Get<std::uint16_t>(body, at);
        const auto length = Get<std::uint16_t>(body, at + 2);
        if (code == 0) {
            if (length != 0 || at + 4 != body.size()) {
                throw std::runtime_error("end of options not at the end of the block");
            }
            return options;
        }
        // Values are padded to four bytes, so a length of 5 takes 8. The stored value leaves the
        // padding out.
        const std::size_t padded = (length + 3u) & ~3u;
        if (at + 4 + padded > body.size()) {
            throw std::runtime_error("option past the end of its block");
        }
        options[code].assign(body.begin() + static_cast<long>(at + 4),
                             body.begin() + static_cast<long>(at + 4 + length));
        at += 4 + padded;
    }
}

std::string Text(const std::vector<std::uint8_t>& v) {
    return std::string(v.begin(), v.end());
}

} // namespace

PcapngFile ReadPcapng(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        throw std::runtime_error("cannot open " + path);
    }
    const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                          std::istreambuf_iterator<char>());
    PcapngFile file;
    std::size_t at = 0;
    while (at < bytes.size()) {
        // Twelve bytes is the smallest block: type, length, an empty body and the length again.
        if (at + 12 > bytes.size()) {
            throw std::runtime_error("a block header past the end of the file");
        }
        std::uint32_t type, length;
        std::memcpy(&type, &bytes[at], 4);
        std::memcpy(&length, &bytes[at + 4], 4);
        // A length of 0 would keep the loop on the same block for ever, and one under 12 would
        // make the body's end come before its start.
        if (length % 4 != 0 || length < 12 || at + length > bytes.size()) {
            throw std::runtime_error("bad block length " + std::to_string(length));
        }
        std::uint32_t trailer;
        std::memcpy(&trailer, &bytes[at + length - 4], 4);
        if (trailer != length) {
            throw std::runtime_error("leading and trailing block lengths differ");
        }
        PcapngBlock block;
        block.type = type;
        block.body.assign(bytes.begin() + static_cast<long>(at + 8),
                          bytes.begin() + static_cast<long>(at + length - 4));
        if (file.blocks.empty() && type != 0x0A0D0D0A) {
            throw std::runtime_error("the file does not start with a section header");
        }
        if (type == 0x0A0D0D0A) {
            // A file in the other byte order fails here, as its magic number reads reversed.
            if (Get<std::uint32_t>(block.body, 0) != 0x1A2B3C4D || Get<std::uint16_t>(block.body, 4) != 1) {
                throw std::runtime_error("bad section header");
            }
            // Options follow the magic number, the version and an eight-byte section length: 4 + 4
            // + 8 = 16.
            block.options = Options(block.body, 16);
        } else if (type == 1) {
            block.options = Options(block.body, 8);
            PcapngInterface i;
            i.linkType = Get<std::uint16_t>(block.body, 0);
            // operator[] adds an empty entry for an absent option, so a missing name reads as "".
            i.name = Text(block.options[2]);
            i.description = Text(block.options[3]);
            // Without this option tsResolution stays -1, which a test can tell from a real value.
            if (block.options.count(9) != 0 && block.options[9].size() == 1) {
                i.tsResolution = block.options[9][0];
            }
            file.interfaces.push_back(i);
        } else if (type == 6) {
            PcapngPacket p;
            p.interface = Get<std::uint32_t>(block.body, 0);
            if (p.interface >= file.interfaces.size()) {
                throw std::runtime_error("packet on an undeclared interface");
            }
            p.time = static_cast<std::uint64_t>(Get<std::uint32_t>(block.body, 4)) << 32 |
                     Get<std::uint32_t>(block.body, 8);
            const auto captured = Get<std::uint32_t>(block.body, 12);
            // Both lengths must agree, so a shortened packet is refused. The fixed fields before
            // the data take 20 bytes.
            if (captured != Get<std::uint32_t>(block.body, 16) || 20 + captured > block.body.size()) {
                throw std::runtime_error("bad packet lengths");
            }
            p.data.assign(block.body.begin() + 20, block.body.begin() + 20 + captured);
            // The data is padded too: 5 captured bytes put the options at 20 + 8 = 28.
            block.options = Options(block.body, 20 + ((captured + 3u) & ~3u));
            if (block.options[2].size() == 4) {
                std::memcpy(&p.flags, block.options[2].data(), 4);
            }
            p.comment = Text(block.options[1]);
            file.packets.push_back(p);
        } else {
            throw std::runtime_error("unexpected block type " + std::to_string(type));
        }
        // Moved last, because the branches above still read the block's body and options.
        file.blocks.push_back(std::move(block));
        at += length;
    }
    return file;
}

} // namespace sarnel_test
