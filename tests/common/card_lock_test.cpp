// The card lock: one holder at a time, the second told the holder's pid, the names of the lock files,
// and the keeper taking it for programs that write or take probe events but not with --shared.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>

#include "card_keeper.h"
#include "card_lock.h"
#include "exit_status.h"
#include "program_log.h"
#include "tests/support/temp_dir.h"

using namespace sarnel_common;

namespace {

// Points the locks at a scratch runtime directory for one test.
class RuntimeDir {
public:
    // Makes its own directory first, then points the variable at it. The old value is copied into
    // a string, because the pointer from getenv need not stay valid once setenv has run.
    RuntimeDir() {
        const char* old = std::getenv("XDG_RUNTIME_DIR");
        if (old) {
            saved = old;
            had = true;
        }
        setenv("XDG_RUNTIME_DIR", dir.Path().c_str(), 1);
    }
    // `had` tells a variable that was unset from one that was set but empty, so each is put back
    // as it was.
    ~RuntimeDir() {
        if (had) {
            setenv("XDG_RUNTIME_DIR", saved.c_str(), 1);
        } else {
            unsetenv("XDG_RUNTIME_DIR");
        }
    }
    sarnel_test::TempDir dir;
    std::string saved;
    bool had = false;
};

// A file that cannot be opened reads as "", which fails the comparison with the pid.
std::string Contents(const std::string& path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

} // namespace

TEST(CardLock, ASecondHolderIsRefusedWithTheHoldersPid) {
    const RuntimeDir runtime;
    CardLock first;
    CardLock second;
    std::string problem;
    ASSERT_EQ(first.take("udp:127.0.93.1", problem), CardLock::Outcome::kTaken) << problem;
    // The port left out of the text is written as 4000 in the name, which is what makes the next
    // take find the same file.
    EXPECT_EQ(first.path(), runtime.dir.File("sarnel/udp-127.0.93.1-4000.lock"));
    EXPECT_EQ(Contents(first.path()), std::to_string(getpid()) + "\n");
    // The same card named another way is the same lock.
    ASSERT_EQ(second.take("udp:127.0.93.1:4000", problem), CardLock::Outcome::kHeld);
    // Both holders live in this process, so the pid is the test's own. A lock that belonged to the
    // process and not to each holder would let the second one in.
    EXPECT_EQ(problem, "udp:127.0.93.1:4000 is in use by process " + std::to_string(getpid()) +
                           " (it holds " + first.path() + "); give --shared to only read it");
    EXPECT_FALSE(second.held());
    // Another port is another card.
    CardLock other;
    EXPECT_EQ(other.take("udp:127.0.93.1:4001", problem), CardLock::Outcome::kTaken);
    first.release();
    EXPECT_EQ(second.take("udp:127.0.93.1", problem), CardLock::Outcome::kTaken) << "free once let go";
}

TEST(CardLock, ALockEndsWithItsHoldersProcess) {
    const RuntimeDir runtime;
    // Through this pipe the child says that it has tried the lock; without it the parent could ask
    // first and take the lock itself.
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        CardLock lock;
        std::string problem;
        const bool taken = lock.take("udp:127.0.93.2", problem) == CardLock::Outcome::kTaken;
        const char byte = taken ? 'y' : 'n';
        [[maybe_unused]] const ssize_t w = write(ready[1], &byte, 1);
        pause(); // holds it until killed
        _exit(0);
    }
    char byte = 0;
    // Blocks until the child has its answer. 'n' means the child did not get the lock, and the
    // rest would prove nothing.
    ASSERT_EQ(read(ready[0], &byte, 1), 1);
    ASSERT_EQ(byte, 'y');
    CardLock lock;
    std::string problem;
    EXPECT_EQ(lock.take("udp:127.0.93.2", problem), CardLock::Outcome::kHeld);
    // The space after the number keeps a pid such as 123 from matching 1234.
    EXPECT_NE(problem.find("process " + std::to_string(child) + " "), std::string::npos) << problem;
    // SIGKILL lets the child run no destructor, so the lock can only end because the system closes
    // what the process had open.
    kill(child, SIGKILL);
    int status = 0;
    // Waits until the child has really ended; taking the lock right after kill() could still find
    // it held.
    waitpid(child, &status, 0);
    EXPECT_EQ(lock.take("udp:127.0.93.2", problem), CardLock::Outcome::kTaken) << problem;
    close(ready[0]);
    close(ready[1]);
}

TEST(CardLock, FilesAreNamedByTheResolvedCard) {
    const sarnel_test::TempDir dir;
    const std::string device = dir.File("ttyX");
    // The file has to exist, because canonical() and the link's target are resolved on disk.
    std::ofstream(device).put('\n');
    const std::string alias = dir.File("by-id");
    std::filesystem::create_symlink(device, alias);
    // The scratch directory may itself lie behind a link, so the expected name starts from the
    // real path.
    std::string flat = std::filesystem::canonical(device).string();
    for (char& c : flat) {
        // Each '/' becomes '-', the leading one too: /tmp/d/ttyX gives -tmp-d-ttyX, and the lock
        // is rs485-tmp-d-ttyX.lock. The line rate is no part of it.
        c = c == '/' ? '-' : c;
    }
    EXPECT_EQ(CardLock::file_name("udp:localhost:4005"), "udp-127.0.0.1-4005.lock");
    EXPECT_EQ(CardLock::file_name("rs485:" + alias + "@9600"), "rs485" + flat + ".lock")
        << "the device's real path";
    EXPECT_EQ(CardLock::file_name("rs485:" + device), "rs485" + flat + ".lock");
    // A text that names no card gives no file name.
    EXPECT_EQ(CardLock::file_name("udp:300.1.1.1"), "");
}

TEST(CardLock, TheKeeperTakesItForWritersButNotWhenShared) {
    const RuntimeDir runtime;
    Log log("test", false);
    const CardChoice card{"card1", "udp:127.0.93.3", SARNEL_LINK_UDP};
    KeeperSettings writer;
    writer.writes = true;
    // Held to the end of the test, so each keeper below meets a card that is already locked.
    const CardKeeper holder(card, writer, log);
    try {
        const CardKeeper second(card, writer, log);
        ADD_FAILURE() << "a second writer started";
    } catch (const Failure& e) {
        EXPECT_EQ(e.status, kExitFailed);
        EXPECT_NE(std::string(e.what()).find("is in use by process " + std::to_string(getpid())),
                  std::string::npos);
    }
    KeeperSettings prober;
    prober.probe_events = true;
    // Taking probe events needs the lock even without writing.
    EXPECT_THROW(CardKeeper(card, prober, log), Failure);
    // Copied from prober, so the only difference from the keeper just refused is `shared`.
    KeeperSettings shared = prober;
    shared.shared = true;
    const CardKeeper reader(card, shared, log);
    EXPECT_FALSE(reader.writable());
    const CardKeeper plain(card, KeeperSettings{}, log); // only reads: takes no lock
    // writable() follows the `shared` setting, not the lock: this keeper has no lock and still
    // answers true.
    EXPECT_TRUE(plain.writable());
}
