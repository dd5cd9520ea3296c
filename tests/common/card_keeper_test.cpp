// The card keeper: the lost and back rule, the poll loop over sarnel-cardsim (a card absent at
// start opened when it comes, one read for many cards, probe events queued), its stop from another
// thread or a signal, and no allocation per round; the first open of a daemon; the poll thread.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <poll.h>
#include <unistd.h>

#include "card_keeper.h"
#include "exit_status.h"
#include "fake_clock.h"
#include "poll_thread.h"
#include "stop_signals.h"
#include "tests/support/alloc_counter.h"
#include "tests/support/cardsim_process.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wait_until.h"

using namespace sarnel_common;
using sarnel_test::CardsimProcess;
using sarnel_test::FakeClock;
using namespace std::chrono_literals;

namespace {

// Builds the choice by hand, without parse_cards, so nothing checks the name or the address here.
// The address may carry a port.
CardChoice Udp(const std::string& name, const std::string& address) {
    const std::string uri = "udp:" + address;
    return CardChoice{name, uri, SARNEL_LINK_UDP};
}

// Settings for short tests: a card that is not there costs about 20 ms a poll, and lost and back
// are not printed. The rest keeps its defaults, among them the loss after 3 failed polls that
// several tests below count on.
KeeperSettings Quick() {
    KeeperSettings settings;
    settings.wait.timeout_ms = 20;
    settings.announce = false;
    return settings;
}

// One character per poll makes a history such as "..L.B." readable in a failed comparison. The
// switch has no default label, so a compiler that warns about unhandled enumerators points here
// when a change is added; '?' is left for a value outside the enum.
char Letter(CardChange change) {
    switch (change) {
    case CardChange::kNone:
        return '.';
    case CardChange::kUp:
        return 'U';
    case CardChange::kLost:
        return 'L';
    case CardChange::kBack:
        return 'B';
    }
    return '?';
}

// Records what each poll of each card gave, and ends the loop when `done` says so.
class Recorder : public PollHandler {
public:
    // Appends for good polls and failed ones alike, so the length of a card's string is its number
    // of polls. Nothing is cleared between runs: a second run() with the same recorder continues
    // the strings.
    void polled(CardKeeper& keeper, int result, CardChange change) override {
        changes[keeper.name()] += Letter(change);
        results[keeper.name()].push_back(result);
    }
    void round_done(std::int64_t, std::int64_t) override { ++rounds; }
    // Returning false ends the loop. Without a `done` the loop goes on until its round limit or a
    // stop. The count goes up first, so a `done` that looks at `between` sees the present call
    // included.
    bool between_polls(std::int64_t) override {
        ++between;
        return !done || !done();
    }
    // The maps have no lock. Tests that run the loop on another thread look only at the atomic
    // counters while it runs.
    std::map<std::string, std::string> changes;
    std::map<std::string, std::vector<int>> results;
    std::atomic<int> rounds{0}; // read by the test's other threads
    std::atomic<int> between{0};
    // Called on the thread that runs the loop, between polls, so it may read the keeper without a
    // lock.
    std::function<bool()> done;
};

} // namespace

TEST(CardKeeper, LostAfterTheSameFailedPollsAndBackAtTheFirstGoodOne) {
    struct Case {
        int lostAfter;
        const char* polls;    // o: a good poll, x: a failed one
        const char* expected; // per poll: U up, L lost, B back, . nothing
        bool lostAtEnd;
    };
    // The first good poll gives U only while the card has not been lost. In "xxxxo" the third
    // failure gives L, the fourth nothing since the card is lost already, and the good poll gives
    // B although the card was never up.
    const std::vector<Case> cases = {
        {3, "ooxxxoxxo", "U...LB...", false},
        {3, "oxxoxxxxxo", "U.....L..B", false}, // the count starts again after a good poll
        {3, "xxxxo", "..L.B", false},           // never answered: lost like any other, then back
        {3, "oxx", "U..", false},               // two failures: still ok
        {1, "oxox", "ULBL", true},
        {5, "oxxxxxo", "U....LB", false},
    };
    Log log("test", false);
    for (const Case& c : cases) {
        KeeperSettings settings = Quick();
        settings.lost_after = c.lostAfter;
        // No simulator is started for this address: the results go straight into record(), so the
        // rule is tested without a card or any waiting.
        CardKeeper keeper(Udp("a", "127.0.93.20"), settings, log);
        std::string found;
        const sarnel_sample sample{};
        for (const char* p = c.polls; *p; ++p) {
            const bool good = *p == 'o';
            found += Letter(keeper.record(good ? SARNEL_OK : SARNEL_E_TIMEOUT, good ? &sample : nullptr, 0));
        }
        EXPECT_EQ(found, c.expected) << c.polls << " lost after " << c.lostAfter;
        EXPECT_EQ(keeper.lost(), c.lostAtEnd) << c.polls;
        // ok() stays true through failures that do not yet make a loss, as after "oxx", where two
        // of the three allowed have failed.
        EXPECT_EQ(keeper.ok(), !c.lostAtEnd) << c.polls;
    }
}

TEST(CardKeeper, ItSaysLostAndBackOnceEach) {
    Log log("test", false);
    KeeperSettings settings = Quick();
    // Quick() turns the messages off, and here they are what is tested.
    settings.announce = true;
    CardKeeper keeper(Udp("press", "127.0.93.21"), settings, log);
    const sarnel_sample sample{};
    testing::internal::CaptureStderr();
    keeper.record(SARNEL_OK, &sample, 0);
    // Five failures against a limit of three: the third prints the loss, the fourth and fifth must
    // print nothing.
    for (int i = 0; i < 5; ++i) {
        keeper.record(SARNEL_E_TIMEOUT, &sample, 0);
    }
    keeper.record(SARNEL_OK, &sample, 0);
    // A second good poll, to show that "is back" is not repeated.
    keeper.record(SARNEL_OK, &sample, 0);
    // The whole output is compared, so the first good poll, which brings the card up, must print
    // nothing either. The "20 ms" is the timeout set in Quick().
    EXPECT_EQ(
        testing::internal::GetCapturedStderr(),
        "test: card press is lost after 3 failed polls in a row: open udp:127.0.93.21: no reply (20 ms)\n"
        "test: card press (udp:127.0.93.21) is back\n");
}

TEST(PollLoop, ACardAbsentAtStartIsOpenedWhenItComes) {
    CardsimProcess present({"--udp", "127.0.93.22", "--motion", "still", "--probe-period", "0"});
    // The simulator must be listening before the first poll, or "here" would begin with a failure
    // in place of U.
    ASSERT_FALSE(present.WaitListening().empty());
    Log log("test", false);
    CardKeeper here(Udp("here", "127.0.93.22"), Quick(), log);
    CardKeeper later(Udp("later", "127.0.93.23"), Quick(), log);
    // The absent card takes about 20 ms of real time per poll, longer than the 10 ms period of 100
    // rounds per second. On the fake clock that time does not count, so the schedule can be
    // checked exactly.
    FakeClock clock;
    PollLoop loop(clock);
    loop.add(here);
    loop.add(later);
    loop.set_rate(100, log);
    Recorder recorder;
    // Four rounds are one more than the three failures of a loss, so the last '.' shows that the
    // loss is reported once.
    loop.run(recorder, 4);
    EXPECT_EQ(recorder.changes["here"], "U...");
    EXPECT_EQ(recorder.changes["later"], "..L.");
    EXPECT_TRUE(here.ok());
    EXPECT_NE(here.sample().request_ns, 0);
    // An absent card has no open handle, so code that uses card() has to allow for null.
    EXPECT_EQ(later.card(), nullptr);
    // The index counts from 0: after four rounds without a missed deadline it is 3.
    EXPECT_EQ(loop.schedule()->index(), 3) << "on the fake clock no deadline was missed";

    CardsimProcess arrived({"--udp", "127.0.93.23", "--motion", "still", "--probe-period", "0"});
    ASSERT_FALSE(arrived.WaitListening().empty());
    // The same loop and keepers run on. The first poll after the simulator came opens the card and
    // gives B, which makes "..L." into "..L.B.".
    loop.run(recorder, 2);
    EXPECT_EQ(recorder.changes["later"], "..L.B.");
    EXPECT_TRUE(later.ok());
    EXPECT_EQ(recorder.results["later"].back(), SARNEL_OK);
    // A total over the keeper's life: the good polls do not set it back to zero.
    EXPECT_EQ(later.failed_polls(), 4u);
}

TEST(PollLoop, ProbeEventsGoToTheQueueInOrderAndWaitOnTheCardWhenItIsFull) {
    CardsimProcess sim({"--udp", "127.0.93.24", "--motion", "still", "--probe-period", "30"});
    ASSERT_FALSE(sim.WaitListening().empty());
    Log log("test", false);
    KeeperSettings settings = Quick();
    settings.probe_events = true;
    // Probe events are taken only by a keeper that is not shared, and such a keeper takes the
    // card's lock.
    settings.shared = false;
    // Room for a single event, so the first press fills the queue and the next has to wait on the
    // card.
    settings.event_queue = 1;
    const sarnel_test::TempDir runtime;
    // The lock is taken in the keeper's constructor, in a directory under XDG_RUNTIME_DIR. The
    // variable has to be set before the keeper is made and is not needed after that.
    setenv("XDG_RUNTIME_DIR", runtime.Path().c_str(), 1);
    CardKeeper keeper(Udp("probe", "127.0.93.24"), settings, log);
    unsetenv("XDG_RUNTIME_DIR");
    // Real time, not the fake clock: the simulator is a process of its own and makes its presses
    // as real time passes.
    PollLoop loop;
    loop.add(keeper);
    loop.set_rate(500, log);
    Recorder recorder;
    const auto giveUp = std::chrono::steady_clock::now() + 10s;
    // Polls until one event waits and three more presses have come and gone.
    std::uint64_t seenFullAt = 0;
    recorder.done = [&] {
        // The way out when no press comes: the loop ends and the assertion after it fails, so the
        // test does not hang.
        if (std::chrono::steady_clock::now() > giveUp) {
            return true;
        }
        if (keeper.events_waiting() == 1 && seenFullAt == 0) {
            seenFullAt = keeper.polls();
        }
        // 60 more polls at 500 per second are about 120 ms, time for presses to come while the
        // queue has no room.
        return seenFullAt != 0 && keeper.polls() > seenFullAt + 60;
    };
    loop.run(recorder);
    ASSERT_EQ(keeper.events_waiting(), 1u) << "a full queue holds what it has";
    ProbeEvent first;
    ASSERT_TRUE(keeper.next_event(first));
    EXPECT_EQ(first.sequence, 1u);
    EXPECT_GT(first.time_ns, 0);
    // next_event has made room, so this run ends as soon as the press that waited on the card is
    // taken into the queue. It gets ten seconds more than the first run.
    recorder.done = [&] {
        return keeper.events_waiting() > 0 || std::chrono::steady_clock::now() > giveUp + 10s;
    };
    loop.run(recorder);
    ProbeEvent second;
    ASSERT_TRUE(keeper.next_event(second));
    EXPECT_EQ(second.sequence, 2u) << "no gap: the latch waited on the card";
    // Only one event was queued. The next presses are still the card's, since nothing polls it
    // now.
    EXPECT_FALSE(keeper.next_event(second));
}

TEST(PollLoop, StopsPromptlyFromAnotherThreadOrAStopSignal) {
    CardsimProcess sim({"--udp", "127.0.93.25", "--motion", "still", "--probe-period", "0"});
    ASSERT_FALSE(sim.WaitListening().empty());
    Log log("test", false);
    CardKeeper keeper(Udp("a", "127.0.93.25"), Quick(), log);
    const StopSignals signals;
    // One keeper serves both passes, but each gets a new loop, so the stop() of the first pass
    // cannot end the second.
    for (const bool bySignal : {false, true}) {
        PollLoop loop;
        loop.add(keeper);
        loop.set_rate(0.01, log); // a round every 100 s: only a stop can end the wait
        Recorder recorder;
        // Lets the test wait for the end with a time limit, which join() alone does not offer.
        std::promise<void> ended;
        std::thread poller([&] {
            loop.run(recorder);
            ended.set_value();
        });
        // After the first round the next is 100 s away, so the stop meets a loop that waits and
        // not one that is about to poll.
        ASSERT_TRUE(sarnel_test::WaitUntil([&] { return recorder.rounds > 0; }, 10s));
        if (bySignal) {
            // Makes the request directly, without sending a signal to the test process.
            StopSignals::request();
        } else {
            loop.stop();
        }
        // The limit of 30 s is well under the period of 100 s, so a loop that missed the stop
        // cannot pass by reaching its next round.
        const bool stopped = ended.get_future().wait_for(30s) == std::future_status::ready;
        if (!stopped) {
            // Ends a loop that ignored the signal, so that join() below can return and the failure
            // is reported.
            loop.stop();
        }
        poller.join();
        EXPECT_TRUE(stopped) << (bySignal ? "signal" : "stop()");
        // The request belongs to the process, not to a loop: left set, it would reach the loops of
        // later tests.
        StopSignals::clear();
    }
}

TEST(PollLoop, WakeRunsTheTimeBetweenPollsAgain) {
    Log log("test", false);
    // No simulator runs here. The one poll fails after its timeout, and the round counts all the
    // same.
    CardKeeper keeper(Udp("a", "127.0.93.26"), Quick(), log);
    PollLoop loop;
    loop.add(keeper);
    loop.set_rate(0.01, log);
    Recorder recorder;
    // The third call ends the loop: one follows the first round, and each of the two wakes adds
    // one.
    recorder.done = [&] { return recorder.between >= 3; };
    std::thread waker([&] {
        for (int i = 0; i < 2; ++i) {
            // Each wake waits for the call before it: the first for between = 1, the second for
            // between = 2. Two wakes sent at once could be taken as one, and the third call would
            // not come.
            sarnel_test::WaitUntil([&] { return recorder.between > i; }, 10s);
            loop.wake();
        }
    });
    std::promise<void> ended;
    std::thread poller([&] {
        loop.run(recorder);
        ended.set_value();
    });
    const bool returned = ended.get_future().wait_for(30s) == std::future_status::ready;
    if (!returned) {
        loop.stop();
    }
    poller.join();
    waker.join();
    EXPECT_TRUE(returned);
    EXPECT_EQ(recorder.rounds, 1) << "the wakes ran the time between polls, not rounds";
}

TEST(PollLoop, ARoundAllocatesNothing) {
    CardsimProcess a({"--udp", "127.0.93.27", "--motion", "still", "--probe-period", "0"});
    CardsimProcess b({"--udp", "127.0.93.28", "--motion", "still", "--probe-period", "0"});
    ASSERT_FALSE(a.WaitListening().empty());
    ASSERT_FALSE(b.WaitListening().empty());
    Log log("test", false);
    CardKeeper first(Udp("a", "127.0.93.27"), Quick(), log);
    CardKeeper second(Udp("b", "127.0.93.28"), Quick(), log);
    FakeClock clock;
    PollLoop loop(clock);
    loop.add(first);
    loop.add(second);
    // Overrides round_done alone and keeps the handler's other defaults, so the handler adds no
    // allocations of its own to the count, as the Recorder's strings and vectors would.
    struct Counter : PollHandler {
        void round_done(std::int64_t, std::int64_t) override {
            // The count is first noted at the end of round 3, so opening the cards and other work
            // of the first rounds is left out. `after` is renewed each round, and an allocation in
            // any of rounds 4 to 50 leaves the two unequal.
            if (++rounds == 3) {
                before = sarnel_test::ThreadAllocations();
            }
            after = sarnel_test::ThreadAllocations();
        }
        int rounds = 0;
        std::uint64_t before = 0;
        std::uint64_t after = 0;
    } counter;
    // Runs on the test's own thread, the one whose allocations round_done reads.
    loop.run(counter, 50);
    EXPECT_EQ(counter.rounds, 50);
    // Without this the test could pass on failed polls and say nothing about rounds with cards
    // that answer.
    EXPECT_TRUE(first.ok() && second.ok());
    EXPECT_EQ(counter.after, counter.before) << "rounds 4 to 50 allocated";
}

TEST(PollLoop, ASharedKeeperTakesNoProbeEventsAndLeavesTheLatchToItsHolder) {
    CardsimProcess sim({"--udp", "127.0.93.29", "--motion", "still", "--probe-period", "30"});
    ASSERT_FALSE(sim.WaitListening().empty());
    Log log("test", false);
    KeeperSettings settings = Quick();
    settings.probe_events = true;
    // Set together with probe_events on purpose: shared wins, and the keeper only reads.
    settings.shared = true;
    CardKeeper keeper(Udp("reader", "127.0.93.29"), settings, log);
    PollLoop loop;
    loop.add(keeper);
    loop.set_rate(500, log);
    Recorder recorder;
    const auto giveUp = std::chrono::steady_clock::now() + 10s;
    // Polls until the card shows a latch, then a while longer: a taker would have re-armed it.
    std::uint64_t latchedAt = 0;
    // Both conditions look at the last sample, so the latch is noticed one poll after it was read
    // at the latest.
    recorder.done = [&] {
        if (latchedAt == 0 &&
            (keeper.sample().status & SARNEL_STATUS_LATCHED_ALL) == SARNEL_STATUS_LATCHED_ALL) {
            latchedAt = keeper.polls();
        }
        // After the latch is seen, 60 more polls at 500 per second give about 120 ms in which a
        // keeper that took the event would have cleared it.
        return std::chrono::steady_clock::now() > giveUp ||
               (latchedAt != 0 && keeper.polls() > latchedAt + 60);
    };
    loop.run(recorder);
    // Tells a run that timed out from one that saw the latch; without it the next check could pass
    // on an empty queue alone.
    ASSERT_NE(latchedAt, 0u) << "the card latched a probe press";
    EXPECT_EQ(keeper.events_waiting(), 0u);
    EXPECT_EQ(keeper.sample().status & SARNEL_STATUS_LATCHED_ALL, SARNEL_STATUS_LATCHED_ALL)
        << "the latch stays set for the program that takes the events";
}

TEST(PollLoop, AWakeDescriptorOfTheProgramRunsTheTimeBetweenPolls) {
    Log log("test", false);
    CardKeeper keeper(Udp("a", "127.0.93.30"), Quick(), log);
    PollLoop loop;
    loop.add(keeper);
    loop.set_period_ns(100'000'000'000); // 100 s: only the descriptor can cut the wait short
    int keys[2];
    ASSERT_EQ(pipe(keys), 0);
    // The loop watches the descriptor but leaves its bytes to the handler, which has to read them
    // in between_polls.
    loop.add_wake_fd(keys[0]);
    struct KeyReader : PollHandler {
        explicit KeyReader(int fd) : fd(fd) {}
        bool between_polls(std::int64_t) override {
            pollfd key{fd, POLLIN, 0};
            // between_polls also runs when no key has come, so the look has a timeout of 0 and
            // does not hold up the polls. Reading the byte matters: left in the pipe, it would
            // keep the descriptor readable and end each later wait at once.
            if (poll(&key, 1, 0) == 1) {
                char byte = 0;
                [[maybe_unused]] const ssize_t got = read(fd, &byte, 1);
                return byte != 'q';
            }
            return true;
        }
        void round_done(std::int64_t, std::int64_t) override { ++rounds; }
        int fd;
        std::atomic<int> rounds{0};
    } reader(keys[0]);
    std::promise<void> ended;
    std::thread poller([&] {
        loop.run(reader);
        ended.set_value();
    });
    // Only then is 'q' written, so it has to cut the long wait short and is not simply found
    // before it.
    ASSERT_TRUE(sarnel_test::WaitUntil([&] { return reader.rounds > 0; }, 10s));
    ASSERT_EQ(write(keys[1], "q", 1), 1);
    const bool returned = ended.get_future().wait_for(30s) == std::future_status::ready;
    if (!returned) {
        loop.stop();
    }
    poller.join();
    // Closed after the join, since the poll thread uses the descriptor until the loop has ended.
    close(keys[0]);
    close(keys[1]);
    EXPECT_TRUE(returned);
    // The key ended the wait without starting a second round.
    EXPECT_EQ(reader.rounds, 1);
}

TEST(CardKeeper, OnlyADeviceThatIsNoSerialPortEndsTheStart) {
    sarnel_test::TempDir dir;
    Log log("test", false);
    // Not mended by waiting: a failure, in the keeper's words, as every program says it.
    CardKeeper notSerial(CardChoice{"a", "rs485:/dev/null", SARNEL_LINK_RS485}, Quick(), log);
    try {
        notSerial.open_at_start();
        // Reached only when open_at_start returns, with whatever status: for this device it has to
        // throw.
        ADD_FAILURE() << "rs485:/dev/null opened";
    } catch (const Failure& e) {
        EXPECT_EQ(e.status, kExitFailed);
        EXPECT_STREQ(e.what(), "open rs485:/dev/null: not a serial port: Inappropriate ioctl for device");
    }
    // A card that does not answer and a device not plugged in yet are the polls' to try again.
    const CardChoice later[] = {Udp("b", "127.0.84.1"),
                                CardChoice{"c", "rs485:" + dir.File("ttyUSB9"), SARNEL_LINK_RS485}};
    for (const CardChoice& choice : later) {
        CardKeeper keeper(choice, Quick(), log);
        EXPECT_NE(keeper.open_at_start(), SARNEL_OK) << choice.uri;
        EXPECT_EQ(keeper.card(), nullptr) << choice.uri;
    }
}

// A card handed between two poll threads, as the bridge's steady and recovery groups do: each
// thread gives it up after a few polls, and it is never polled by both.
TEST(PollThread, AHandedOverCardIsPolledByOneThreadAtATime) {
    CardsimProcess sim({"--udp", "127.0.84.2", "--motion", "still", "--probe-period", "0"});
    ASSERT_FALSE(sim.WaitListening().empty());
    Log log("test", false);
    CardKeeper keeper(Udp("a", "127.0.84.2"), Quick(), log);
    std::mutex mutex;
    std::string polls; // 'A' or 'B' for each poll, in order
    // A handler together with the thread that runs it. `thread` is declared last, so it is made
    // after the fields polled() uses and destroyed before them.
    struct Giver : PollHandler {
        Giver(char tag, std::mutex& mutex, std::string& polls, Log& log)
            : tag(tag), mutex(mutex), polls(polls), thread(*this, log) {}
        void polled(CardKeeper& k, int, CardChange) override {
            std::lock_guard lock(mutex);
            polls += tag;
            // Counts the polls of this thread only: it gives the card up at its 3rd, 6th and 9th,
            // and gets it back from the other in between.
            if (++mine % 3 == 0) {
                // Takes the card out of this thread and passes it to the other from within the
                // poll itself. The mutex is held here and the other thread's polled() takes the
                // same one, so remove() must not wait for a poll over there.
                thread.remove(k, other);
            }
        }
        char tag;
        std::mutex& mutex;
        std::string& polls;
        int mine = 0;
        PollThread* other = nullptr;
        PollThread thread;
    };
    Giver a('A', mutex, polls, log);
    Giver b('B', mutex, polls, log);
    // Set once both exist and before either thread starts, so the threads read the pointers
    // without a lock.
    a.other = &b.thread;
    b.other = &a.thread;
    a.thread.add(keeper);
    std::thread::id finished;
    a.thread.set_rate(1000);
    b.thread.set_rate(1000);
    // The function given to start() runs on the poll thread as its last step. The test reads
    // `finished` only after stop(), by which time that step must be over.
    a.thread.start([&finished] { finished = std::this_thread::get_id(); });
    b.thread.start();
    ASSERT_TRUE(sarnel_test::WaitUntil(
        [&] {
            std::lock_guard lock(mutex);
            // Twelve polls are four turns of three: two in each thread, with three handovers
            // between them.
            return polls.size() >= 12;
        },
        20s));
    a.thread.stop();
    b.thread.stop();
    // Three polls in a thread, then three in the other: a thread that gave the card up polls it
    // no more, however soon the other takes it.
    EXPECT_EQ(polls.substr(0, 12), "AAABBBAAABBB");
    EXPECT_NE(finished, std::thread::id()) << "the last step ran";
    EXPECT_NE(finished, std::this_thread::get_id()) << "on the poll thread";
}
