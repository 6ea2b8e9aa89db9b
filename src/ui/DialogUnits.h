#pragma once

#include <QFont>
#include <QRect>

namespace kelvaro {

// Converts dialog units to pixels for a dialog font: a horizontal unit is a quarter of the
// font's average character width, a vertical unit an eighth of its line height. Templates
// written in these units keep their proportions with any font and any screen density.
class CDialogUnits {
public:
    explicit CDialogUnits(const QFont& font);

    int X(int nUnits) const;
    int Y(int nUnits) const;
    QRect ToPixels(int x, int y, int cx, int cy) const;

    double AverageCharWidth() const { return m_dAverageCharWidth; }
    int LineHeight() const { return m_nLineHeight; }

private:
    double m_dAverageCharWidth;
    int m_nLineHeight;
};

}  // namespace kelvaro
