#pragma once
// Pictures the controls load by resource number: icons and bitmaps are PNG
// files in the Qt resource tree (":/quillon/icons/<id>.png",
// ":/quillon/bitmaps/<id>.png"). A number without a picture gives a null image.
#include <QImage>
#include <QString>

namespace qui {

QImage LoadIconResource(int id);
QImage LoadBitmapResource(int id);

}  // namespace qui

namespace qui {

// A string resource (":/quillon/strings/<id>.txt", UTF-8); "" when missing.
QString LoadStringResource(int id);
// A cursor picture (":/quillon/cursors/<id>.png"); null when missing.
QImage LoadCursorResource(int id);

}  // namespace qui
