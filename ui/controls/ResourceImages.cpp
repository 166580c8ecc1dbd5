/*
 * Turns a resource number into a Qt resource path and loads it; a failure comes back as a null
 * image or empty string, never as an error.
 */
#include "ui/controls/ResourceImages.h"

#include <QFile>
#include <QString>

namespace qui {

namespace {

QImage LoadFrom(const char* folder, int id)
{
    if (id <= 0)
        return {};
    QImage image(QStringLiteral(":/quillon/%1/%2.png").arg(QLatin1String(folder)).arg(id));
    if (image.isNull())
        return {};
    return image.convertToFormat(QImage::Format_ARGB32);
}

}  // namespace

QImage LoadIconResource(int id) { return LoadFrom("icons", id); }
QImage LoadBitmapResource(int id) { return LoadFrom("bitmaps", id); }

}  // namespace qui


namespace qui {

QString LoadStringResource(int id)
{
    QFile file(QStringLiteral(":/quillon/strings/%1.txt").arg(id));
    if (id <= 0 || !file.open(QIODevice::ReadOnly))
        return {};
    // Trimming removes a closing line break, and makes a file of blanks alone read as a missing
    // string.
    return QString::fromUtf8(file.readAll()).trimmed();
}

QImage LoadCursorResource(int id) { return LoadFrom("cursors", id); }

}  // namespace qui
