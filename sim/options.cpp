// Command-line parsing with range checks and one-line reasons for anything it refuses.
#include "options.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include <arpa/inet.h>
#include <getopt.h>

namespace cardsim {

namespace {

// Turns the command line into an Options value or a one-line reason for refusing it.
// Parse_Options() scans with getopt_long, checks each value on the spot with the helpers here and
// stops at the first bad one. Rules that involve two options wait until the scan is over, since
// options may come in any order. The helpers accept a text only if all of it is used up, and they
// write their outputs only on success, so a refused value leaves the defaults untouched.
bool Parse_Integer(const char* text, long long low, long long high, long long& out) {
    // strtoll reads an empty text as 0 with nothing left over, which would pass the checks below.
    if (!*text) {
        return false;
    }
    errno = 0;
    char* end = nullptr;
    // Base 0 takes decimal, 0x hexadecimal and octal with a leading 0, so 0x12 is 18 and 010 is 8.
    // A number too large for long long sets errno, which is why it is cleared first.
    const long long v = std::strtoll(text, &end, 0);
    if (errno || *end || v < low || v > high) {
        return false;
    }
    out = v;
    return true;
}

bool Parse_Probability(const char* text, double& out) {
    errno = 0;
    char* end = nullptr;
    const double v = std::strtod(text, &end);
    // strtod also reads "nan" and "inf". NaN compares false with both bounds, so only the isfinite
    // test stops it.
    if (!*text || errno || *end || !std::isfinite(v) || v < 0.0 || v > 1.0) {
        return false;
    }
    out = v;
    return true;
}

// Splits at the first comma, so 0x12,0x21 gives 18 and 33. In 1,2,3 the second part is "2,3",
// which fails as a number.
bool Parse_Firmware(const char* text, std::uint8_t& arm, std::uint8_t& fpga) {
    const char* comma = std::strchr(text, ',');
    if (!comma) {
        return false;
    }
    // The first part needs a terminated copy, because Parse_Integer() refuses a text with anything
    // after the number, here the comma.
    const std::string first(text, comma);
    long long a = 0;
    long long f = 0;
    if (!Parse_Integer(first.c_str(), 0, 255, a) || !Parse_Integer(comma + 1, 0, 255, f)) {
        return false;
    }
    arm = static_cast<std::uint8_t>(a);
    fpga = static_cast<std::uint8_t>(f);
    return true;
}

} // namespace

// Ranges and defaults are spelled out by hand, so a change to the checks in Parse_Options() or to
// the defaults has to be repeated here.
const char* Usage_Text() {
    return "usage: sarnel-cardsim [--udp ADDRESS] [--port N] [--rs485 LINK] [options]\n"
           "A simulated three-axis acquisition card. Options take their value as --opt VALUE or "
           "--opt=VALUE.\n"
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
           "  -v, --verbose        log each request decoded on standard error\n"
           "  -h, --help           show this text\n"
           "  --version            print the version\n"
           "It prints one line per front end on standard output (\"udp ADDRESS:PORT\", \"rs485 LINK\")\n"
           "once it listens, and stops on SIGINT or SIGTERM.\n";
}

// Returns nothing and sets `error` on the first problem; on success `error` is left as it was.
// Help and version do not end the scan, so a bad option after --help is still refused. When an
// option is repeated, the last value wins.
std::optional<Options> Parse_Options(int argc, char** argv, std::string& error) {
    enum : int {
        // Long-only options start at 256, clear of the character codes that 'h', 'v', ':' and '?'
        // use in the same switch.
        kVersion = 256,
        kUdp,
        kPort,
        kRs485,
        kMotion,
        kProbePeriod,
        kSearchTime,
        kFirmware,
        kDrop,
        kDelay,
        kCorrupt,
        kRefuse,
        kNotice,
        kSeed
    };
    static const option kLongOptions[] = {
        {"help", no_argument, nullptr, 'h'},
        {"verbose", no_argument, nullptr, 'v'},
        {"version", no_argument, nullptr, kVersion},
        {"udp", required_argument, nullptr, kUdp},
        {"port", required_argument, nullptr, kPort},
        {"rs485", required_argument, nullptr, kRs485},
        {"motion", required_argument, nullptr, kMotion},
        {"probe-period", required_argument, nullptr, kProbePeriod},
        {"search-time", required_argument, nullptr, kSearchTime},
        {"firmware", required_argument, nullptr, kFirmware},
        {"drop", required_argument, nullptr, kDrop},
        {"delay", required_argument, nullptr, kDelay},
        {"corrupt", required_argument, nullptr, kCorrupt},
        {"refuse", required_argument, nullptr, kRefuse},
        {"notice", required_argument, nullptr, kNotice},
        {"seed", required_argument, nullptr, kSeed},
        {nullptr, 0, nullptr, 0},
    };
    Options o;
    bool portGiven = false;
    optind = 0; // a fresh scan, also when called more than once
    opterr = 0; // the reasons below replace getopt's own messages
    for (;;) {
        int index = -1;
        // The '+' ends the scan at the first argument that is not an option, which the check after
        // the loop then reports. The ':' makes a missing value come back as ':' instead of '?', so
        // that it gets its own message.
        const int c = getopt_long(argc, argv, "+:hv", kLongOptions, &index);
        if (c == -1) {
            break;
        }
        // The option as written, for the messages.
        const std::string name = index >= 0 ? std::string("--") + kLongOptions[index].name
                                            : (optopt > 0 && optopt < 256 ? std::string("-") + char(optopt)
                                                                          : std::string(argv[optind - 1]));
        // Reads optarg, so it may be called only for options that take a value. For --port 70000
        // the message is: bad value for --port: '70000' (0 to 65535).
        auto bad = [&](const char* what) {
            error = "bad value for " + name + ": '" + optarg + "' (" + what + ")";
            return std::nullopt;
        };
        // Null for options without a value; only the cases whose table entry requires an argument
        // may read it.
        const char* v = optarg;
        long long n = 0;
        switch (c) {
        case 'h':
            o.help = true;
            break;
        case 'v':
            o.verbose = true;
            break;
        case kVersion:
            o.version = true;
            break;
        case kUdp: {
            in_addr a{};
            // Only numeric addresses pass; a host name is refused, not looked up.
            if (inet_pton(AF_INET, v, &a) != 1) {
                return bad("an IPv4 address in dotted-decimal form");
            }
            // A card answers from its own address; bound to the wildcard, replies could leave from
            // another one, and the driver drops those.
            if (a.s_addr == htonl(INADDR_ANY)) {
                return bad("the card's own address (not the wildcard 0.0.0.0)");
            }
            o.udpAddress = v;
            break;
        }
        case kPort:
            if (!Parse_Integer(v, 0, 65535, n)) {
                return bad("0 to 65535");
            }
            o.udpPort = static_cast<std::uint16_t>(n);
            // The port's value cannot show whether the option was given, and the check after the
            // loop needs to know.
            portGiven = true;
            break;
        case kRs485:
            if (!*v) {
                return bad("a path");
            }
            o.rs485Link = v;
            break;
        case kMotion:
            if (std::strcmp(v, "still") == 0) {
                o.card.moving = false;
            } else if (std::strcmp(v, "moving") == 0) {
                o.card.moving = true;
            } else {
                return bad("moving or still");
            }
            break;
        case kProbePeriod:
            // 1 is refused because a press lasts at least 1 ms and would fill the whole period.
            // With 2 the probe is down for 1 ms and up for 1 ms.
            if (!Parse_Integer(v, 0, 3600000, n) || (n > 0 && n < 2)) {
                return bad("0, or 2 to 3600000 ms");
            }
            o.card.probePeriod = n;
            break;
        case kSearchTime:
            if (!Parse_Integer(v, 1, 3600000, n)) {
                return bad("1 to 3600000 ms");
            }
            o.card.searchTime = n;
            break;
        case kFirmware:
            if (!Parse_Firmware(v, o.card.armVersion, o.card.fpgaVersion)) {
                return bad("two bytes, e.g. 0x12,0x21");
            }
            break;
        case kDrop:
        case kCorrupt:
        case kRefuse:
        case kNotice: {
            // The four probabilities share one check; the conditional below picks the field to
            // assign, with --notice as the last branch. A further option added to these labels
            // needs a branch of its own there.
            double p = 0;
            if (!Parse_Probability(v, p)) {
                return bad("a probability from 0 to 1");
            }
            (c == kDrop      ? o.faults.drop
             : c == kCorrupt ? o.faults.corrupt
             : c == kRefuse  ? o.faults.refuse
                             : o.faults.notice) = p;
            break;
        }
        case kDelay:
            if (!Parse_Integer(v, 0, 60000, n)) {
                return bad("0 to 60000 ms");
            }
            o.faults.delay = n;
            break;
        case kSeed: {
            errno = 0;
            char* end = nullptr;
            // Parsed apart from the other integers because a seed may use all 64 bits, beyond what
            // long long holds. strtoull would turn -1 into 18446744073709551615, hence the test
            // for a minus sign.
            const unsigned long long s = std::strtoull(v, &end, 0);
            if (!*v || *v == '-' || errno || *end) {
                return bad("an unsigned integer");
            }
            o.faults.seed = s;
            // A separate flag lets 0 be a seed like any other.
            o.faults.seeded = true;
            break;
        }
        case ':':
            error = name + " needs a value";
            return std::nullopt;
        default: // '?': unknown, ambiguous, or a value given to an option that takes none
            error = "unknown option '" + std::string(argv[optind - 1]) + "'";
            return std::nullopt;
        }
    }
    // Whatever follows the first non-option was not scanned, so in "foo --port 1" the argument
    // reported is foo.
    if (optind < argc) {
        error = "unexpected argument '" + std::string(argv[optind]) + "'";
        return std::nullopt;
    }
    // Refused only when RS485 alone was chosen. With no front end named, --port 5000 is fine, as
    // it applies to the default UDP address set below.
    if (portGiven && !o.udpAddress && o.rs485Link) {
        error = "--port needs the UDP front end (--udp ADDRESS)";
        return std::nullopt;
    }
    if (!o.udpAddress && !o.rs485Link) {
        o.udpAddress = "127.0.0.1";
    }
    return o;
}

} // namespace cardsim
