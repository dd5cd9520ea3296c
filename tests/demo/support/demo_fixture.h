// Test fixture of the demo: a temporary working directory with an ipconfig.ini, the dialog made and
// shown offscreen, and every message box recorded instead of shown.
#pragma once

#include "demo_dialog.h"
#include "toolkit/dialog/message_box.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

class DemoTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Writes ipconfig.ini (text as given; nullptr: no file) in the working directory.
    void WriteSettings(const char* text);
    std::string ReadSettings() const;
    // Constructs, creates and shows the dialog.
    void MakeDialog();
    // Makes the dialog for a card at `address` (written to ipconfig.ini first).
    void MakeDialogFor(const std::string& address);
    void Click(int id);
    QString Text(int id) const;
    bool Enabled(int id) const;
    bool Checked(int id) const;

    QTemporaryDir dir;
    QString oldDir;
    std::unique_ptr<CDemoDialog> dlg;
    std::vector<MessageBoxRequest> boxes;
    std::unique_ptr<ScopedMessageBoxHook> hook;
};

// QString in test failures as text.
inline void PrintTo(const QString& s, std::ostream* os) {
    *os << '"' << s.toStdString() << '"';
}

// The communication error's text.
inline const QString kCommError = QStringLiteral("与采集卡通讯出错!请检查是否有连接上采集卡");
