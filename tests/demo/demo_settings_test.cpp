// ipconfig.ini at start-up: created with defaults, read with room for 15 characters, never completed.
#include "demo_globals.h"
#include "resource.h"
#include "support/demo_fixture.h"

#include "sarnel.h"

#include <QFile>
#include <sys/stat.h>
#include <unistd.h>

namespace {

TEST_F(DemoTest, FirstStartWritesTheThreeKeys) {
    MakeDialog();
    EXPECT_EQ(ReadSettings(), std::string("[IPInfo]\nIP=") + SARNEL_DEFAULT_CARD_ADDRESS +
                                  "\nMark=255.255.255.0\nGateWay=" + SARNEL_DEFAULT_GATEWAY + "\n");
    EXPECT_EQ(g_strCardIp, SARNEL_DEFAULT_CARD_ADDRESS);
    EXPECT_EQ(g_strCardMask, "255.255.255.0");
    EXPECT_EQ(g_strCardGateway, SARNEL_DEFAULT_GATEWAY);
}

TEST_F(DemoTest, AddressOf15CharactersIsReadWholeAnd16Cut) {
    WriteSettings("[ipinfo]\nip = 123.123.123.123 \nMark=255.255.255.2550\nGateWay=1\n");
    MakeDialog();
    EXPECT_EQ(g_strCardIp, "123.123.123.123");
    EXPECT_EQ(g_strCardMask, "255.255.255.255");
    EXPECT_EQ(g_strCardGateway, "1");
}

TEST_F(DemoTest, MissingKeysAreNotCompleted) {
    const char* text = "; mine\n[IPInfo]\nIP=127.0.0.1\n";
    WriteSettings(text);
    MakeDialog();
    EXPECT_EQ(ReadSettings(), text);
    EXPECT_EQ(g_strCardIp, "127.0.0.1");
    EXPECT_EQ(g_strCardMask, "");
    EXPECT_EQ(g_strCardGateway, "");
}

TEST_F(DemoTest, FileThatCannotBeCreatedLeavesEmptyTextsAndConnectFails) {
    // A dangling symbolic link: no file exists under the name, and none can be created there.
    ASSERT_EQ(::symlink("missing-dir/ipconfig.ini", "ipconfig.ini"), 0);
    MakeDialog();
    EXPECT_EQ(g_strCardIp, "");
    EXPECT_FALSE(QFile::exists(QStringLiteral("missing-dir")));
    Click(IDC_BTN_CONNECT);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, kCommError);
    EXPECT_TRUE(Enabled(IDC_BTN_CONNECT));
}

TEST_F(DemoTest, FifoAsSettingsFileStartsAtOnceWithEmptyTexts) {
    ASSERT_EQ(::mkfifo("ipconfig.ini", 0600), 0);
    ::alarm(10); // a start that waits for a writer ends the test by SIGALRM instead of hanging
    MakeDialog();
    ::alarm(0);
    EXPECT_EQ(g_strCardIp, "");
    EXPECT_EQ(g_strCardMask, "");
    EXPECT_EQ(g_strCardGateway, "");
    struct stat st {};
    ASSERT_EQ(::lstat("ipconfig.ini", &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

} // namespace
