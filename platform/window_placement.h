#pragma once
// Where a top-level window goes on the screen of the window it belongs to:
// wholly inside that screen's free area, moved and sized no more than that
// takes.
#include <QMargins>
#include <QPoint>
#include <QRect>
#include <QSize>

class QWidget;

namespace zelvo {

// Where a window goes whose frame stands at Frame, on a screen whose free area
// is Available: where it stands when it lies wholly inside, else moved the least
// distance that puts it inside. Along an axis where the frame is larger than the
// area, its left or top edge goes to the area's, so that the caption bar stays
// in reach. The result is the frame's top-left, as QWidget::move takes it.
QPoint FitIntoArea(const QRect& Frame, const QRect& Available);

// The size of a resizable window's client area: Wanted, made smaller along an
// axis where it would not fit into Available with the frame's margins around
// it.
QSize FitSizeIntoArea(const QSize& Wanted, const QMargins& Frame, const QRect& Available);

// The window manager's frame around Window's client area, as last seen; before
// Window has shown, StandIn's (a window of the same program and kind).
QMargins FrameMargins(const QWidget& Window, const QWidget& StandIn);

// Moves Window's frame, at its current position, onto the screen that shows
// Owner by FitIntoArea.
void PlaceOnScreenOf(QWidget& Window, const QWidget& Owner);

} // namespace zelvo
