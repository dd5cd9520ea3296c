// DemoTest fixture: working directory, dialog and message-box recording.
#include "demo_fixture.h"

#include "toolkit/dialog/dialog_items.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTest>

void DemoTest::SetUp() {
    ASSERT_TRUE(dir.isValid());
    oldDir = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(dir.path()));
    hook = std::make_unique<ScopedMessageBoxHook>([this](const MessageBoxRequest& r) {
        boxes.push_back(r);
        return int(IDOK);
    });
}

void DemoTest::TearDown() {
    // The dialog goes while the hook is still in place, so a box raised during its destruction is
    // still recorded.
    dlg.reset();
    hook.reset();
    QDir::setCurrent(oldDir);
}

void DemoTest::WriteSettings(const char* text) {
    if (!text) {
        return;
    }
    QFile f(QStringLiteral("ipconfig.ini"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(text);
}

std::string DemoTest::ReadSettings() const {
    QFile f(dir.filePath(QStringLiteral("ipconfig.ini")));
    if (!f.open(QIODevice::ReadOnly)) {
        // The marker tells a missing file from an empty one, which gives an empty string.
        return "<missing>";
    }
    return f.readAll().toStdString();
}

void DemoTest::MakeDialog() {
    dlg = std::make_unique<CDemoDialog>();
    dlg->Create();
    dlg->show();
    dlg->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(dlg.get()));
}

void DemoTest::MakeDialogFor(const std::string& address) {
    WriteSettings(("[IPInfo]\nIP=" + address + "\nMark=255.255.255.0\nGateWay=127.0.0.1\n").c_str());
    MakeDialog();
}

void DemoTest::Click(int id) {
    auto* button = qobject_cast<QAbstractButton*>(dlg->GetDlgItem(id));
    // A fatal failure leaves only Click; the calling test goes on.
    ASSERT_NE(button, nullptr) << id;
    QTest::mouseClick(button, Qt::LeftButton);
}

QString DemoTest::Text(int id) const {
    return GetDlgItemText(dlg.get(), id);
}
bool DemoTest::Enabled(int id) const {
    return IsDlgItemEnabled(dlg.get(), id);
}
bool DemoTest::Checked(int id) const {
    return IsDlgButtonChecked(dlg.get(), id);
}
