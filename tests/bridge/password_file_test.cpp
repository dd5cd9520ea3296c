// The password file: one line, its ending dropped; refused when others may read it.
#include <gtest/gtest.h>

#include "password_file.h"
#include "scratch_dir.h"

using namespace sarnel_mqtt;

// Runs read_password_file over tables of file contents and modes that ScratchDir puts on disk.
// Accepted rows must give back the password alone, while refused rows must give a reason and leave
// the caller's string as it was. Paths that cannot hold a password file are tried last, outside
// the table.
TEST(PasswordFile, ReadsTheLineWithoutItsEnding) {
    ScratchDir dir;
    const struct {
        const char* text;
        mode_t mode;
        const char* password;
    } cases[] = {
        {"s3cret\n", 0600, "s3cret"},
        {"s3cret", 0400, "s3cret"},
        {"two words \r\n", 0640, "two words "}, // group may read: root:service-group setups
        {"x\n\n", 0600, "x"},
    };
    for (const auto& c : cases) {
        const std::string path = dir.Write("pw", c.text, c.mode);
        std::string password, error;
        ASSERT_TRUE(read_password_file(path, password, error)) << c.text << error;
        // Only the line ending goes: the space before "\r\n" stays part of the password, and a
        // blank second line is tolerated where a second line with text is refused.
        EXPECT_EQ(password, c.password);
    }
}

TEST(PasswordFile, RefusesWithAReasonThatHoldsNoPassword) {
    ScratchDir dir;
    const struct {
        // An owning string, because the 70000-character row is a temporary that a const char*
        // would outlive.
        std::string text;
        mode_t mode;
        const char* part;
    } cases[] = {
        {"s3cret\n", 0644, "readable by every user"},
        {"s3cret\n", 0604, "readable by every user"},
        {"", 0600, "empty"},
        {"\n", 0600, "empty"},
        {"s3cret\nmore\n", 0600, "more than one line"},
        {std::string(70000, 'a'), 0600, "larger than 65537 bytes"},
    };
    for (const auto& c : cases) {
        const std::string path = dir.Write("pw", c.text, c.mode);
        std::string password = "unchanged", error;
        EXPECT_FALSE(read_password_file(path, password, error)) << c.part;
        EXPECT_EQ(password, "unchanged");
        EXPECT_NE(error.find(c.part), std::string::npos) << error;
        EXPECT_EQ(error.find("s3cret"), std::string::npos) << error;
    }
    std::string password, error;
    EXPECT_FALSE(read_password_file(dir.Write("x", "") + ".missing", password, error));
    EXPECT_NE(error.find("cannot read"), std::string::npos) << error;
    EXPECT_FALSE(read_password_file("/", password, error));
}
