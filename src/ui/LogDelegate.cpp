#include "ui/LogDelegate.h"

#include <QApplication>
#include <QFontMetrics>
#include <QStyle>
#include <algorithm>
#include <vector>

namespace kelvaro {
namespace {

// The characters between a quote and its closing quote; a backslash escapes the next character.
struct CQuoted {
    qsizetype nBegin;
    qsizetype nLength;
};

std::vector<CQuoted> QuotedPaths(const QString& strLine) {
    std::vector<CQuoted> paths;
    for (qsizetype i = 0; i < strLine.size(); ++i) {
        if (strLine[i] != u'\'') {
            continue;
        }
        qsizetype j = i + 1;
        while (j < strLine.size() && strLine[j] != u'\'') {
            j += strLine[j] == u'\\' ? 2 : 1;
        }
        if (j >= strLine.size()) {
            break;  // an apostrophe in the text, not a quoted path
        }
        paths.push_back({i + 1, j - i - 1});
        i = j;
    }
    return paths;
}

QString Shortened(const QString& strLine, const std::vector<CQuoted>& paths, qsizetype nKeep) {
    const QStringView line(strLine);
    QString strShown;
    qsizetype nPos = 0;
    for (const CQuoted& quoted : paths) {
        strShown += line.mid(nPos, quoted.nBegin - nPos);
        const QStringView path = line.mid(quoted.nBegin, quoted.nLength);
        if (path.size() <= nKeep) {
            strShown += path;
        } else {
            // The file name is what a reader needs most: the start gives up room before it does.
            const qsizetype nName = path.size() - path.lastIndexOf(u'/');
            qsizetype nHead = std::min(nKeep / 3, std::max<qsizetype>(0, nKeep - nName));
            qsizetype nTail = nKeep - nHead;
            // Never half a surrogate pair on either side of the ellipsis.
            if (nHead > 0 && path[nHead - 1].isHighSurrogate()) {
                --nHead;
            }
            if (nTail > 0 && path[path.size() - nTail].isLowSurrogate()) {
                --nTail;
            }
            strShown += path.left(nHead);
            strShown += QChar(0x2026);
            strShown += path.right(nTail);
        }
        nPos = quoted.nBegin + quoted.nLength;
    }
    strShown += line.mid(nPos);
    return strShown;
}

}  // namespace

QString CLogDelegate::FitLine(const QString& strLine, const QFontMetrics& metrics, int nWidth) {
    if (metrics.horizontalAdvance(strLine) <= nWidth) {
        return strLine;
    }
    const std::vector<CQuoted> paths = QuotedPaths(strLine);
    qsizetype nLongest = 0;
    for (const CQuoted& path : paths) {
        nLongest = std::max(nLongest, path.nLength);
    }
    // The longest length each path may keep, found by halving: the width only grows with it.
    qsizetype nFits = 0;
    qsizetype nTooLong = nLongest;
    while (nTooLong - nFits > 1) {
        const qsizetype nTry = (nFits + nTooLong) / 2;
        if (metrics.horizontalAdvance(Shortened(strLine, paths, nTry)) <= nWidth) {
            nFits = nTry;
        } else {
            nTooLong = nTry;
        }
    }
    return Shortened(strLine, paths, nFits);
}

QString CLogDelegate::ShownText(const QStyleOptionViewItem& option, const QModelIndex& index) const {
    QStyleOptionViewItem opt = option;
    initStyleOption(&opt, index);
    const QStyle* pStyle = opt.widget != nullptr ? opt.widget->style() : QApplication::style();
    // The style draws the text inside this rectangle, less a margin on either side.
    const int nMargin = pStyle->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, opt.widget) + 1;
    const QRect rectText = pStyle->subElementRect(QStyle::SE_ItemViewItemText, &opt, opt.widget);
    return FitLine(opt.text, opt.fontMetrics, rectText.width() - 2 * nMargin);
}

void CLogDelegate::paint(QPainter* pPainter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    QStyleOptionViewItem opt = option;
    initStyleOption(&opt, index);
    opt.text = ShownText(option, index);
    // Only when even the shortest paths leave the line too long does its end go.
    opt.textElideMode = Qt::ElideRight;
    const QStyle* pStyle = opt.widget != nullptr ? opt.widget->style() : QApplication::style();
    pStyle->drawControl(QStyle::CE_ItemViewItem, &opt, pPainter, opt.widget);
}

QSize CLogDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
    return QSize(1, QStyledItemDelegate::sizeHint(option, index).height());
}

}  // namespace kelvaro
