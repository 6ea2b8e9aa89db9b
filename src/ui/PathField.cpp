/*
 * Keeps a path's bytes beside the text decoded from them, and compares texts to choose which to
 * return.
 */
#include "ui/PathField.h"

#include <QFile>
#include <QLineEdit>

namespace kelvaro {

void CPathField::SetPath(const std::string& strPath) {
    m_strShownPath = strPath;
    m_strShownText = QFile::decodeName(QByteArray::fromStdString(strPath));
    m_pEdit->setText(m_strShownText);
}

std::string CPathField::Path() const {
    const QString strText = m_pEdit->text();
    // Text edited and then restored also matches.
    if (strText == m_strShownText) {
        return m_strShownPath;
    }
    return QFile::encodeName(strText).toStdString();
}

}  // namespace kelvaro
