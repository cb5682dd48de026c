#pragma once
// Controls carry their identifier as the int property "controlId" and in their objectName
// ("control<id>"), so tests and scripts can find them.

#include <QVariant>
#include <QWidget>

namespace server {

template <typename Control>
Control* PlaceControl(Control* control, int id, int x, int y, int width, int height) {
    if (id != 0) {
        control->setObjectName(QString("control%1").arg(id));
        control->setProperty("controlId", id);
    }
    control->setGeometry(x, y, width, height);
    return control;
}

}  // namespace server
