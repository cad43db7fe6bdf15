#include "Picture.h"

#include <QPainter>

#ifdef Q_OS_WIN
#include <QImage>
#else
#include <QSvgRenderer>
#endif

#ifdef Q_OS_WIN

namespace {

// The build's image of an SVG picture: the same name with .png in place of
// .svg (noravel_add_pictures in the top CMakeLists.txt).
QString imageOf(const QString &resource)
{
    QString image = resource;
    if (image.endsWith(QLatin1String(".svg")))
        image.replace(image.size() - 4, 4, QStringLiteral(".png"));
    return image;
}

} // namespace

struct Picture::Source
{
    explicit Source(const QString &resource)
        : image(imageOf(resource))
    {
    }
    QImage image;
};

bool Picture::isValid() const
{
    return !m_source->image.isNull();
}

void Picture::render(QPainter &painter, const QRectF &target) const
{
    if (!isValid())
        return;
    painter.save();
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(target, m_source->image);
    painter.restore();
}

#else

struct Picture::Source
{
    explicit Source(const QString &resource)
        : renderer(resource)
    {
    }
    QSvgRenderer renderer;
};

bool Picture::isValid() const
{
    return m_source->renderer.isValid();
}

void Picture::render(QPainter &painter, const QRectF &target) const
{
    // Qt's SVG module draws what reaches beyond the picture's frame (a
    // glow) outside the target; the picture keeps to its frame, as its
    // image does on Windows.
    painter.save();
    painter.setClipRect(target, Qt::IntersectClip);
    m_source->renderer.render(&painter, target);
    painter.restore();
}

#endif

Picture::Picture(const QString &resource)
    : m_source(std::make_unique<Source>(resource))
{
}

Picture::~Picture() = default;

QPixmap Picture::pixmap(QSize size) const
{
    QPixmap pixmap(size);
    pixmap.fill(Qt::transparent);
    if (isValid()) {
        QPainter painter(&pixmap);
        render(painter, QRectF(QPointF(0, 0), QSizeF(size)));
    }
    return pixmap;
}

QIcon Picture::icon(QSize size) const
{
    return isValid() ? QIcon(pixmap(size)) : QIcon();
}
