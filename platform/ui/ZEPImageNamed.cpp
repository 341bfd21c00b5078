#include "platform/ui/ZEPImageNamed.h"

#include <QFile>
#include <QHash>
#include <QPainter>
#include <QSvgRenderer>

QImage ZEPImageNamed(const QString& name) { return ZEPImageNamedInFolder(name, QStringLiteral(":/images/")); }

namespace {

QImage drawnOrRead(const QString& name, const QString& folder)
{
    const QString svgPath = folder + name + QStringLiteral(".svg");
    if (QFile::exists(svgPath)) {
        QSvgRenderer renderer(svgPath);
        const QSize size = renderer.defaultSize();
        if (!renderer.isValid() || size.isEmpty())
            return QImage();
        QImage image(size, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        renderer.render(&painter);
        return image;
    }
    const QString pngPath = folder + name + QStringLiteral(".png");
    if (QFile::exists(pngPath))
        return QImage(pngPath).convertToFormat(QImage::Format_ARGB32_Premultiplied);
    return QImage();
}

// The images of the program's resources drawn or read so far, by path.
QHash<QString, QImage>& drawnImages()
{
    static QHash<QString, QImage> images;
    return images;
}

} // namespace

void ZEPForgetImagesNamed() { drawnImages().clear(); }

// Each image is drawn or read once: views that are made often (a row per playing sound, a
// cell per board) ask for the same images again and again, and drawing an SVG each time
// cost the main thread a good part of a millisecond per sound started. The images are the
// program's own resources, which never change while it runs (null images are kept too);
// images of a folder on disk are read each time.
QImage ZEPImageNamedInFolder(const QString& name, const QString& folder)
{
    if (!folder.startsWith(QLatin1Char(':')))
        return drawnOrRead(name, folder);
    QHash<QString, QImage>& images = drawnImages();
    const QString key = folder + name;
    const auto found = images.constFind(key);
    if (found != images.constEnd())
        return *found;
    return *images.insert(key, drawnOrRead(name, folder));
}
