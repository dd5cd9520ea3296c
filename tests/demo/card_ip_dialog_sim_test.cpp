// CCardIpDialog end to end: OK in the dialog changes the simulated card's network settings.
#include "card_ip_dialog.h"
#include "card_ip_dialog_template.h"
#include "tests/support/cardsim_process.h"
#include "toolkit/dialog/ip_address_ctrl.h"
#include "toolkit/dialog/message_box.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>
#include <sarnel.h>

#include <string_view>
#include <vector>

namespace {

// Drives the dialog with real key and mouse events against a simulator in its own process, then
// reads the simulator's log to see what arrived. The simulator must be listening before Net_Init,
// and the link must be open before OK is clicked. The last read of the outputs shows that the link
// still works at the old address after the change.
constexpr const char* kCardAddress = "127.0.0.190";

TEST(CardIpDialogSim, OkSendsTheNewSettingsToTheSimulatorWhichKeepsItsOldAddress) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // Declared after `dir` and so destroyed before it: the process leaves the temporary directory
    // before that is deleted.
    struct RestoreDir {
        QString path = QDir::currentPath();
        ~RestoreDir() { QDir::setCurrent(path); }
    } restoreDir;
    ASSERT_TRUE(QDir::setCurrent(dir.path()));

    sarnel_test::CardsimProcess sim({"--udp", kCardAddress});
    ASSERT_EQ(sim.WaitListening(), std::string("udp ") + kCardAddress + ":4000");
    ASSERT_EQ(Net_Init(kCardAddress), 1);

    std::vector<QString> boxes;
    // Answers each message box at once; a modal one would hold up the test.
    ScopedMessageBoxHook hook([&](const MessageBoxRequest& r) {
        boxes.push_back(r.text);
        return int(IDOK);
    });
    {
        CCardIpDialog dlg;
        dlg.show();
        QApplication::setActiveWindow(&dlg);
        ASSERT_TRUE(QTest::qWaitForWindowActive(&dlg));
        // The focus is looked up for every key, since a dot moves it to the next part.
        for (const char key : std::string_view("10.0.0.7")) {
            QTest::keyClick(QApplication::focusWidget(), key);
        }
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab); // mask: 255.255.255.0
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QTest::keyClick(QApplication::focusWidget(), '1'); // gateway: 10.0.0.1
        QTest::mouseClick(qobject_cast<QPushButton*>(dlg.GetDlgItem(IDC_CARD_IP_OK)), Qt::LeftButton);
        EXPECT_FALSE(dlg.isVisible());
    }
    // The log comes from another process, so the line may arrive after the click has returned.
    EXPECT_TRUE(sim.WaitLog("network settings recorded: ip 10.0.0.7 mask 255.255.255.0 gateway 10.0.0.1"))
        << sim.Log();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0], QStringLiteral("修改IP 成功！！"));

    // Still connected at the old address.
    uint8_t outputs = 0;
    EXPECT_EQ(Net_Read_OutPort(&outputs), 1);
    Net_Close();
    EXPECT_NE(sim.Stop(), -1) << "the simulator ended within five seconds";
}

} // namespace
