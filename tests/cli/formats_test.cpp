// The tool's text and JSON forms: readings, versions, log rows, the watch screen.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "json_format.h"
#include "log_writer.h"
#include "sarnel.h"
#include "text_format.h"
#include "watch_screen.h"

using namespace sarnel_cli;

namespace {

// Checks the text, JSON, log and watch-screen forms of card readings against full expected
// strings. Readings are built by hand, either as plain values or through Entry, and log output is
// caught in memory by Captured instead of going to a file. The time is fixed with digits below the
// microsecond, so the log rows also show that those are cut off. The watch tests build views for
// fresh, failing and lost cards, then fit the resulting lines to terminals of several sizes.
constexpr std::int64_t kTime = 1735000000'123456'789; // ns

// What a LogWriter writes, as text.
class Captured {
public:
    // The stream keeps the addresses of data and size and updates them as it grows its own malloc
    // buffer, so both must live as long as the stream.
    Captured() : file(open_memstream(&data, &size)) {}
    ~Captured() {
        // Close before free: fclose still flushes into the buffer and may move it, and it leaves
        // the buffer for the caller to release.
        std::fclose(file);
        std::free(data);
    }
    // A copy would close the same stream and free the same buffer a second time.
    Captured(const Captured&) = delete;
    Captured& operator=(const Captured&) = delete;
    std::FILE* File() const { return file; }
    std::string Text() {
        // data and size are only up to date after a flush or a close; without this the text could
        // be missing the last rows.
        std::fflush(file);
        return std::string(data, size);
    }

private:
    // Members are initialised in declaration order, so data and size must stand before file.
    // Otherwise their defaults would be written after open_memstream had already been given their
    // addresses.
    char* data = nullptr;
    std::size_t size = 0;
    std::FILE* file;
};

sarnel_many Entry(int result, std::int32_t x, std::uint32_t status) {
    sarnel_many e{};
    e.result = result;
    e.sample.counts[0] = x;
    // The negated x makes a swap of x and y visible in the rows. INT32_MIN must not be passed, as
    // its negation overflows.
    e.sample.counts[1] = -x;
    e.sample.status = status;
    return e;
}

} // namespace

TEST(Formats, ReadingsAsText) {
    const std::int32_t counts[3] = {123, -4, 0};
    EXPECT_EQ(counts_text(counts, std::nullopt), "X 123  Y -4  Z 0");
    EXPECT_EQ(counts_text(counts, 50), "X 123 (0.6150 mm)  Y -4 (-0.0200 mm)  Z 0 (0.0000 mm)");
    // INT32_MIN * 50 is -107374182400, far outside 32 bits, so the product needs a wider type
    // before the division by 10000.
    EXPECT_EQ(mm_text(INT32_MIN, 50), "-10737418.2400");
    EXPECT_EQ(status_text(SARNEL_STATUS_LATCHED_ALL | SARNEL_STATUS_PROBE | SARNEL_STATUS_FOUND_X),
              "status 0x00001017  latched X Y Z  probe on  searching -  found X");
    // Bit 0 is output 1: 0x05 has bits 0 and 2 set, which turns on outputs 1 and 3.
    EXPECT_EQ(outputs_text(0x05), "outputs 0x05: 1 ON 2 OFF 3 ON 4 OFF 5 OFF 6 OFF 7 OFF 8 OFF");
    // The high four bits are the major number and the low four the minor, each printed in decimal:
    // 0x21 is 2.1 and 0x1A is 1.10.
    EXPECT_EQ(firmware_text(0x12, 0x21), "ARM V1.2  FPGA V2.1");
    EXPECT_EQ(version_text(0x1A), "1.10");
    EXPECT_EQ(firmware_text(0xFF, 0x0A), "ARM V15.15  FPGA V0.10");
}

TEST(Formats, ReadingsAsJson) {
    const std::int32_t counts[3] = {1, -2, 3};
    EXPECT_EQ(
        reading_json(counts, SARNEL_STATUS_LATCHED_Y, 5).dump(),
        R"({"x":1,"y":-2,"z":3,"status":2,"latched":[false,true,false],"probe":false,)"
        R"("searching":[false,false,false],"found":[false,false,false],"x_mm":0.0005,"y_mm":-0.001,"z_mm":0.0015})");
    // Absent counts and status keep their keys with null, while an absent resolution leaves the
    // millimetre keys out altogether.
    EXPECT_EQ(
        reading_json(nullptr, std::nullopt, std::nullopt).dump(),
        R"({"x":null,"y":null,"z":null,"status":null,"latched":null,"probe":null,"searching":null,"found":null})");
}

TEST(Formats, LogRowsOfOneCard) {
    Captured out;
    LogWriter writer(out.File(), LogWriter::Format::kCsv, 5, {"card1"});
    writer.header();
    sarnel_many entries[1] = {Entry(SARNEL_OK, 3, 16)};
    writer.row(0.0, entries, 1, kTime);
    // Only the result changes and the old counts stay in the entry, so the empty cells below prove
    // that the writer goes by the result. The row keeps its eight commas, which holds the time in
    // its column.
    entries[0].result = SARNEL_E_TIMEOUT;
    writer.row(0.25, entries, 1, kTime + 250'000'000);
    EXPECT_EQ(out.Text(), "t,x,y,z,status,x_mm,y_mm,z_mm,time\n"
                          "0.000000,3,-3,0,16,0.0015,-0.0015,0.0000,1735000000.123456\n"
                          "0.250000,,,,,,,,1735000000.373456\n");
}

TEST(Formats, LogRowsOfSeveralCards) {
    Captured csv;
    Captured jsonl;
    LogWriter a(csv.File(), LogWriter::Format::kCsv, std::nullopt, {"a", "b"});
    LogWriter b(jsonl.File(), LogWriter::Format::kJsonLines, std::nullopt, {"a", "b"});
    // The failed second entry carries nines on purpose: none of them may reach the output.
    const sarnel_many entries[2] = {Entry(SARNEL_OK, 1, 0), Entry(SARNEL_E_SEND, 9, 9)};
    // Only the CSV writer gets a header; in JSON lines each row names its own fields.
    a.header();
    a.row(1.5, entries, 2, kTime);
    b.row(1.5, entries, 2, kTime);
    EXPECT_EQ(csv.Text(), "t,a.x,a.y,a.z,a.status,b.x,b.y,b.z,b.status,time\n"
                          "1.500000,1,-1,0,0,,,,,1735000000.123456\n");
    EXPECT_EQ(jsonl.Text(), R"({"t":1.500000,"a":{"x":1,"y":-1,"z":0,"status":0},)"
                            R"("b":{"x":null,"y":null,"z":null,"status":null},"time":1735000000.123456})"
                            "\n");
}

TEST(Formats, WatchScreenFitsOrSaysHowLarge) {
    WatchView view;
    view.uri = "udp:10.0.0.5";
    view.have = view.fresh = true;
    const std::vector<std::string> screen = watch_screen({view}, 100);
    EXPECT_EQ(screen.front(), "sarnel watch  udp:10.0.0.5  every 100 ms  (q or Ctrl-C ends)");
    std::size_t width = 0;
    for (const std::string& line : screen) {
        width = std::max(width, line.size());
    }
    const int rows = static_cast<int>(screen.size());
    const int columns = static_cast<int>(width);
    // A terminal of exactly the needed size counts as large enough.
    EXPECT_EQ(fit_screen(screen, rows, columns), screen);
    EXPECT_EQ(fit_screen(screen, 0, 0), screen); // size unknown
    const std::string needs = "terminal too small: the view needs " + std::to_string(width) + "x" +
                              std::to_string(rows) + ", this one is ";
    // fit_screen takes rows first, but the message gives columns first, as in 200x followed by the
    // rows.
    EXPECT_EQ(fit_screen(screen, rows - 1, 200),
              std::vector<std::string>{needs + "200x" + std::to_string(rows - 1)});
    EXPECT_EQ(fit_screen(screen, rows, 30).front(), needs.substr(0, 30)); // cut to the width
    WatchView lost = view;
    lost.name = "b";
    lost.have = false;
    lost.lost = true;
    lost.problem = "open udp:x: no reply";
    const std::vector<std::string> two = watch_screen({view, lost}, 50);
    EXPECT_EQ(two.front(), "sarnel watch  2 cards  every 50 ms  (q or Ctrl-C ends)");
    EXPECT_EQ(two.back(), "CARD LOST: open udp:x: no reply; trying again");
    EXPECT_EQ(two[two.size() - 2], "b  udp:10.0.0.5");
    // Before it is lost, a card shows its last values, marked, or that it is awaited.
    WatchView failed = view;
    failed.fresh = false;
    failed.problem = "read positions from udp:10.0.0.5: no reply (50 ms)";
    EXPECT_EQ(watch_screen({failed}, 50)[1],
              "card answering; its last poll failed: read positions from udp:10.0.0.5: no reply (50 ms)");
    // With no values ever read, the same problem is told as waiting for the card, not as a failed
    // poll of an answering one.
    failed.have = false;
    EXPECT_EQ(watch_screen({failed}, 50)[1],
              "waiting for the card: read positions from udp:10.0.0.5: no reply (50 ms); trying again");
}

TEST(Formats, WatchTakesOneLinePerCardWhereTheFullViewDoesNotFit) {
    WatchView a;
    a.name = "press";
    a.uri = "udp:10.0.0.5";
    a.have = a.fresh = true;
    a.counts[0] = 123;
    a.status = SARNEL_STATUS_LATCHED_X | SARNEL_STATUS_PROBE;
    a.inputs = 5;
    a.outputs = 2;
    WatchView b;
    b.name = "b";
    b.uri = "udp:10.0.0.6";
    b.lost = true;
    b.problem = "open udp:10.0.0.6: no reply (50 ms)";
    // Still has its values but is not fresh, so its line shows them with the note that the last
    // poll failed.
    WatchView c = a;
    c.name = "c";
    c.fresh = false;
    WatchView d = b;
    d.name = "d";
    d.lost = false;
    EXPECT_EQ(
        watch_compact({c, d}, 100),
        (std::vector<std::string>{
            "sarnel watch  2 cards  every 100 ms  (q or Ctrl-C ends)",
            "c  X 123  Y 0  Z 0  latched X  probe on  searching -  found -  in 0x0005  out 0x02  (last poll "
            "failed)",
            "d  waiting: open udp:10.0.0.6: no reply (50 ms); trying again",
        }));
    // Names are padded to the longest one: "b" gets four spaces more to line up with "press".
    const std::vector<std::string> compact = watch_compact({a, b}, 100);
    EXPECT_EQ(compact,
              (std::vector<std::string>{
                  "sarnel watch  2 cards  every 100 ms  (q or Ctrl-C ends)",
                  "press  X 123  Y 0  Z 0  latched X  probe on  searching -  found -  in 0x0005  out 0x02",
                  "b      LOST: open udp:10.0.0.6: no reply (50 ms); trying again",
              }));
    const std::vector<std::string> full = watch_screen({a, b}, 100);
    EXPECT_EQ(fit_either(full, compact, 200, 200), full);
    EXPECT_EQ(fit_either(full, compact, 0, 0), full); // size unknown
    // Ten rows are too few for the full view, but the compact one needs only three.
    EXPECT_EQ(fit_either(full, compact, 10, 100), compact);
    const std::string press = compact[1];
    // When neither form fits, the size asked for is that of the compact one, the smaller of the
    // two: its longest line by three rows.
    EXPECT_EQ(fit_either(full, compact, 2, 100).front(),
              "terminal too small: the view needs " + std::to_string(press.size()) + "x3, this one is 100x2");
}
