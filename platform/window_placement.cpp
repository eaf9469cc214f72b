/*
 * Fits a top-level window into the free area of the screen that shows its owner. FitIntoArea
 * clamps the position on each axis, and FitSizeIntoArea shrinks the wanted client size by the
 * frame's margins. Before a window has shown, it borrows its owner's margins. PlaceOnScreenOf
 * combines these: it grows the current size by the margins into an outer rectangle and moves that
 * rectangle into the area.
 */
#include "platform/window_placement.h"

#include <QScreen>
#include <QWidget>
#include <algorithm>

namespace zelvo {
namespace {

// A length that fills or exceeds the area starts at the area's start, so the caption end stays on
// screen.
int FitAxis(int Start, int Length, int AreaStart, int AreaLength) {
    if (Length >= AreaLength)
        return AreaStart;
    // Example: a frame 235 wide at 776 in an area 0 to 800 may start at most at 565, so it moves
    // to 565.
    return std::clamp(Start, AreaStart, AreaStart + AreaLength - Length);
}

QMargins FrameOf(const QWidget& Window) {
    const QRect Inner = Window.geometry();
    const QRect Outer = Window.frameGeometry();
    return {Inner.left() - Outer.left(), Inner.top() - Outer.top(), Outer.right() - Inner.right(),
            Outer.bottom() - Inner.bottom()};
}

} // namespace

QPoint FitIntoArea(const QRect& Frame, const QRect& Available) {
    return {FitAxis(Frame.left(), Frame.width(), Available.left(), Available.width()),
            FitAxis(Frame.top(), Frame.height(), Available.top(), Available.height())};
}

QSize FitSizeIntoArea(const QSize& Wanted, const QMargins& Frame, const QRect& Available) {
    const QSize Room = Available.size().shrunkBy(Frame);
    // expandedTo keeps the size at least 1 by 1 even when the margins leave no room.
    return Wanted.boundedTo(Room).expandedTo(QSize(1, 1));
}

QMargins FrameMargins(const QWidget& Window, const QWidget& StandIn) {
    const QMargins Frame = FrameOf(Window);
    // Null margins (all zero) mean geometry and frameGeometry still coincide, as before the first
    // show.
    return Frame.isNull() ? FrameOf(StandIn) : Frame;
}

void PlaceOnScreenOf(QWidget& Window, const QWidget& Owner) {
    const QScreen* Screen = Owner.screen();
    if (!Screen)
        return;
    const QRect Outer(Window.pos(), Window.size().grownBy(FrameMargins(Window, Owner)));
    Window.move(FitIntoArea(Outer, Screen->availableGeometry()));
}

} // namespace zelvo
