// dialog-snapshot: renders dialog 102 to a PNG, optionally connected to the card of ./ipconfig.ini.
#include "demo_dialog.h"
#include "resource.h"
#include "toolkit/dialog/dialog_items.h"
#include "toolkit/dialog/fonts.h"
#include "toolkit/dialog/message_box.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>
#include <QPushButton>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

// Runs the main dialog without needing a display, optionally presses its connect button, lets it
// run for a while and saves its picture. The order matters: the platform is chosen before
// QApplication exists, the fonts and the message box hook are in place before the dialog is
// created, and the dialog gets time to become active before the button is clicked. The exit code
// is 0 when the picture was written, 1 when connecting or saving failed, and 2 for wrong
// arguments.
const char* kUsage = "usage: dialog-snapshot OUTPUT.png [--connect] [--wait MS] [--no-title]\n"
                     "Renders the main dialog of Halcyra_Test (reading ./ipconfig.ini as the program does).\n"
                     "  --connect   press \"连接\" first; fails when the card does not answer\n"
                     "  --wait MS   let the dialog run MS milliseconds before the picture (default 0)\n"
                     "  --no-title  the client area only, without the drawn title bar\n";

// The client area under a plain title bar with the window icon and title.
QImage WithTitleBar(const QWidget& dialog, const QImage& client) {
    const int bar = 26;
    QImage image(client.width(), client.height() + bar, QImage::Format_ARGB32);
    image.fill(QColor(60, 60, 60));
    QPainter p(&image);
    p.drawImage(0, bar, client);
    // A 16-pixel icon at 5 leaves 5 pixels below it in the 26-pixel bar; the title starts right of
    // it, at 26.
    p.drawPixmap(5, 5, dialog.windowIcon().pixmap(16, 16));
    p.setPen(Qt::white);
    QFont font = dialog.font();
    p.setFont(font);
    p.drawText(QRect(26, 0, image.width() - 30, bar), Qt::AlignVCenter | Qt::AlignLeft, dialog.windowTitle());
    return image;
}

} // namespace

int main(int argc, char** argv) {
    // Qt reads this variable when QApplication is constructed. A value set by the user wins, so
    // the dialog can still be shown on a real display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);

    const char* output = nullptr;
    bool doConnect = false;
    bool title = true;
    long waitMs = 0;
    // Parsed after QApplication is constructed, which takes Qt's own options out of argv. A --wait
    // without a value falls through to the last branch and is reported as unexpected.
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--connect") == 0) {
            doConnect = true;
        } else if (std::strcmp(argv[i], "--no-title") == 0) {
            title = false;
        } else if (std::strcmp(argv[i], "--wait") == 0 && i + 1 < argc) {
            char* end = nullptr;
            waitMs = std::strtol(argv[++i], &end, 10);
            // Trailing characters such as in "50x" leave *end non-zero and are refused; a number
            // too large for long is clamped by strtol and fails the upper limit.
            if (*end || waitMs < 0 || waitMs > 600000) {
                std::fprintf(stderr, "dialog-snapshot: --wait needs 0 to 600000 ms\n%s", kUsage);
                return 2;
            }
        } else if (argv[i][0] != '-' && !output) {
            output = argv[i];
        } else {
            std::fprintf(stderr, "dialog-snapshot: unexpected argument %s\n%s", argv[i], kUsage);
            return 2;
        }
    }
    if (!output) {
        std::fputs(kUsage, stderr);
        return 2;
    }

    InstallFontSubstitutions();
    // Declared before the hook that refers to it. Message boxes are printed and answered with
    // IDOK, so nobody has to close them.
    bool commError = false;
    ScopedMessageBoxHook hook([&](const MessageBoxRequest& r) {
        std::fprintf(stderr, "dialog-snapshot: message box: %s\n", r.text.toUtf8().constData());
        commError = true;
        return int(IDOK);
    });

    CDemoDialog dlg;
    dlg.Create();
    dlg.show();
    dlg.activateWindow(); // focus changes reach the controls only in the active window
    QElapsedTimer activating;
    activating.start();
    // Waits two seconds at most, then goes on even if the window did not become active.
    while (!dlg.isActiveWindow() && activating.elapsed() < 2000)
        QApplication::processEvents(QEventLoop::AllEvents, 10);
    if (doConnect) {
        // click() emits its signal before it returns, so the outcome is read straight away; a
        // failure ends the program without a picture.
        qobject_cast<QPushButton*>(dlg.GetDlgItem(IDC_BTN_CONNECT))->click();
        if (commError || !dlg.m_bConnected)
            return 1;
    }
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < waitMs)
        QApplication::processEvents(QEventLoop::AllEvents, 10);

    const QImage client = dlg.grab().toImage();
    const QImage image = title ? WithTitleBar(dlg, client) : client;
    if (!image.save(QString::fromLocal8Bit(output))) {
        std::fprintf(stderr, "dialog-snapshot: cannot write %s\n", output);
        return 1;
    }
    std::printf("%s: %dx%d\n", output, image.width(), image.height());
    return 0;
}
