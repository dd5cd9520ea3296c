// button-gallery: shows CColorButton in every state; with --save FILE it writes the window as a PNG and
// exits.
#include "gallery_window.h"

#include <QApplication>
#include <QCommandLineParser>
#include <cstdio>

int main(int argc, char** argv) {
    bool save = false;
    for (int i = 1; i < argc; ++i)
        save |= QByteArray(argv[i]) == "--save";
    if (save && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen"); // saving needs no display

    QApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription("Shows the colour push button in every state.");
    parser.addHelpOption();
    const QCommandLineOption saveOption("save", "Save the window as a PNG file and exit.", "file");
    parser.addOption(saveOption);
    parser.process(app);

    CGalleryWindow window;
    window.show();
    if (!parser.isSet(saveOption))
        return app.exec();

    QApplication::processEvents();
    const QString file = parser.value(saveOption);
    if (!window.grab().save(file, "PNG")) {
        std::fprintf(stderr, "button-gallery: cannot write %s\n", qPrintable(file));
        return 1;
    }
    return 0;
}
