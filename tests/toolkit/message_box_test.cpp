// Message box helper: the hook sees every box, and a real box is modal and answerable.
#include "toolkit/dialog/message_box.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QWidget>
#include <gtest/gtest.h>

namespace {

// Exercises ShowMessageBox along its two paths. While a ScopedMessageBoxHook is alive, the
// innermost hook receives the request and its return value becomes the answer, with no window
// involved. With no hook, a modal QMessageBox opens and the call returns only after a button is
// clicked, so the click has to be queued before the call.
TEST(MessageBox, HookSeesRequestAndAnswers) {
    QWidget owner;
    MessageBoxRequest seen{};
    ScopedMessageBoxHook hook([&](const MessageBoxRequest& r) {
        seen = r;
        return int(IDCANCEL);
    });
    EXPECT_EQ(ShowMessageBox(&owner, QStringLiteral("文本"), QStringLiteral("标题"), MB_OKCANCEL), IDCANCEL);
    EXPECT_EQ(seen.parent, &owner);
    EXPECT_EQ(seen.text, "文本");
    EXPECT_EQ(seen.caption, "标题");
    EXPECT_EQ(seen.type, MB_OKCANCEL);
}

// The inner hook takes the first call alone, and the end of its scope puts the outer one back for
// the second, so each counter stops at 1.
TEST(MessageBox, HooksNestAndRestore) {
    int outer = 0, inner = 0;
    ScopedMessageBoxHook a([&](const MessageBoxRequest&) { return ++outer, int(IDOK); });
    {
        ScopedMessageBoxHook b([&](const MessageBoxRequest&) { return ++inner, int(IDOK); });
        ShowMessageBox(nullptr, {}, {});
    }
    ShowMessageBox(nullptr, {}, {});
    EXPECT_EQ(outer, 1);
    EXPECT_EQ(inner, 1);
}

TEST(MessageBox, RealBoxHasNoIconByDefaultAndOneOkButton) {
    QWidget owner;
    owner.show();
    bool checked = false;
    // Fires inside the event loop that the box runs, the only time it is the active modal widget.
    QTimer::singleShot(0, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->text(), "与采集卡通讯出错");
        EXPECT_EQ(box->windowTitle(), "Caption");
        EXPECT_EQ(box->icon(), QMessageBox::NoIcon);
        EXPECT_EQ(box->buttons().size(), 1);
        EXPECT_EQ(box->buttons().first()->text(), "确定");
        EXPECT_EQ(box->parentWidget(), &owner);
        checked = true;
        box->buttons().first()->click();
    });
    EXPECT_EQ(ShowMessageBox(&owner, QStringLiteral("与采集卡通讯出错"), QStringLiteral("Caption")), IDOK);
    EXPECT_TRUE(checked);
}

TEST(MessageBox, AppNameIsExecutableBaseName) {
    EXPECT_EQ(AfxGetAppName(), "message_box_test");
}

} // namespace
