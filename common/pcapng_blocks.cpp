// pcapng block encoding: fixed fields, options padded to 32 bits, the length at both ends.
#include "pcapng_blocks.h"

#include <algorithm>
#include <cstring>

namespace sarnel_common::pcapng {

namespace {

// Encodes pcapng blocks straight onto the end of the caller's byte vector. Each append function
// makes a Writer at the current end, puts the fixed fields with a zero for the length, adds
// options and calls finish(), which closes the block and fills that zero in. A readable file needs
// the section header first, then the interfaces, then packets, whose interface number counts the
// interface blocks from 0.
constexpr std::uint32_t kSectionHeaderType = 0x0A0D0D0A;
constexpr std::uint32_t kInterfaceType = 0x00000001;
constexpr std::uint32_t kEnhancedPacketType = 0x00000006;
constexpr std::uint32_t kByteOrderMagic = 0x1A2B3C4D;
constexpr std::uint32_t kSnapLength = 262144;

constexpr std::uint16_t kOptEnd = 0;
constexpr std::uint16_t kOptComment = 1;
constexpr std::uint16_t kShbUserApplication = 4;
constexpr std::uint16_t kIfName = 2;
constexpr std::uint16_t kIfDescription = 3;
constexpr std::uint16_t kIfTsResolution = 9;
constexpr std::uint16_t kEpbFlags = 2;
constexpr std::uint32_t kFlagInbound = 1;
constexpr std::uint32_t kFlagOutbound = 2;

// Option values longer than this are cut (an option length is 16 bits).
constexpr std::size_t kMaxOptionLength = 1024;

constexpr std::size_t padded(std::size_t n) {
    // Rounds up to a multiple of 4: 5 gives 8, and 8 stays 8.
    return (n + 3) & ~std::size_t{3};
}

constexpr std::size_t option_size(std::size_t length) {
    // Two bytes of code, two of length, then the padded value.
    return 4 + padded(length);
}

class Writer {
public:
    // Remembers where this block begins, since the vector may already hold others; offsets are
    // used instead of pointers because a resize can move the data.
    explicit Writer(std::vector<std::uint8_t>& out) : out_(out), start_(out.size()) {}

    template <typename T> void put(T value) {
        const std::size_t at = out_.size();
        out_.resize(at + sizeof value);
        std::memcpy(out_.data() + at, &value, sizeof value);
    }

    // `n` bytes, then zeros up to 32 bits.
    void bytes(const void* p, std::size_t n) {
        const std::size_t at = out_.size();
        out_.resize(at + padded(n));
        if (n > 0) {
            std::memcpy(out_.data() + at, p, n);
        }
        std::memset(out_.data() + at + n, 0, padded(n) - n);
    }

    void option(std::uint16_t code, const void* p, std::size_t n) {
        put(code);
        // The length field holds the size without padding, so a reader can tell the value from the
        // zeros after it. `n` must fit 16 bits; text_option sees to that by cutting.
        put(static_cast<std::uint16_t>(n));
        bytes(p, n);
    }

    void text_option(std::uint16_t code, std::string_view text) {
        if (!text.empty()) {
            option(code, text.data(), std::min(text.size(), kMaxOptionLength));
        }
    }

    // Writes the end of options and the trailing length, and the length into the leading field.
    void finish() {
        put(kOptEnd);
        put(std::uint16_t{0});
        // The 4 counts the trailing length itself, which is not written yet. Both copies must hold
        // the same total, as readers use the last one to step backwards.
        const auto total = static_cast<std::uint32_t>(out_.size() - start_ + 4);
        put(total);
        std::memcpy(out_.data() + start_ + 4, &total, 4);
    }

private:
    std::vector<std::uint8_t>& out_;
    std::size_t start_;
};

} // namespace

void append_section_header(std::vector<std::uint8_t>& out, std::string_view application) {
    Writer w(out);
    w.put(kSectionHeaderType);
    w.put(std::uint32_t{0}); // total length, set by finish()
    w.put(kByteOrderMagic);
    w.put(std::uint16_t{1}); // version 1.0
    w.put(std::uint16_t{0});
    w.put(~std::uint64_t{0}); // section length not given
    w.text_option(kShbUserApplication, application);
    w.finish();
}

void append_interface(std::vector<std::uint8_t>& out, std::uint16_t link_type, std::string_view name,
                      std::string_view description) {
    Writer w(out);
    w.put(kInterfaceType);
    w.put(std::uint32_t{0});
    w.put(link_type);
    w.put(std::uint16_t{0});
    w.put(kSnapLength);
    w.text_option(kIfName, name);
    w.text_option(kIfDescription, description);
    const std::uint8_t nanoseconds = 9;
    w.option(kIfTsResolution, &nanoseconds, 1);
    w.finish();
}

std::size_t packet_size(const Packet& p) {
    // Must stay in step with append_packet. 28 is its seven 32-bit fields, and the last two fours
    // are the end of options and the trailing length. A 20-byte head with a 10-byte frame takes 28
    // + 32 + 8 + 4 + 4 = 76 bytes; the discarded comment, 31 characters, adds 36.
    std::size_t n = 28 + padded(p.head_length + p.length) + option_size(4) + 4 + 4;
    if (p.discarded) {
        n += option_size(kDiscardedComment.size());
    }
    return n;
}

void append_packet(std::vector<std::uint8_t>& out, const Packet& p) {
    const auto length = static_cast<std::uint32_t>(p.head_length + p.length);
    // The stamp is unsigned in the file, so a time before the epoch becomes 0 instead of a huge
    // value.
    const auto stamp = static_cast<std::uint64_t>(p.time_ns < 0 ? 0 : p.time_ns);
    Writer w(out);
    w.put(kEnhancedPacketType);
    w.put(std::uint32_t{0});
    w.put(p.interface);
    w.put(static_cast<std::uint32_t>(stamp >> 32));
    w.put(static_cast<std::uint32_t>(stamp & 0xFFFFFFFFu));
    w.put(length); // captured
    w.put(length); // original
    // Head and frame as one padded field.
    const std::size_t at = out.size();
    // Padding follows the two parts together; zeros between head and frame would become part of
    // the packet.
    out.resize(at + padded(length));
    if (p.head_length > 0) {
        std::memcpy(out.data() + at, p.head, p.head_length);
    }
    if (p.length > 0) {
        std::memcpy(out.data() + at + p.head_length, p.data, p.length);
    }
    std::memset(out.data() + at + length, 0, padded(length) - length);
    const std::uint32_t flags = p.sent ? kFlagOutbound : kFlagInbound;
    w.option(kEpbFlags, &flags, sizeof flags);
    if (p.discarded) {
        w.text_option(kOptComment, kDiscardedComment);
    }
    w.finish();
}

} // namespace sarnel_common::pcapng
