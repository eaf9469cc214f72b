#pragma once
// Contrast of text against its background as the accessibility guidelines
// measure it, and a light and a dark desktop palette to measure it under.
#include <QColor>
#include <QPalette>
#include <algorithm>
#include <cmath>

namespace zelvo::test {

inline double RelativeLuminance(const QColor& C) {
    auto Linear = [](double V) { return V <= 0.04045 ? V / 12.92 : std::pow((V + 0.055) / 1.055, 2.4); };
    const QColor Rgb = C.toRgb();
    return 0.2126 * Linear(Rgb.redF()) + 0.7152 * Linear(Rgb.greenF()) + 0.0722 * Linear(Rgb.blueF());
}

inline double Contrast(const QColor& A, const QColor& B) {
    const double La = RelativeLuminance(A), Lb = RelativeLuminance(B);
    return (std::max(La, Lb) + 0.05) / (std::min(La, Lb) + 0.05);
}

// The classic light desktop.
inline QPalette LightPalette() {
    QPalette P(QColor(0xf0, 0xf0, 0xf0), QColor(0xf0, 0xf0, 0xf0));
    P.setColor(QPalette::WindowText, Qt::black);
    P.setColor(QPalette::Text, Qt::black);
    P.setColor(QPalette::ButtonText, Qt::black);
    P.setColor(QPalette::Base, Qt::white);
    P.setColor(QPalette::Link, QColor(0x00, 0x00, 0xff));
    P.setColor(QPalette::LinkVisited, QColor(0xff, 0x00, 0xff));
    return P;
}

// A dark desktop, as dark themes colour it: light text on dark grey, a
// light blue for links.
inline QPalette DarkPalette() {
    QPalette P(QColor(0x35, 0x35, 0x35), QColor(0x35, 0x35, 0x35));
    P.setColor(QPalette::WindowText, Qt::white);
    P.setColor(QPalette::Text, Qt::white);
    P.setColor(QPalette::ButtonText, Qt::white);
    P.setColor(QPalette::Base, QColor(0x2a, 0x2a, 0x2a));
    P.setColor(QPalette::AlternateBase, QColor(0x42, 0x42, 0x42));
    P.setColor(QPalette::Highlight, QColor(0x2a, 0x82, 0xda));
    P.setColor(QPalette::HighlightedText, Qt::black);
    P.setColor(QPalette::Link, QColor(0x2a, 0x82, 0xda));
    P.setColor(QPalette::LinkVisited, QColor(0x9b, 0x7c, 0xe0));
    return P;
}

} // namespace zelvo::test
