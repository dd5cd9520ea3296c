// Initialisation-file functions: reading, writing, and what a write leaves alone.
#include "toolkit/dialog/profile_file.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include <grp.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Exercises GetPrivateProfileStringA and WritePrivateProfileStringA on real files in a scratch
// directory, comparing the exact bytes, the directory's names and the file attributes left behind.
// The ProfileFile fixture gives each test its own directory, and the parameterised suites run
// tables of edits, modes and refused names through one body each. Calls that might block or that
// need fewer rights run in a forked child, whose exit status carries the result back. Rights are
// dropped only in that child, so the parent can still restore modes and inspect the files
// afterwards.
constexpr unsigned kGuardSeconds = 10; // a call that blocks is ended by SIGALRM instead of hanging
constexpr uid_t kNobody = 65534;
// Must differ from 0 and 1, the results the tests expect of a write, and fit in the 8 bits of an
// exit status.
constexpr int kNotAllowed = 77;

// Runs `call` in a forked child and returns its result (0 to 255), or -1 when the child was ended
// by a signal: a crash, or the guard alarm for a call that blocked.
int RunInChild(const std::function<int()>& call) {
    const pid_t pid = fork();
    if (pid == 0) {
        // Set after the fork because a child does not inherit its parent's pending alarm. The
        // default action of SIGALRM ends the process, which the parent then reads as -1.
        alarm(kGuardSeconds);
        // _exit skips the exit handlers and static destructors copied from the parent, which would
        // otherwise run twice. A gtest expectation that failed in the child would be lost as well,
        // so a call has to report through its return value.
        _exit(call());
    }
    int status = 0;
    // -2 means the child could not be started or waited for, kept apart from the -1 of a child
    // ended by a signal.
    if (pid < 0 || waitpid(pid, &status, 0) != pid) {
        return -2;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Runs `call` as a user without special rights (nobody when the test runs as root); kNotAllowed
// when the rights cannot be dropped here.
int RunWithoutRights(const std::function<int()>& call) {
    return RunInChild([&] {
        // The order matters: once the user id is no longer root, the process may not change its
        // groups. Setting the real, effective and saved ids together leaves none to switch back
        // to. A caller that is not root skips all three calls and runs with the rights it has.
        if (geteuid() == 0 && (setgroups(0, nullptr) != 0 || setresgid(kNobody, kNobody, kNobody) != 0 ||
                               setresuid(kNobody, kNobody, kNobody) != 0)) {
            return kNotAllowed;
        }
        return call();
    });
}

std::string ReadFileAt(const std::string& path) {
    QFile f(QString::fromStdString(path));
    // The marker keeps a file that cannot be opened apart from an empty one, which reads as an
    // empty string.
    if (!f.open(QIODevice::ReadOnly)) {
        return "<missing>";
    }
    return f.readAll().toStdString();
}

void WriteFileAt(const std::string& path, const std::string& text) {
    QFile f(QString::fromStdString(path));
    // WriteOnly empties an existing file first. A failed ASSERT leaves only this helper, so the
    // calling test still runs on.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(text.data(), qint64(text.size()));
}

struct stat LinkStat(const std::string& path) {
    // lstat describes a symbolic link itself, where stat would describe its target. If it fails,
    // the zeroed structure is returned and the test goes on with a recorded failure.
    struct stat st {};
    EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
    return st;
}

class ProfileFile : public ::testing::Test {
protected:
    // Only the name is prepared: test.ini does not exist until a test or a write creates it. A
    // failed ASSERT here keeps the test body from running.
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        path = dir.filePath(QStringLiteral("test.ini")).toStdString();
    }
    void WriteRaw(const std::string& text) { WriteFileAt(path, text); }
    std::string ReadRaw() { return ReadFileAt(path); }
    std::string InDir(const char* name) const { return dir.filePath(QString::fromUtf8(name)).toStdString(); }
    // The names in a folder of the scratch directory, sorted.
    std::vector<std::string> Entries(const char* folder = ".") const {
        std::vector<std::string> names;
        // System adds FIFOs and dangling links to the list, and Hidden adds names with a leading
        // dot, so a leftover temporary file shows up whatever it is called.
        const auto filter = QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot;
        for (const QString& name :
             QDir(dir.filePath(QString::fromUtf8(folder))).entryList(filter, QDir::Name)) {
            names.push_back(name.toStdString());
        }
        return names;
    }
    // Returns what the read put in the buffer and checks the returned length against it. The fill
    // holds no zero byte, so a matching length shows that the call wrote the terminator itself,
    // right after the value. size must not exceed the 64 bytes of the buffer; its default of 16
    // just holds a 15-character dotted address and the terminator.
    std::string Get(const char* section, const char* key, std::size_t size = 16, const char* def = "") {
        char buffer[64];
        std::memset(buffer, '#', sizeof buffer);
        const std::size_t n = GetPrivateProfileStringA(section, key, def, buffer, size, path.c_str());
        EXPECT_EQ(n, std::strlen(buffer));
        return buffer;
    }

    // Deletes the directory with its contents when the fixture is destroyed, so a test that takes
    // away write permission has to give it back.
    QTemporaryDir dir;
    std::string path;
};

TEST_F(ProfileFile, ReadsWithCaseInsensitiveNamesAndTrimmedValues) {
    WriteRaw("; comment\n[Other]\nIP=1.1.1.1\n[ipinfo]\n  ip =  192.168.0.100  \r\nmark=255.255.255.0\n");
    EXPECT_EQ(Get("IPInfo", "IP"), "192.168.0.100");
    EXPECT_EQ(Get("IPINFO", "Mark"), "255.255.255.0");
    EXPECT_EQ(Get("IPInfo", "GateWay"), "");
    EXPECT_EQ(Get("IPInfo", "GateWay", 16, "dflt"), "dflt");
    EXPECT_EQ(Get("Missing", "IP"), "");
    EXPECT_EQ(Get("Other", "ip"), "1.1.1.1");
}

TEST_F(ProfileFile, CutsValuesToTheBufferSize) {
    WriteRaw("[IPInfo]\nA=123.123.123.123\nB=123.123.123.1234\n");
    EXPECT_EQ(Get("IPInfo", "A"), "123.123.123.123"); // 15 characters fit whole
    EXPECT_EQ(Get("IPInfo", "B"), "123.123.123.123"); // the 16th is cut
    // The size counts the terminator, so 4 leaves room for three characters.
    EXPECT_EQ(Get("IPInfo", "A", 4), "123");
    char one[1] = {'x'};
    // A size of 1 holds the terminator alone: the length is 0 and the 'x' is overwritten.
    EXPECT_EQ(GetPrivateProfileStringA("IPInfo", "A", "", one, 1, path.c_str()), 0u);
    EXPECT_EQ(one[0], '\0');
}

TEST_F(ProfileFile, MissingFileReadsDefault) {
    EXPECT_EQ(Get("IPInfo", "IP", 16, "d"), "d");
    // Reading must not create the file.
    EXPECT_EQ(ReadRaw(), "<missing>");
}

TEST_F(ProfileFile, BackslashPathNamesTheSameFile) {
    const QString old = QDir::currentPath();
    // The current directory belongs to the whole process. The checks up to the restore are
    // EXPECTs, which let the test run on, so later tests do not start in a deleted directory.
    ASSERT_TRUE(QDir::setCurrent(dir.path()));
    EXPECT_TRUE(WritePrivateProfileStringA("IPInfo", "IP", "10.0.0.2", ".\\test.ini"));
    char buffer[16];
    GetPrivateProfileStringA("IPInfo", "IP", "", buffer, sizeof buffer, "test.ini");
    QDir::setCurrent(old);
    EXPECT_STREQ(buffer, "10.0.0.2");
}

// One edit and the exact bytes expected after it. A null value asks for the key to be removed, and
// a null key for the whole section.
struct WriteCase {
    const char* name;
    const char* before; // nullptr: no file
    const char* section;
    const char* key;
    const char* value;
    const char* after;
};

// Without this gtest would print the raw bytes of the structure, which are pointers. It has to
// share the namespace of WriteCase to be found by argument lookup.
void PrintTo(const WriteCase& c, std::ostream* os) {
    *os << c.name;
}

class ProfileWrite : public ProfileFile, public ::testing::WithParamInterface<WriteCase> {};

TEST_P(ProfileWrite, ChangesOnlyItsLine) {
    const WriteCase& c = GetParam();
    if (c.before) {
        WriteRaw(c.before);
    }
    EXPECT_TRUE(WritePrivateProfileStringA(c.section, c.key, c.value, path.c_str()));
    EXPECT_EQ(ReadRaw(), c.after);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ProfileWrite,
    ::testing::Values(
        WriteCase{"NewFile", nullptr, "IPInfo", "IP", "192.168.0.100", "[IPInfo]\nIP=192.168.0.100\n"},
        WriteCase{"ReplaceKeepsOthers", "; keep\n[IPInfo]\nip = 1.2.3.4\nMark=255.0.0.0\n\n[X]\nIP=9\n",
                  "IPInfo", "IP", "5.6.7.8", "; keep\n[IPInfo]\nIP=5.6.7.8\nMark=255.0.0.0\n\n[X]\nIP=9\n"},
        WriteCase{"AddAfterLastEntry", "[IPInfo]\nIP=1.2.3.4\n\n[X]\nA=1\n", "ipinfo", "GateWay", "1.2.3.1",
                  "[IPInfo]\nIP=1.2.3.4\nGateWay=1.2.3.1\n\n[X]\nA=1\n"},
        WriteCase{"AddSection", "[X]\nA=1", "IPInfo", "Mark", "255.255.255.0",
                  "[X]\nA=1\n[IPInfo]\nMark=255.255.255.0\n"},
        WriteCase{"KeepsCrLf", "[IPInfo]\r\nIP=1\r\n", "IPInfo", "Mark", "2",
                  "[IPInfo]\r\nIP=1\r\nMark=2\r\n"},
        WriteCase{"NullValueRemovesKey", "[IPInfo]\nIP=1\nMark=2\n", "IPInfo", "IP", nullptr,
                  "[IPInfo]\nMark=2\n"},
        WriteCase{"NullKeyRemovesSection", "[A]\nx=1\n[IPInfo]\nIP=1\n[B]\ny=2\n", "IPInfo", nullptr, nullptr,
                  "[A]\nx=1\n[B]\ny=2\n"},
        WriteCase{"EmptyValue", "[IPInfo]\nIP=1\n", "IPInfo", "IP", "", "[IPInfo]\nIP=\n"},
        // Mixed line endings: every line keeps its own, new lines take the first line's.
        WriteCase{"KeepsCrInLfFile", "[A]\nx=1\r\n[IPInfo]\nIP=1\n", "IPInfo", "Mark", "2",
                  "[A]\nx=1\r\n[IPInfo]\nIP=1\nMark=2\n"},
        WriteCase{"KeepsLfInCrLfFile", "[A]\r\nx=1\n[IPInfo]\r\nIP=1\r\n", "IPInfo", "IP", "2",
                  "[A]\r\nx=1\n[IPInfo]\r\nIP=2\r\n"},
        WriteCase{"KeepsCrAtEndOfFile", "[A]\nx=1\r", "IPInfo", "IP", "2", "[A]\nx=1\r\n[IPInfo]\nIP=2\n"},
        // Removing the last lines leaves the line before them ended as it was.
        WriteCase{"RemoveLastSectionKeepsEnding", "[A]\nx=1\n[IPInfo]\nIP=1", "IPInfo", nullptr, nullptr,
                  "[A]\nx=1\n"},
        WriteCase{"RemoveLastKeyKeepsEnding", "[IPInfo]\r\nIP=1\r\nMark=2", "IPInfo", "Mark", nullptr,
                  "[IPInfo]\r\nIP=1\r\n"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ProfileFile, UnwritableDirectoryFailsAndLosesNothing) {
    WriteRaw("[IPInfo]\nIP=1.2.3.4\n");
    // The file itself may be written by anyone; its directory lets nobody add a file.
    ASSERT_EQ(::chmod(path.c_str(), 0666), 0);
    // Mode 0555 does not stop root, so the write has to run without rights to meet the refusal.
    ASSERT_EQ(::chmod(dir.path().toLocal8Bit().constData(), 0555), 0);
    const int result =
        RunWithoutRights([&] { return WritePrivateProfileStringA("IPInfo", "IP", "5.6.7.8", path.c_str()); });
    // Restored before any check can leave the test, since the directory cannot be emptied without
    // write permission.
    ASSERT_EQ(::chmod(dir.path().toLocal8Bit().constData(), 0700), 0);
    if (result == kNotAllowed) {
        GTEST_SKIP() << "cannot drop to user nobody (65534) here";
    }
    EXPECT_EQ(result, 0);
    EXPECT_EQ(ReadRaw(), "[IPInfo]\nIP=1.2.3.4\n");
    // A failed write may not leave a temporary file behind either.
    EXPECT_EQ(Entries(), std::vector<std::string>{"test.ini"});
}

TEST_F(ProfileFile, FifoIsUnreadableAndNeverBlocks) {
    ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
    // Opening a FIFO for reading normally waits for a writer, and none ever comes here. A blocked
    // call would be ended by the alarm and give -1, so 0 means that the call returned and
    // delivered the default.
    EXPECT_EQ(RunInChild([&] {
                  char buffer[16];
                  GetPrivateProfileStringA("IPInfo", "IP", "dflt", buffer, sizeof buffer, path.c_str());
                  return std::string(buffer) == "dflt" ? 0 : 1;
              }),
              0);
    // Here 0 is the write's own result, a refusal. The checks below show that the FIFO was not
    // replaced by a regular file.
    EXPECT_EQ(RunInChild([&] { return WritePrivateProfileStringA("IPInfo", "IP", "1.2.3.4", path.c_str()); }),
              0);
    EXPECT_TRUE(S_ISFIFO(LinkStat(path).st_mode));
    EXPECT_EQ(Entries(), std::vector<std::string>{"test.ini"});
}

TEST_F(ProfileFile, FileTheCallerMayNotWriteIsRefusedAndKept) {
    const std::string before = "[IPInfo]\nIP=1.2.3.4\n";
    WriteRaw(before);
    ASSERT_EQ(::chmod(path.c_str(), 0444), 0);
    // Anyone may create and rename files in the directory: only the file's own mode forbids the write.
    ASSERT_EQ(::chmod(dir.path().toLocal8Bit().constData(), 0777), 0);
    const int result =
        RunWithoutRights([&] { return WritePrivateProfileStringA("IPInfo", "IP", "5.6.7.8", path.c_str()); });
    if (result == kNotAllowed) {
        GTEST_SKIP() << "cannot drop to user nobody (65534) here";
    }
    EXPECT_EQ(result, 0);
    EXPECT_EQ(ReadRaw(), before);
    // A replacement made by renaming would need only the directory's permission, so the content
    // alone is not enough: mode and owner must be unchanged too. When the test runs as root, a
    // file created by the child would belong to nobody.
    EXPECT_EQ(LinkStat(path).st_mode & 07777, 0444u);
    EXPECT_EQ(LinkStat(path).st_uid, ::geteuid());
    EXPECT_EQ(Entries(), std::vector<std::string>{"test.ini"});
}

TEST_F(ProfileFile, PlantedLinkAtTheOldTemporaryNameIsNotFollowed) {
    const std::string victim = InDir("victim");
    WriteFileAt(victim, "keep me\n");
    WriteRaw("[IPInfo]\nIP=1.2.3.4\n");
    // The name carries this process's id, and the writes below run in this same process. A
    // temporary file opened under that name would write through the link into victim.
    const std::string planted = path + ".tmp" + std::to_string(::getpid());
    ASSERT_EQ(::symlink(victim.c_str(), planted.c_str()), 0);
    // Two writes, so that the second also meets whatever the first left behind.
    for (const char* value : {"5.6.7.8", "9.9.9.9"}) {
        EXPECT_TRUE(WritePrivateProfileStringA("IPInfo", "IP", value, path.c_str()));
    }
    EXPECT_EQ(ReadRaw(), "[IPInfo]\nIP=9.9.9.9\n");
    EXPECT_EQ(ReadFileAt(victim), "keep me\n");
    EXPECT_TRUE(S_ISLNK(LinkStat(planted).st_mode));
    EXPECT_TRUE(S_ISREG(LinkStat(path).st_mode));
    const std::string tmpName = "test.ini.tmp" + std::to_string(::getpid());
    // Exactly the three names made by the test: the link is neither removed nor joined by another
    // file.
    EXPECT_EQ(Entries(), (std::vector<std::string>{"test.ini", tmpName, "victim"}));
}

TEST_F(ProfileFile, SymbolicLinkStaysALinkAndItsTargetGetsTheValues) {
    // test.ini -> real/link.ini -> target.ini, both relative to their own directory.
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("real")));
    const std::string target = InDir("real/target.ini");
    WriteFileAt(target, "[IPInfo]\nIP=1.2.3.4\n");
    ASSERT_EQ(::symlink("target.ini", InDir("real/link.ini").c_str()), 0);
    ASSERT_EQ(::symlink("real/link.ini", path.c_str()), 0);
    // The first write replaces a value and the second adds one. Renaming a new file over test.ini
    // or link.ini would turn that link into a regular file, which the lstat checks would show.
    EXPECT_TRUE(WritePrivateProfileStringA("IPInfo", "IP", "5.6.7.8", path.c_str()));
    EXPECT_TRUE(WritePrivateProfileStringA("IPInfo", "Mark", "255.0.0.0", path.c_str()));
    EXPECT_TRUE(S_ISLNK(LinkStat(path).st_mode));
    EXPECT_TRUE(S_ISLNK(LinkStat(InDir("real/link.ini")).st_mode));
    EXPECT_EQ(ReadFileAt(target), "[IPInfo]\nIP=5.6.7.8\nMark=255.0.0.0\n");
    EXPECT_EQ(Get("IPInfo", "IP"), "5.6.7.8");
    // Both folders are listed because a temporary file could be left beside the link or beside its
    // target.
    EXPECT_EQ(Entries(), (std::vector<std::string>{"real", "test.ini"}));
    EXPECT_EQ(Entries("real"), (std::vector<std::string>{"link.ini", "target.ini"}));
}

TEST_F(ProfileFile, HardLinkedFileKeepsBothNames) {
    const std::string other = InDir("other.ini");
    WriteRaw("[IPInfo]\nIP=1.2.3.4\nMark=255.255.255.0\n");
    // Renaming a new file over one name would leave the other with the old text. The same inode
    // and a link count of 2 show that the shared file itself was rewritten.
    ASSERT_EQ(::link(path.c_str(), other.c_str()), 0);
    // The text grows from 39 to 40 bytes here and shrinks to 21 in the next write, where old bytes
    // would remain at the end if the file were not cut to its new length.
    EXPECT_TRUE(WritePrivateProfileStringA("IPInfo", "IP", "10.0.0.2", path.c_str())); // longer
    EXPECT_TRUE(WritePrivateProfileStringA("IPInfo", "Mark", nullptr, other.c_str())); // shorter
    EXPECT_EQ(ReadRaw(), "[IPInfo]\nIP=10.0.0.2\n");
    EXPECT_EQ(ReadFileAt(other), "[IPInfo]\nIP=10.0.0.2\n");
    EXPECT_EQ(LinkStat(path).st_ino, LinkStat(other).st_ino);
    EXPECT_EQ(LinkStat(path).st_nlink, 2u);
    EXPECT_EQ(Entries(), (std::vector<std::string>{"other.ini", "test.ini"}));
}

TEST_F(ProfileFile, WriteKeepsTheFilesOwner) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "needs root to give files to user nobody (65534)";
    }
    // Root rewrites nobody's file: the new file is given to nobody.
    WriteRaw("[IPInfo]\nIP=1.2.3.4\n");
    ASSERT_EQ(::chown(path.c_str(), kNobody, kNobody), 0);
    EXPECT_TRUE(WritePrivateProfileStringA("IPInfo", "IP", "5.6.7.8", path.c_str()));
    EXPECT_EQ(LinkStat(path).st_uid, kNobody);
    EXPECT_EQ(LinkStat(path).st_gid, kNobody);
    EXPECT_EQ(ReadRaw(), "[IPInfo]\nIP=5.6.7.8\n");

    // Nobody rewrites root's file that anyone may write: it cannot give a new file to root, so the
    // file is rewritten in place and stays root's.
    ASSERT_EQ(::chown(path.c_str(), 0, 0), 0);
    ASSERT_EQ(::chmod(path.c_str(), 0666), 0);
    ASSERT_EQ(::chmod(dir.path().toLocal8Bit().constData(), 0777), 0);
    const int result =
        RunWithoutRights([&] { return WritePrivateProfileStringA("IPInfo", "IP", "9.9.9.9", path.c_str()); });
    if (result == kNotAllowed) {
        GTEST_SKIP() << "cannot drop to user nobody (65534) here";
    }
    // The exit status of the child is the write's result, so 1 is success.
    EXPECT_EQ(result, 1);
    EXPECT_EQ(LinkStat(path).st_uid, 0u);
    EXPECT_EQ(LinkStat(path).st_mode & 07777, 0666u);
    EXPECT_EQ(ReadRaw(), "[IPInfo]\nIP=9.9.9.9\n");
    EXPECT_EQ(Entries(), std::vector<std::string>{"test.ini"});
}

class ProfileMode : public ProfileFile, public ::testing::WithParamInterface<mode_t> {};

// A file newly created under a umask of 022 would turn 0660 into 0640, so the mode has to be
// carried over explicitly. The mask 07777 drops the file type bits from st_mode.
TEST_P(ProfileMode, WriteKeepsTheFilesMode) {
    WriteRaw("[IPInfo]\nIP=1.2.3.4\n");
    ASSERT_EQ(::chmod(path.c_str(), GetParam()), 0);
    EXPECT_TRUE(WritePrivateProfileStringA("IPInfo", "IP", "5.6.7.8", path.c_str()));
    EXPECT_EQ(ReadRaw(), "[IPInfo]\nIP=5.6.7.8\n");
    EXPECT_EQ(LinkStat(path).st_mode & 07777, GetParam());
}

INSTANTIATE_TEST_SUITE_P(Modes, ProfileMode, ::testing::Values(0600, 0640, 0660, 0604), [](const auto& info) {
    char name[16];
    // Test names may hold only letters, digits and underscores; 0600 gives "Mode0600".
    std::snprintf(name, sizeof name, "Mode%04o", unsigned(info.param));
    return std::string(name);
});

TEST_F(ProfileFile, NewFileTakesTheUmask) {
    // The umask belongs to the whole process, so it is put back before the results are checked.
    // 0666 without the bits of 027 is 0640.
    const mode_t old = ::umask(027);
    const bool written = WritePrivateProfileStringA("IPInfo", "IP", "1.2.3.4", path.c_str());
    ::umask(old);
    EXPECT_TRUE(written);
    EXPECT_EQ(LinkStat(path).st_mode & 07777, 0640u);
}

// A null value or key asks for a removal here as well, and those requests must be refused for a
// bad name too.
struct RefusedCase {
    const char* name;
    const char* section;
    const char* key;
    const char* value;
};

void PrintTo(const RefusedCase& c, std::ostream* os) {
    *os << c.name;
}

class ProfileRefused : public ProfileFile, public ::testing::WithParamInterface<RefusedCase> {};

// A line break would start a line of its own (a key or a section the caller never wrote), and a ']'
// would end the section header early.
TEST_P(ProfileRefused, BreakingTheLineLayoutIsRefusedAndTheFileKept) {
    const RefusedCase& c = GetParam();
    // CR LF endings and an unfinished last line: a refused call that still rewrote the file in a
    // tidier form would be noticed.
    const std::string before = "[IPInfo]\r\nIP=1.2.3.4\r\n[Other]\r\nA=1";
    WriteRaw(before);
    EXPECT_FALSE(WritePrivateProfileStringA(c.section, c.key, c.value, path.c_str()));
    EXPECT_EQ(ReadRaw(), before);
    EXPECT_EQ(Entries(), std::vector<std::string>{"test.ini"});
}

// SectionWithLf would write the header as "[IPInfo" and "[Other]" on two lines, and so put the key
// into another section. The cases with a null value or key would add no text, yet their names are
// held to the same rule.
INSTANTIATE_TEST_SUITE_P(Cases, ProfileRefused,
                         ::testing::Values(RefusedCase{"ValueWithLf", "IPInfo", "IP", "1.2.3.4\n[Evil]\nx=1"},
                                           RefusedCase{"ValueWithCr", "IPInfo", "IP", "1.2.3.4\r"},
                                           RefusedCase{"NewKeyWithLf", "IPInfo", "Gate\nWay", "1"},
                                           RefusedCase{"RemovedKeyWithCrLf", "IPInfo", "IP\r\nA", nullptr},
                                           RefusedCase{"SectionWithLf", "IPInfo\n[Other", "IP", "1"},
                                           RefusedCase{"SectionWithBracket", "IPInfo]x", "IP", "1"},
                                           RefusedCase{"RemovedSectionWithCr", "Other\r", nullptr, nullptr}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
