/*
 * Walks Qt's top-level widgets in their listed order and returns the first visible one whose
 * objectName matches.
 */
#include "platform/ui/window_lookup.h"

#include <QApplication>
#include <QWidget>

namespace platform {

QWidget* FindWindowByClass(const QString& className) {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == className && w->isVisible()) return w;
    return nullptr;
}

}  // namespace platform
