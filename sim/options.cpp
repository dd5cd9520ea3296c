// Command-line parsing with range checks and one-line reasons for anything it refuses.
#include "options.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include <arpa/inet.h>

namespace cardsim {

namespace {

bool parse_integer(const char* text, long long low, long long high, long long& out) {
    if (!*text)
        return false;
    errno = 0;
    char* end = nullptr;
    const long long v = std::strtoll(text, &end, 0);
    if (errno || *end || v < low || v > high)
        return false;
    out = v;
    return true;
}

bool parse_probability(const char* text, double& out) {
    errno = 0;
    char* end = nullptr;
    const double v = std::strtod(text, &end);
    if (!*text || errno || *end || !std::isfinite(v) || v < 0.0 || v > 1.0)
        return false;
    out = v;
    return true;
}

bool parse_firmware(const char* text, std::uint8_t& arm, std::uint8_t& fpga) {
    const char* comma = std::strchr(text, ',');
    if (!comma)
        return false;
    const std::string first(text, comma);
    long long a = 0;
    long long f = 0;
    if (!parse_integer(first.c_str(), 0, 255, a) || !parse_integer(comma + 1, 0, 255, f))
        return false;
    arm = static_cast<std::uint8_t>(a);
    fpga = static_cast<std::uint8_t>(f);
    return true;
}

} // namespace

const char* usage_text() {
    return "usage: sarnel-cardsim [--udp ADDRESS] [--port N] [--rs485 LINK] [options]\n"
           "A simulated three-axis acquisition card.\n"
           "Front ends (with neither given: --udp 127.0.0.1):\n"
           "  --udp ADDRESS        answer datagrams on ADDRESS, port 4000 (or --port)\n"
           "  --port N             UDP port, 0 to 65535 (0: any free port), default 4000\n"
           "  --rs485 LINK         create a pseudo-terminal and make LINK a symbolic link to it\n"
           "Card:\n"
           "  --motion moving|still  counters follow a slow motion (default) or hold still\n"
           "  --probe-period MS    one probe press every MS ms, 0 for never (default 3000)\n"
           "  --search-time MS     a reference search finds its mark after MS ms (default 1500)\n"
           "  --firmware ARM,FPGA  firmware version bytes (default 0x12,0x21)\n"
           "Faults:\n"
           "  --drop P             lose a request with probability P (0 to 1)\n"
           "  --delay MS           send every reply MS ms late (0 to 60000)\n"
           "  --corrupt P          RS485: send a reply with a wrong check byte with probability P\n"
           "  --refuse P           RS485: refuse a preset or reference search (0xFE) with probability P\n"
           "  --notice P           RS485: answer with an error notice (0xFF) with probability P\n"
           "  --seed N             seed the fault decisions, for a repeatable run\n"
           "Other:\n"
           "  --verbose            log each request decoded on standard error\n"
           "  --help               show this text\n"
           "It prints one line per front end on standard output (\"udp ADDRESS:PORT\", \"rs485 LINK\")\n"
           "once it listens, and stops on SIGINT or SIGTERM.\n";
}

std::optional<Options> parse_options(int argc, char** argv, std::string& error) {
    Options o;
    bool port_given = false;
    for (int i = 1; i < argc; ++i) {
        const std::string name = argv[i];
        auto value = [&]() -> const char* {
            if (i + 1 >= argc) {
                error = name + " needs a value";
                return nullptr;
            }
            return argv[++i];
        };
        auto bad = [&](const char* v, const char* what) {
            error = "bad value for " + name + ": '" + v + "' (" + what + ")";
            return std::nullopt;
        };
        long long n = 0;
        if (name == "--help" || name == "-h") {
            o.help = true;
        } else if (name == "--verbose" || name == "-v") {
            o.verbose = true;
        } else if (name == "--udp") {
            const char* v = value();
            if (!v)
                return std::nullopt;
            in_addr a{};
            if (inet_pton(AF_INET, v, &a) != 1)
                return bad(v, "an IPv4 address in dotted-decimal form");
            // A card answers from its own address; bound to the wildcard, replies could leave from
            // another one, and the driver drops those.
            if (a.s_addr == htonl(INADDR_ANY))
                return bad(v, "the card's own address (not the wildcard 0.0.0.0)");
            o.udp_address = v;
        } else if (name == "--port") {
            const char* v = value();
            if (!v)
                return std::nullopt;
            if (!parse_integer(v, 0, 65535, n))
                return bad(v, "0 to 65535");
            o.udp_port = static_cast<std::uint16_t>(n);
            port_given = true;
        } else if (name == "--rs485") {
            const char* v = value();
            if (!v)
                return std::nullopt;
            if (!*v)
                return bad(v, "a path");
            o.rs485_link = v;
        } else if (name == "--motion") {
            const char* v = value();
            if (!v)
                return std::nullopt;
            if (std::strcmp(v, "still") == 0)
                o.card.moving = false;
            else if (std::strcmp(v, "moving") == 0)
                o.card.moving = true;
            else
                return bad(v, "moving or still");
        } else if (name == "--probe-period") {
            const char* v = value();
            if (!v)
                return std::nullopt;
            if (!parse_integer(v, 0, 3600000, n) || (n > 0 && n < 2))
                return bad(v, "0, or 2 to 3600000 ms");
            o.card.probe_period = n;
        } else if (name == "--search-time") {
            const char* v = value();
            if (!v)
                return std::nullopt;
            if (!parse_integer(v, 1, 3600000, n))
                return bad(v, "1 to 3600000 ms");
            o.card.search_time = n;
        } else if (name == "--firmware") {
            const char* v = value();
            if (!v)
                return std::nullopt;
            if (!parse_firmware(v, o.card.arm_version, o.card.fpga_version))
                return bad(v, "two bytes, e.g. 0x12,0x21");
        } else if (name == "--drop" || name == "--corrupt" || name == "--refuse" || name == "--notice") {
            const char* v = value();
            if (!v)
                return std::nullopt;
            double p = 0;
            if (!parse_probability(v, p))
                return bad(v, "a probability from 0 to 1");
            (name == "--drop"      ? o.faults.drop
             : name == "--corrupt" ? o.faults.corrupt
             : name == "--refuse"  ? o.faults.refuse
                                   : o.faults.notice) = p;
        } else if (name == "--delay") {
            const char* v = value();
            if (!v)
                return std::nullopt;
            if (!parse_integer(v, 0, 60000, n))
                return bad(v, "0 to 60000 ms");
            o.faults.delay = n;
        } else if (name == "--seed") {
            const char* v = value();
            if (!v)
                return std::nullopt;
            errno = 0;
            char* end = nullptr;
            const unsigned long long s = std::strtoull(v, &end, 0);
            if (!*v || *v == '-' || errno || *end)
                return bad(v, "an unsigned integer");
            o.faults.seed = s;
            o.faults.seeded = true;
        } else {
            error = "unknown option '" + name + "'";
            return std::nullopt;
        }
    }
    if (port_given && !o.udp_address && o.rs485_link) {
        error = "--port needs the UDP front end (--udp ADDRESS)";
        return std::nullopt;
    }
    if (!o.udp_address && !o.rs485_link)
        o.udp_address = "127.0.0.1";
    return o;
}

} // namespace cardsim
