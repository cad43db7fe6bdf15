#pragma once

#include <memory>

#include <QIcon>
#include <QPixmap>
#include <QRectF>
#include <QSize>
#include <QString>

class QPainter;

// One of the programs' drawn pictures, compiled in as an SVG file
// (":/pictures/help.svg"), drawn at any size. On Linux Qt's SVG module draws
// it; the Windows build has no SVG module, so there the build draws each
// picture into a PNG file at twice its own size (the same renderer, run on
// the build machine) and the picture is that image, scaled smoothly.
class Picture
{
public:
    explicit Picture(const QString &resource);
    ~Picture();
    Picture(const Picture &) = delete;
    Picture &operator=(const Picture &) = delete;

    // False when the picture is missing or cannot be read.
    bool isValid() const;
    // Draws the picture to fill `target`, and nothing outside it.
    void render(QPainter &painter, const QRectF &target) const;
    // The picture drawn to fill a transparent pixmap of `size`; a pixmap
    // with nothing drawn on it when the picture is not valid.
    QPixmap pixmap(QSize size) const;
    // An icon of the picture drawn at `size`; an empty icon when the
    // picture is not valid.
    QIcon icon(QSize size) const;

private:
    struct Source;
    std::unique_ptr<Source> m_source;
};
