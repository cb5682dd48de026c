#pragma once
// Finds an open top-level window by its class name (the window's objectName), so a window can
// own or talk to another without including the other's package.

class QString;
class QWidget;

namespace platform {

// The first visible top-level window whose objectName is `className`, or null.
QWidget* FindWindowByClass(const QString& className);

}  // namespace platform
