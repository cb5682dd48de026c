#pragma once
// Controls carry their identifier as the int property "controlId" and in their objectName
// ("control<id>"), so tests and scripts can find them.

#include <QApplication>
#include <QVariant>
#include <QWidget>

#include <algorithm>
#include <cmath>

namespace platform {

template <typename Control>
Control* PlaceControl(Control* control, int id, int x, int y, int width, int height) {
    if (id != 0) {
        control->setObjectName(QString("control%1").arg(id));
        control->setProperty("controlId", id);
    }
    control->setGeometry(x, y, width, height);
    return control;
}

// The fixed layouts were drawn for a small dialog font, about 12 pixels high at scale 1.
inline QFont DialogFont(float scale = 1.0f) {
    QFont font = QApplication::font();
    font.setPixelSize(std::max(8, int(std::lround(12.0 * scale))));
    return font;
}

}  // namespace platform
