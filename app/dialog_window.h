#pragma once
// The windows that the disabled main window waits for (the compatibility
// settings, the about box, the export's progress): how they keep with the main
// window under a window manager, where they open and how they come to the
// front.
#include "platform/window_placement.h"

class QWidget;

namespace zelvo {

// Makes Dialog belong to MainWindow for the window manager while it shows:
// transient for it and modal to it, so that it stays above it and takes the
// keyboard whenever the main window is chosen. A parent widget would do the
// same but grey the dialog out with the disabled main window. Where the main
// window is activated all the same, the dialog comes back un-minimised and
// takes the keyboard from it.
void TieToMainWindow(QWidget& Dialog, QWidget& MainWindow);

// Raises Window and gives it the keyboard.
void BringToFront(QWidget& Window);

// Shows Dialog over its disabled main window: placed on the main window's
// screen, in front, with the keyboard.
void ShowOver(QWidget& Dialog, const QWidget& MainWindow);

} // namespace zelvo
