/*
 * Snaps a proposed window rectangle to the design aspect. AspectFit picks a client size between
 * 0.75 and 2 times the design, LayoutScale sets `scale` from that size, and the menu height is
 * added back.
 */
#include "platform/ui/aspect_resize.h"

#include <algorithm>

#include "platform/window_scale.h"

namespace platform {

QRect AspectGeometry(const QRect& previous, const QRect& proposed, QSize design, int extraHeight, float& scale) {
    const FitSize client =
        AspectFit(proposed.width(), proposed.height() - extraHeight, design.width(), design.height(), 0.75f, 2.0f);
    scale = LayoutScale(client.width, client.height, design.width(), design.height());
    const int width = client.width;
    const int height = client.height + extraHeight;
    const bool leftDragged = proposed.left() != previous.left() && proposed.right() == previous.right();
    const bool topDragged = proposed.top() != previous.top() && proposed.bottom() == previous.bottom();
    // A dragged left or top edge keeps the opposite edge fixed; for example, right 799 and width
    // 600 give left 200.
    const int left = leftDragged ? proposed.right() + 1 - width : proposed.left();
    const int top = topDragged ? proposed.bottom() + 1 - height : proposed.top();
    return QRect(left, top, width, height);
}

}  // namespace platform
