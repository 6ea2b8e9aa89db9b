#pragma once

#include <QStyledItemDelegate>

class QFontMetrics;

namespace kelvaro {

// Draws a log line so that it fits the list's width without a horizontal scroll bar: the
// quoted paths in it ('...') give up characters in their middle, and the rest of the line,
// the reason above all, stays whole. The model's text, the tip and copies keep the whole line.
class CLogDelegate : public QStyledItemDelegate {
    Q_OBJECT

public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // The line as it fits nWidth pixels in metrics: itself when it fits; otherwise each quoted
    // path longer than some length keeps its first third and last two thirds of that length
    // (the file name comes last) around an ellipsis, with the longest length that fits. When
    // even the shortest paths do not fit, the line with those paths: the view elides its end.
    static QString FitLine(const QString& strLine, const QFontMetrics& metrics, int nWidth);

    void paint(QPainter* pPainter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    // A line's height; its width is the view's business (the whole viewport), so that no line
    // widens the list beyond it.
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    // The text paint draws for index at option's rectangle.
    QString ShownText(const QStyleOptionViewItem& option, const QModelIndex& index) const;
};

}  // namespace kelvaro
