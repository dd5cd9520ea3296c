// Initialisation-file functions: reading, writing, and what a write leaves alone.
#include "profile_file.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <string>

namespace {

class ProfileFile : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        path = dir.filePath(QStringLiteral("test.ini")).toStdString();
    }
    void WriteRaw(const std::string& text) {
        QFile f(QString::fromStdString(path));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text.data(), qint64(text.size()));
    }
    std::string ReadRaw() {
        QFile f(QString::fromStdString(path));
        if (!f.open(QIODevice::ReadOnly))
            return "<missing>";
        return f.readAll().toStdString();
    }
    std::string Get(const char* section, const char* key, std::size_t size = 16, const char* def = "") {
        char buffer[64];
        std::memset(buffer, '#', sizeof buffer);
        const std::size_t n = GetPrivateProfileStringA(section, key, def, buffer, size, path.c_str());
        EXPECT_EQ(n, std::strlen(buffer));
        return buffer;
    }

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
    EXPECT_EQ(Get("IPInfo", "A", 4), "123");
    char one[1] = {'x'};
    EXPECT_EQ(GetPrivateProfileStringA("IPInfo", "A", "", one, 1, path.c_str()), 0u);
    EXPECT_EQ(one[0], '\0');
}

TEST_F(ProfileFile, MissingFileReadsDefault) {
    EXPECT_EQ(Get("IPInfo", "IP", 16, "d"), "d");
    EXPECT_EQ(ReadRaw(), "<missing>");
}

TEST_F(ProfileFile, BackslashPathNamesTheSameFile) {
    const QString old = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(dir.path()));
    EXPECT_TRUE(WritePrivateProfileStringA("IPInfo", "IP", "10.0.0.2", ".\\test.ini"));
    char buffer[16];
    GetPrivateProfileStringA("IPInfo", "IP", "", buffer, sizeof buffer, "test.ini");
    QDir::setCurrent(old);
    EXPECT_STREQ(buffer, "10.0.0.2");
}

struct WriteCase {
    const char* name;
    const char* before; // nullptr: no file
    const char* section;
    const char* key;
    const char* value;
    const char* after;
};

void PrintTo(const WriteCase& c, std::ostream* os) {
    *os << c.name;
}

class ProfileWrite : public ProfileFile, public ::testing::WithParamInterface<WriteCase> {};

TEST_P(ProfileWrite, ChangesOnlyItsLine) {
    const WriteCase& c = GetParam();
    if (c.before)
        WriteRaw(c.before);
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
    QFile::setPermissions(dir.path(), QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    const bool written = WritePrivateProfileStringA("IPInfo", "IP", "5.6.7.8", path.c_str());
    QFile::setPermissions(dir.path(),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    if (written)
        GTEST_SKIP() << "running with rights that ignore directory permissions";
    EXPECT_EQ(ReadRaw(), "[IPInfo]\nIP=1.2.3.4\n");
}

} // namespace
