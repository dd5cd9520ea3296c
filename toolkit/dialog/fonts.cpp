// Font substitution for the dialog templates' Windows face names.
#include "toolkit/dialog/fonts.h"

#include <QApplication>
#include <QStringList>
#include <cstring>

// Builds a template's QFont, after a static local has registered both substitutions on the first
// call; later calls find them in place.
void InstallFontSubstitutions() {
    static const bool installed = [] {
        const QStringList song{QStringLiteral("AR PL UMing CN"), QStringLiteral("Noto Serif CJK SC")};
        QFont::insertSubstitutions(QStringLiteral("宋体"), song);
        QFont::insertSubstitutions(QStringLiteral("SimSun"), song);
        return true;
    }();
    (void)installed;
}

QFont DialogFont(const char* face, int pointSize) {
    InstallFontSubstitutions();
    // A null face is treated like "System", so strcmp never sees it; the size is set on a copy of
    // the application font.
    if (!face || std::strcmp(face, "System") == 0) {
        QFont font = QApplication::font();
        font.setPointSize(pointSize);
        return font;
    }
    QFont font(QString::fromUtf8(face));
    font.setPointSize(pointSize);
    return font;
}
