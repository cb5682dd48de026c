#pragma once
// Keeps a window's client area at the aspect it was designed for while the user resizes it.
// Qt reports only the resulting geometry, so the dragged side is told from which edges moved.

#include <QRect>
#include <QSize>

namespace platform {

// The geometry whose client area is (design * s), s from `proposed` (LayoutScale), with
// `extraHeight` (a menu bar) added to the height. A side whose edge moved in `proposed`
// compared with `previous` is the one that follows; the opposite edge stays put.
QRect AspectGeometry(const QRect& previous, const QRect& proposed, QSize design, int extraHeight, float& scale);

}  // namespace platform
