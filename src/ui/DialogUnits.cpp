#include "ui/DialogUnits.h"

#include <QFontMetricsF>
#include <cmath>

namespace kelvaro {
namespace {

// The font's own average width: an "average" glyph of a proportional font is far narrower
// than running text, and every label would be cut.
double MeasureAverageCharWidth(const QFont& font) {
    static const QString kAlphabet = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
    return QFontMetricsF(font).horizontalAdvance(kAlphabet) / static_cast<double>(kAlphabet.size());
}

}  // namespace

CDialogUnits::CDialogUnits(const QFont& font)
    : m_dAverageCharWidth(MeasureAverageCharWidth(font)), m_nLineHeight(QFontMetrics(font).height()) {}

int CDialogUnits::X(int nUnits) const {
    return static_cast<int>(std::lround(nUnits * m_dAverageCharWidth / 4.0));
}

int CDialogUnits::Y(int nUnits) const {
    return static_cast<int>(std::lround(nUnits * m_nLineHeight / 8.0));
}

QRect CDialogUnits::ToPixels(int x, int y, int cx, int cy) const {
    // Both edges are rounded, not the size, so neighbours that touch in units touch in pixels.
    const int nLeft = X(x);
    const int nTop = Y(y);
    return QRect(nLeft, nTop, X(x + cx) - nLeft, Y(y + cy) - nTop);
}

}  // namespace kelvaro
