// The drawn pictures: every picture of the programs draws into a pixmap of
// any size, filling it as it fills its own frame; a missing one draws
// nothing and says so.
#include <QDir>
#include <QImage>
#include <QPainter>
#include <QtTest>

#include "Picture.h"

namespace {

// The bounds of what is drawn (not fully transparent) in an image.
QRect drawnBounds(const QImage &image)
{
    QRect bounds;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qAlpha(image.pixel(x, y)) > 0)
                bounds |= QRect(x, y, 1, 1);
    return bounds;
}

} // namespace

class TestPicture : public QObject
{
    Q_OBJECT
private slots:
    void everyPictureDraws_data();
    void everyPictureDraws();
    void aMissingPictureDrawsNothing();
};

void TestPicture::everyPictureDraws_data()
{
    QTest::addColumn<QString>("file");
    const QDir folder(QStringLiteral(NORAVEL_PICTURES_FOLDER));
    const QStringList pictures = folder.entryList({QStringLiteral("*.svg")}, QDir::Files, QDir::Name);
    QVERIFY(pictures.size() >= 10);
    for (const QString &name : pictures)
        QTest::newRow(qPrintable(name)) << folder.filePath(name);
}

void TestPicture::everyPictureDraws()
{
    QFETCH(QString, file);
    const Picture picture(file);
    QVERIFY(picture.isValid());
    // Drawn at two sizes, what is drawn scales with the pixmap: the
    // picture fills the frame it is given, not its own size.
    const QImage small = picture.pixmap(QSize(40, 30)).toImage();
    const QImage large = picture.pixmap(QSize(160, 120)).toImage();
    QCOMPARE(small.size(), QSize(40, 30));
    const QRect smallBounds = drawnBounds(small);
    const QRect largeBounds = drawnBounds(large);
    QVERIFY2(!smallBounds.isEmpty(), "nothing drawn");
    QVERIFY(qAbs(largeBounds.width() - 4 * smallBounds.width()) <= 8);
    QVERIFY(qAbs(largeBounds.height() - 4 * smallBounds.height()) <= 8);
    QVERIFY(!picture.icon(QSize(32, 32)).isNull());

    // render() draws into the rectangle given, nowhere else.
    QImage canvas(100, 100, QImage::Format_ARGB32_Premultiplied);
    canvas.fill(Qt::transparent);
    QPainter painter(&canvas);
    picture.render(painter, QRectF(50, 50, 50, 50));
    painter.end();
    const QRect bounds = drawnBounds(canvas);
    QVERIFY(!bounds.isEmpty());
    QVERIFY(QRect(50, 50, 50, 50).contains(bounds));
}

void TestPicture::aMissingPictureDrawsNothing()
{
    const Picture picture(QStringLiteral(":/pictures/no-such-picture.svg"));
    QVERIFY(!picture.isValid());
    const QImage image = picture.pixmap(QSize(20, 20)).toImage();
    QCOMPARE(image.size(), QSize(20, 20));
    QVERIFY(drawnBounds(image).isEmpty());
    QVERIFY(picture.icon(QSize(20, 20)).isNull());
}

QTEST_MAIN(TestPicture)
#include "tst_picture.moc"
