// scale_icon: writes the program icon scaled to one hicolor size: scale_icon SOURCE SIZE OUTPUT
#include <QImage>
#include <QString>

#include <cstdio>
#include <cstdlib>

// Loads an image, scales it and saves the result, exiting with 2 for a wrong argument count and 1
// for unusable input or a failed write.
int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: scale_icon SOURCE SIZE OUTPUT\n");
        return 2;
    }
    const QImage source(QString::fromLocal8Bit(argv[1]));
    // Text without a leading number gives 0, which the size check below rejects.
    const int size = std::atoi(argv[2]);
    if (source.isNull() || size <= 0) {
        std::fprintf(stderr, "scale_icon: cannot read %s or bad size %s\n", argv[1], argv[2]);
        return 1;
    }
    // Keeping the aspect ratio means a 200x100 source at size 48 becomes 48x24, not a square.
    const QImage scaled = source.convertToFormat(QImage::Format_ARGB32)
                              .scaled(size, size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    // The explicit format makes the output name's suffix irrelevant.
    if (!scaled.save(QString::fromLocal8Bit(argv[3]), "PNG")) {
        std::fprintf(stderr, "scale_icon: cannot write %s\n", argv[3]);
        return 1;
    }
    return 0;
}
