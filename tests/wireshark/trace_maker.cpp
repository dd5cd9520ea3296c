// Makes captures for the dissector's tests: opens a card with its trace to a CaptureFile, runs the
// commands named on the command line, prints each result as a JSON line.
//
//   trace_maker [--max-bytes N] [--timeout MS] CAPTURE URI COMMAND[*REPEAT]...
//   COMMAND: name[:arg...], e.g. positions, preset:1:-500, set_lights:1:2:3:4:5,
//   network:10.0.0.5:255.0.0.0:10.0.0.1
#include <arpa/inet.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "capture_file.h"
#include "sarnel_card.h"

namespace {

// Cuts at every `by` and keeps empty parts, so "a::b" gives "a", "", "b". The result always has at
// least one element, even for empty text, which is why main and Run can read element 0 unchecked.
std::vector<std::string> Split(const std::string& text, char by) {
    std::vector<std::string> parts;
    std::size_t from = 0;
    for (;;) {
        const std::size_t at = text.find(by, from);
        // On the last part `at` is npos; at - from is then still at least as large as what
        // remains, and substr stops at the end of the text.
        parts.push_back(text.substr(from, at - from));
        if (at == std::string::npos) {
            return parts;
        }
        from = at + 1;
    }
}

// Argument `i` of a command as a number, where index 0 is the command's name. A missing argument
// or one without leading digits counts as 0. Base 0 lets strtol take the base from the prefix:
// "16" and "0x10" both give 16, but "010" gives 8.
int Arg(const std::vector<std::string>& a, std::size_t i) {
    return i < a.size() ? static_cast<int>(std::strtol(a[i].c_str(), nullptr, 0)) : 0;
}

void Address(const std::vector<std::string>& a, std::size_t i, std::uint8_t out[4]) {
    in_addr v{};
    inet_pton(AF_INET, i < a.size() ? a[i].c_str() : "0.0.0.0", &v);
    std::memcpy(out, &v, 4);
}

template <typename T> std::string List(const T* values, int n) {
    // Appended piece by piece: g++ 12 at -O3 warns (-Wrestrict, GCC bug 105651) on "text" + string.
    std::string s = "[";
    for (int i = 0; i < n; ++i) {
        if (i > 0) {
            s += ',';
        }
        // to_string has no overload for the 8-bit and 16-bit types; they are promoted to int, so a
        // byte of 65 prints as 65 and not as a letter.
        s += std::to_string(values[i]);
    }
    s += ']';
    return s;
}

// Runs one command; its values as a JSON list.
int Run(sarnel_card* card, const std::vector<std::string>& a, std::string& values) {
    const std::string& name = a[0];
    if (name == "init") {
        return sarnel_init(card);
    }
    if (name == "positions") {
        std::int32_t c[3];
        const int r = sarnel_read_positions(card, c);
        values = List(c, 3);
        return r;
    }
    if (name == "status") {
        std::uint32_t s = 0;
        const int r = sarnel_read_status(card, &s);
        // A single value is still printed as a list of one, so "values" is an array for every
        // command.
        values = List(&s, 1);
        return r;
    }
    if (name == "latch") {
        std::int32_t v[6];
        const int r = sarnel_read_latch(card, v);
        values = List(v, 6);
        return r;
    }
    if (name == "inputs") {
        std::uint16_t b = 0;
        const int r = sarnel_read_inputs(card, &b);
        values = List(&b, 1);
        return r;
    }
    if (name == "outputs") {
        std::uint8_t b = 0;
        const int r = sarnel_read_outputs(card, &b);
        values = List(&b, 1);
        return r;
    }
    if (name == "lights") {
        std::uint8_t l[5];
        const int r = sarnel_read_lights(card, l);
        values = List(l, 5);
        return r;
    }
    if (name == "firmware") {
        std::uint8_t v[2];
        const int r = sarnel_read_firmware(card, &v[0], &v[1]);
        values = List(v, 2);
        return r;
    }
    if (name == "multi") {
        std::uint32_t s = 0;
        std::uint16_t in = 0;
        std::uint8_t out = 0;
        std::uint8_t l[5];
        const int r = sarnel_read_multi(card, &s, &in, &out, l);
        // Built by hand because the lights form a nested list: status 1, inputs 2, outputs 3 and
        // dark lights give [1,2,3,[0,0,0,0,0]].
        values = '[';
        values.append(std::to_string(s)).append(",").append(std::to_string(in)).append(",");
        values.append(std::to_string(out)).append(",").append(List(l, 5)).append("]");
        return r;
    }
    if (name == "preset") {
        // Commands from here on that only write leave `values` alone, so the caller's "[]" is what
        // gets printed.
        return sarnel_preset(card, Arg(a, 1), Arg(a, 2));
    }
    if (name == "reset_latch") {
        return sarnel_reset_latch(card);
    }
    if (name == "search") {
        return sarnel_search(card, Arg(a, 1));
    }
    if (name == "cancel") {
        return sarnel_cancel_search(card, Arg(a, 1));
    }
    if (name == "output") {
        return sarnel_write_output(card, Arg(a, 1), Arg(a, 2));
    }
    if (name == "write_outputs") {
        return sarnel_write_outputs(card, static_cast<std::uint8_t>(Arg(a, 1)));
    }
    if (name == "set_lights") {
        // Each argument keeps its low eight bits (300 becomes 44), and lights left off the command
        // line are sent as 0.
        const std::uint8_t l[5] = {static_cast<std::uint8_t>(Arg(a, 1)), static_cast<std::uint8_t>(Arg(a, 2)),
                                   static_cast<std::uint8_t>(Arg(a, 3)), static_cast<std::uint8_t>(Arg(a, 4)),
                                   static_cast<std::uint8_t>(Arg(a, 5))};
        return sarnel_set_lights(card, l);
    }
    if (name == "probe_logic") {
        return sarnel_set_probe_logic(card, Arg(a, 1));
    }
    if (name == "debounce") {
        return sarnel_set_debounce(card, Arg(a, 1));
    }
    if (name == "trigger_mode") {
        return sarnel_set_trigger_mode(card, Arg(a, 1));
    }
    if (name == "led") {
        return sarnel_set_led(card, Arg(a, 1));
    }
    if (name == "ez_logic") {
        return sarnel_set_ez_logic(card, Arg(a, 1), Arg(a, 2));
    }
    if (name == "ez_settings") {
        return sarnel_set_ez_settings(card, Arg(a, 1), Arg(a, 2), Arg(a, 3));
    }
    if (name == "network") {
        std::uint8_t ip[4], mask[4], gateway[4];
        Address(a, 1, ip);
        Address(a, 2, mask);
        Address(a, 3, gateway);
        return sarnel_set_network(card, ip, mask, gateway);
    }
    if (name == "baud_code") {
        return sarnel_set_baud_code(card, Arg(a, 1));
    }
    if (name == "reset_card") {
        return sarnel_reset_card(card);
    }
    // Names are checked only when their turn comes, so commands before the unknown one have
    // already run. Their result lines still come out, since exit flushes stdout.
    std::fprintf(stderr, "trace_maker: unknown command '%s'\n", name.c_str());
    std::exit(2);
}

} // namespace

// Exit status: 0 when the card opened, 1 for trouble with the capture, 2 for bad usage or an
// unknown command, 3 when the card did not open. A failing command shows only in its JSON line and
// does not change the status.
int main(int argc, char** argv) {
    std::uint64_t maxBytes = 0;
    int timeout = 0;
    int i = 1;
    // Options come in pairs ahead of the capture name; i + 1 < argc guarantees that the value
    // exists. With "--timeout 50 CAPTURE URI", i moves from 1 to 3 and stops at CAPTURE.
    for (; i + 1 < argc && std::strncmp(argv[i], "--", 2) == 0; i += 2) {
        if (std::strcmp(argv[i], "--max-bytes") == 0) {
            maxBytes = std::strtoull(argv[i + 1], nullptr, 10);
        } else if (std::strcmp(argv[i], "--timeout") == 0) {
            timeout = std::atoi(argv[i + 1]);
        }
    }
    // Only CAPTURE and URI are required; without commands the run just opens and closes the card.
    if (argc - i < 2) {
        std::fprintf(stderr, "usage: trace_maker [--max-bytes N] [--timeout MS] CAPTURE URI COMMAND...\n");
        return 2;
    }
    sarnel_common::CaptureFile capture;
    std::string error;
    if (!capture.open(argv[i], maxBytes, error)) {
        std::fprintf(stderr, "trace_maker: %s\n", error.c_str());
        return 1;
    }
    sarnel_options options{};
    options.size = sizeof options;
    options.timeout_ms = timeout;
    // Has to precede the open, because these same options are what sarnel_open_with receives.
    capture.attach(argv[i + 1], options);
    sarnel_card* card = nullptr;
    const int opened = sarnel_open_with(argv[i + 1], &options, &card);
    // Printed whether or not the open worked, so a reader of the output always finds this line
    // first.
    std::printf("{\"command\": \"open\", \"result\": %d, \"values\": []}\n", opened);
    if (opened == SARNEL_OK) {
        for (int k = i + 2; k < argc; ++k) {
            // The repeat count is split off before the arguments: "preset:1:-500*3" gives
            // "preset:1:-500" and 3, then "preset", "1", "-500". A count of 0 runs nothing and
            // prints nothing.
            const std::vector<std::string> repeat = Split(argv[k], '*');
            const int times = repeat.size() > 1 ? std::atoi(repeat[1].c_str()) : 1;
            const std::vector<std::string> a = Split(repeat[0], ':');
            for (int n = 0; n < times; ++n) {
                // Fresh for each repeat, so a command that reads nothing never shows an earlier
                // run's values.
                std::string values = "[]";
                const int r = Run(card, a, values);
                std::printf("{\"command\": \"%s\", \"result\": %d, \"values\": %s}\n", a[0].c_str(), r,
                            values.c_str());
            }
        }
        // The card is closed while the capture attached to its options is still open; keep this
        // order.
        sarnel_close(card);
    }
    capture.close();
    // Asked after the close so that an error recorded by then is seen too. It wins over a failed
    // open: the status is then 1, not 3.
    if (!capture.error().empty()) {
        std::fprintf(stderr, "trace_maker: %s\n", capture.error().c_str());
        return 1;
    }
    return opened == SARNEL_OK ? 0 : 3;
}
