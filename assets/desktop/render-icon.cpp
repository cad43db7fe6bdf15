// Draws a scalable icon into square PNG files of the given sizes, for the
// icon theme folders of the desktop:
//   render-icon ICON.svg OUTPUT-FOLDER NAME SIZE...
// writes OUTPUT-FOLDER/<SIZE>x<SIZE>/apps/NAME.png for each size; and draws
// a picture of the programs into a PNG file at a multiple of its own size,
// for a build whose Qt has no SVG module (the Windows build, ui/Picture.h):
//   render-icon --picture PICTURE.svg OUTPUT.png FACTOR
#include <cstdio>

#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>

namespace {

QImage drawn(QSvgRenderer &picture, QSize size)
{
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    picture.render(&painter, QRectF(QPointF(0, 0), QSizeF(size)));
    painter.end();
    return image;
}

int drawPicture(const char *source, const char *output, const char *factorText)
{
    QSvgRenderer picture(QString::fromLocal8Bit(source));
    if (!picture.isValid()) {
        std::fprintf(stderr, "render-icon: %s is not a picture that can be drawn\n", source);
        return 1;
    }
    bool ok = false;
    const int factor = QByteArray(factorText).toInt(&ok);
    const QSize size = picture.defaultSize() * factor;
    if (!ok || factor < 1 || factor > 8 || size.isEmpty() || size.width() > 8192 || size.height() > 8192) {
        std::fprintf(stderr, "render-icon: %s is not a factor for %s\n", factorText, source);
        return 2;
    }
    if (!drawn(picture, size).save(QString::fromLocal8Bit(output), "PNG")) {
        std::fprintf(stderr, "render-icon: cannot write %s\n", output);
        return 1;
    }
    return 0;
}

} // namespace

int main(int argc, char *argv[])
{
    if (argc == 5 && QByteArray(argv[1]) == "--picture") {
        // A picture with text needs the fonts, which need an application;
        // no screen is needed.
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        QGuiApplication application(argc, argv);
        return drawPicture(argv[2], argv[3], argv[4]);
    }
    if (argc < 5) {
        std::fputs("usage: render-icon ICON.svg OUTPUT-FOLDER NAME SIZE...\n"
                   "       render-icon --picture PICTURE.svg OUTPUT.png FACTOR\n",
                   stderr);
        return 2;
    }
    QSvgRenderer icon(QString::fromLocal8Bit(argv[1]));
    if (!icon.isValid()) {
        std::fprintf(stderr, "render-icon: %s is not a picture that can be drawn\n", argv[1]);
        return 1;
    }
    const QDir output(QString::fromLocal8Bit(argv[2]));
    const QString name = QString::fromLocal8Bit(argv[3]);
    for (int i = 4; i < argc; ++i) {
        bool ok = false;
        const int size = QByteArray(argv[i]).toInt(&ok);
        if (!ok || size < 1 || size > 1024) {
            std::fprintf(stderr, "render-icon: %s is not a size\n", argv[i]);
            return 2;
        }
        const QImage image = drawn(icon, QSize(size, size));

        const QString folder = QStringLiteral("%1x%1/apps").arg(size);
        const QString file = output.filePath(folder + u'/' + name + QStringLiteral(".png"));
        if (!output.mkpath(folder) || !image.save(file, "PNG")) {
            std::fprintf(stderr, "render-icon: cannot write %s\n", qPrintable(file));
            return 1;
        }
    }
    return 0;
}
