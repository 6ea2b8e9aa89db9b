#pragma once

#include <QString>
#include <string>

class QLineEdit;

namespace kelvaro {

// A folder field that hands back exactly the bytes it was given. A Linux file name may hold
// bytes that are not UTF-8; shown, they become replacement characters, and reading the text
// back would name another folder. So the field remembers the path behind the text it shows
// and returns it while that text is untouched; typed text is encoded as the system does.
class CPathField {
public:
    explicit CPathField(QLineEdit* pEdit) : m_pEdit(pEdit) {}

    void SetPath(const std::string& strPath);
    std::string Path() const;

    QLineEdit* Edit() const { return m_pEdit; }

private:
    QLineEdit* m_pEdit;
    std::string m_strShownPath;
    QString m_strShownText;
};

}  // namespace kelvaro
