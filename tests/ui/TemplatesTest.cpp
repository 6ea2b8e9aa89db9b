// The two dialog templates, the Qt table and the resource script, read side by side: the same
// controls in the same order, with the same texts, places and keyboard stops, apart from the
// differences listed below with their reasons. Not compared, as neither toolkit has the
// other's: window styles and font, an edit's auto-scroll, the list box's styles, the Qt
// table's anchors (the Win32 controls keep their places when the window grows).

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "front/ControlIds.h"
#include "ui/DialogTemplate.h"

namespace kelvaro {
namespace {

// What the resource script does differently from the Qt table, and why.
enum class EDifference {
    OnlyInScript,  // a control the Qt dialog does without
    Place,         // the same control, placed otherwise
};
struct CDeliberate {
    int nDialog;
    int nId;
    EDifference difference;
    const char* pszReason;
};
const CDeliberate kDeliberate[] = {
    {IDD_KELVARO_DIALOG, IDC_PROGRESS, EDifference::Place,
     "a Win32 progress bar draws no text: the bar is thinner, its text on a line below it, both in the band the "
     "Qt bar with its text takes between the status line and the buttons"},
    {IDD_KELVARO_DIALOG, IDC_PROGRESS_TEXT, EDifference::OnlyInScript, "the Win32 progress bar's text"},
};

struct CControl {
    int nId = -1;
    EControlKind kind = EControlKind::Static;
    std::string strText;
    int x = 0, y = 0, cx = 0, cy = 0;
    bool bTabStop = false;
    bool bGroup = false;  // compared for controls other than labels (a label starts a group by default)
    bool bReadOnly = false;
    bool bNoPrefix = false;
};

struct CDialog {
    std::string strCaption;
    int cx = 0, cy = 0;
    std::vector<CControl> controls;
};

std::string ReadText(const char* pszPath) {
    std::ifstream in(pszPath, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The values of the #define lines of a header.
std::map<std::string, int> Defines(const std::string& strText) {
    std::map<std::string, int> values;
    std::istringstream lines(strText);
    for (std::string strLine; std::getline(lines, strLine);) {
        std::istringstream words(strLine);
        std::string strDirective, strName, strValue;
        if (words >> strDirective >> strName >> strValue && strDirective == "#define") {
            values[strName] = static_cast<int>(std::stol(strValue, nullptr, 0));
        }
    }
    return values;
}

// The resource script's tokens: strings (quotes taken off, "" made one quote), names, numbers,
// ',', '|' and '+'; comments and preprocessor lines left out.
std::vector<std::string> Tokens(const std::string& strText) {
    std::vector<std::string> tokens;
    std::istringstream lines(strText);
    for (std::string strLine; std::getline(lines, strLine);) {
        std::size_t i = strLine.find_first_not_of(" \t\r");
        if (i == std::string::npos || strLine[i] == '#') {
            continue;
        }
        while (i < strLine.size()) {
            const char c = strLine[i];
            if (c == '/' && i + 1 < strLine.size() && strLine[i + 1] == '/') {
                break;
            }
            if (c == '"') {
                std::string strString = "\"";
                for (++i; i < strLine.size(); ++i) {
                    if (strLine[i] == '"' && (i + 1 >= strLine.size() || strLine[i + 1] != '"')) {
                        break;
                    }
                    i += strLine[i] == '"' ? 1 : 0;
                    strString += strLine[i];
                }
                tokens.push_back(strString);
                ++i;
            } else if (std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-') {
                const std::size_t nStart = i;
                while (i < strLine.size() && (std::isalnum(static_cast<unsigned char>(strLine[i])) ||
                                              strLine[i] == '_' || (i == nStart && strLine[i] == '-'))) {
                    ++i;
                }
                tokens.push_back(strLine.substr(nStart, i - nStart));
            } else {
                if (c == ',' || c == '|' || c == '+') {
                    tokens.emplace_back(1, c);
                }
                ++i;
            }
        }
    }
    return tokens;
}

// Reads one dialog of the resource script, by its template's name.
class CScriptReader {
public:
    CScriptReader(std::vector<std::string> tokens, std::map<std::string, int> ids)
        : m_tokens(std::move(tokens)), m_ids(std::move(ids)) {}

    std::optional<CDialog> Dialog(const std::string& strName) {
        const auto it = std::find(m_tokens.begin(), m_tokens.end(), strName);
        if (it == m_tokens.end() || it + 1 == m_tokens.end() || it[1] != "DIALOGEX") {
            return std::nullopt;
        }
        m_nAt = static_cast<std::size_t>(it - m_tokens.begin()) + 2;
        CDialog dialog;
        Number();
        Number();
        dialog.cx = Number();
        dialog.cy = Number();
        while (m_nAt < m_tokens.size() && m_tokens[m_nAt] != "BEGIN") {
            if (m_tokens[m_nAt++] == "CAPTION") {
                dialog.strCaption = String();
            }
        }
        ++m_nAt;
        while (m_nAt < m_tokens.size() && m_tokens[m_nAt] != "END") {
            dialog.controls.push_back(Control());
        }
        return dialog;
    }

private:
    static bool IsStatement(const std::string& strToken) {
        static const std::set<std::string> kStatements = {
            "DEFPUSHBUTTON", "PUSHBUTTON", "EDITTEXT", "COMBOBOX", "LTEXT", "AUTOCHECKBOX", "ICON", "CONTROL", "END"};
        return kStatements.contains(strToken);
    }

    const std::string& Next() {
        static const std::string kNone;
        const std::string& strToken = m_nAt < m_tokens.size() ? m_tokens[m_nAt] : kNone;
        ++m_nAt;
        if (m_nAt < m_tokens.size() && m_tokens[m_nAt] == ",") {
            ++m_nAt;
        }
        return strToken;
    }
    std::string String() {
        const std::string& strToken = Next();
        return strToken.starts_with('"') ? strToken.substr(1) : strToken;
    }
    // A number, a name of ControlIds.h or Resource.h, or a sum of them (IDC_COLLISION_FIRST + 1).
    int Number() {
        const std::string& strToken = Next();
        const auto it = m_ids.find(strToken);
        const int nValue = it != m_ids.end() ? it->second : static_cast<int>(std::stol(strToken, nullptr, 0));
        if (m_nAt < m_tokens.size() && m_tokens[m_nAt] == "+") {
            ++m_nAt;
            return nValue + Number();
        }
        return nValue;
    }
    // A style: names joined by '|'.
    std::set<std::string> Style() {
        std::set<std::string> names;
        while (m_nAt < m_tokens.size() && !IsStatement(m_tokens[m_nAt])) {
            const std::string& strToken = m_tokens[m_nAt++];
            if (strToken != "|" && strToken != ",") {
                names.insert(strToken);
            }
            if (m_nAt < m_tokens.size() && m_tokens[m_nAt] == ",") {
                break;
            }
        }
        if (m_nAt < m_tokens.size() && m_tokens[m_nAt] == ",") {
            ++m_nAt;
        }
        return names;
    }
    void Place(CControl& control) {
        control.x = Number();
        control.y = Number();
        control.cx = Number();
        control.cy = Number();
    }

    CControl Control() {
        CControl control;
        const std::string strStatement = Next();
        std::set<std::string> style;
        if (strStatement == "CONTROL") {
            control.strText = String();
            control.nId = Number();
            const std::string strClass = String();
            style = Style();
            Place(control);
            control.kind = strClass == "ListBox"                  ? EControlKind::ListBox
                           : strClass == "msctls_progress32"      ? EControlKind::Progress
                           : style.contains("BS_AUTORADIOBUTTON") ? EControlKind::AutoRadio
                           : strClass == "Button"                 ? EControlKind::PushButton
                                                                  : EControlKind::Static;
            control.bTabStop = style.contains("WS_TABSTOP");
        } else {
            if (strStatement == "ICON") {
                Next();  // the icon resource, not a text
            } else if (strStatement != "EDITTEXT" && strStatement != "COMBOBOX") {
                control.strText = String();
            }
            control.nId = Number();
            Place(control);
            style = Style();
            control.kind = strStatement == "DEFPUSHBUTTON"  ? EControlKind::DefPushButton
                           : strStatement == "PUSHBUTTON"   ? EControlKind::PushButton
                           : strStatement == "EDITTEXT"     ? EControlKind::Edit
                           : strStatement == "AUTOCHECKBOX" ? EControlKind::AutoCheckBox
                           : strStatement == "ICON"         ? EControlKind::Icon
                           : strStatement == "COMBOBOX" && style.contains("CBS_DROPDOWNLIST") ? EControlKind::DropList
                                                                                              : EControlKind::Static;
            // The resource compiler's defaults: buttons, edits, combo boxes and check boxes are tab stops.
            control.bTabStop = strStatement != "LTEXT" && strStatement != "ICON" && !style.contains("NOT");
        }
        // Anything else in a style (a second style, an extended one) is not compared.
        while (m_nAt < m_tokens.size() && !IsStatement(m_tokens[m_nAt])) {
            style.merge(Style());
        }
        control.bGroup = style.contains("WS_GROUP");
        control.bReadOnly = style.contains("ES_READONLY");
        control.bNoPrefix = style.contains("SS_NOPREFIX");
        return control;
    }

    std::vector<std::string> m_tokens;
    std::map<std::string, int> m_ids;
    std::size_t m_nAt = 0;
};

CControl FromTable(const CControlTemplate& control) {
    CControl read;
    read.nId = control.nId;
    read.kind = control.kind;
    read.strText = control.pszText;
    read.x = control.x;
    read.y = control.y;
    read.cx = control.cx;
    read.cy = control.cy;
    read.bTabStop = (control.nStyle & kStyleTabStop) != 0;
    read.bGroup = (control.nStyle & kStyleGroup) != 0;
    read.bReadOnly = (control.nStyle & kStyleReadOnly) != 0;
    read.bNoPrefix = (control.nStyle & kStyleNoPrefix) != 0;
    return read;
}

std::string Describe(const CControl& control) {
    std::ostringstream text;
    text << "id " << control.nId << " kind " << static_cast<int>(control.kind) << " \"" << control.strText << "\" at "
         << control.x << "," << control.y << " size " << control.cx << "x" << control.cy
         << (control.bTabStop ? " tab" : "") << (control.bGroup ? " group" : "")
         << (control.bReadOnly ? " read-only" : "") << (control.bNoPrefix ? " no-prefix" : "");
    return text.str();
}

const CDeliberate* Deliberate(int nDialog, int nId) {
    for (const CDeliberate& deliberate : kDeliberate) {
        if (deliberate.nDialog == nDialog && deliberate.nId == nId) {
            return &deliberate;
        }
    }
    return nullptr;
}

// Every id the resource script names, by its name.
std::map<std::string, int> Ids() {
    std::map<std::string, int> ids = Defines(ReadText(KELVARO_SOURCE "/src/front/ControlIds.h"));
    ids.merge(Defines(ReadText(KELVARO_SOURCE "/src/win/Resource.h")));
    return ids;
}

using TemplatesTest = ::testing::TestWithParam<int>;

TEST_P(TemplatesTest, TheResourceScriptShowsTheQtTable) {
    const int nDialog = GetParam();
    const CDialogTemplate& table = nDialog == IDD_KELVARO_DIALOG ? kMainDialogTemplate : kAboutDialogTemplate;
    CScriptReader reader(Tokens(ReadText(KELVARO_SOURCE "/src/win/Kelvaro.rc")), Ids());
    const std::optional<CDialog> script =
        reader.Dialog(nDialog == IDD_KELVARO_DIALOG ? "IDD_KELVARO_DIALOG" : "IDD_ABOUTBOX");
    ASSERT_TRUE(script.has_value());
    EXPECT_EQ(script->strCaption, table.pszCaption);
    EXPECT_EQ(script->cx, table.cx);
    EXPECT_EQ(script->cy, table.cy);

    std::vector<CControl> scripted;
    std::set<int> placedOtherwise;
    for (const CControl& control : script->controls) {
        const CDeliberate* pDeliberate = Deliberate(nDialog, control.nId);
        if (pDeliberate == nullptr || pDeliberate->difference != EDifference::OnlyInScript) {
            scripted.push_back(control);
        }
    }
    ASSERT_EQ(scripted.size(), table.controls.size());
    for (std::size_t i = 0; i < scripted.size(); ++i) {
        CControl tabled = FromTable(table.controls[i]);
        CControl control = scripted[i];
        if (control.kind == EControlKind::Static || control.kind == EControlKind::Icon) {
            tabled.bGroup = control.bGroup = false;
        }
        if (const CDeliberate* pDeliberate = Deliberate(nDialog, control.nId)) {
            EXPECT_TRUE(control.x != tabled.x || control.y != tabled.y || control.cx != tabled.cx ||
                        control.cy != tabled.cy)
                << "no longer placed otherwise; drop it from the list: " << pDeliberate->pszReason;
            control.x = tabled.x;
            control.y = tabled.y;
            control.cx = tabled.cx;
            control.cy = tabled.cy;
        }
        EXPECT_EQ(Describe(control), Describe(tabled)) << "control " << i << " of the template";
    }
    for (const CDeliberate& deliberate : kDeliberate) {
        if (deliberate.nDialog == nDialog && deliberate.difference == EDifference::OnlyInScript) {
            EXPECT_TRUE(std::any_of(script->controls.begin(), script->controls.end(),
                                    [&](const CControl& control) { return control.nId == deliberate.nId; }))
                << "not in the script any more; drop it from the list: " << deliberate.pszReason;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Dialogs, TemplatesTest, ::testing::Values(IDD_KELVARO_DIALOG, IDD_ABOUTBOX),
                         [](const ::testing::TestParamInfo<int>& dialog) {
                             return dialog.param == IDD_KELVARO_DIALOG ? std::string("Main") : std::string("About");
                         });

// The collision choices' buttons number themselves from the first id of their range: no other
// control or command may take an id of it.
TEST(Templates, TheChoicesRangeIsTheirsAlone) {
    const std::map<std::string, int> ids = Ids();
    const int nFirst = ids.at("IDC_COLLISION_FIRST");
    const int nLast = ids.at("IDC_COLLISION_LAST");
    for (const auto& [strName, nId] : ids) {
        if (strName != "IDC_COLLISION_FIRST" && strName != "IDC_COLLISION_LAST") {
            EXPECT_TRUE(nId < nFirst || nId > nLast) << strName << " " << nId;
        }
    }
}

// Alt and a letter reaches one control only: a button's own, or a label's, which moves the
// focus to the field it names (the template's next control). A label that names no field shows
// '&' as it stands. The script shows the same texts (above), so this holds for both dialogs.
TEST(Templates, EveryMnemonicOfTheMainDialogIsItsOwn) {
    std::set<char> mnemonics;
    const auto& controls = kMainDialogTemplate.controls;
    for (std::size_t n = 0; n < controls.size(); ++n) {
        const CControlTemplate& control = controls[n];
        const std::string strText = control.pszText;
        for (std::size_t i = 0; i + 1 < strText.size(); ++i) {
            if (strText[i] == '&' && strText[i + 1] != '&' && (control.nStyle & kStyleNoPrefix) == 0) {
                EXPECT_TRUE(mnemonics.insert(static_cast<char>(std::tolower(strText[i + 1]))).second) << strText;
                if (control.kind == EControlKind::Static) {
                    ASSERT_LT(n + 1, controls.size()) << strText;
                    EXPECT_TRUE(controls[n + 1].kind == EControlKind::Edit ||
                                controls[n + 1].kind == EControlKind::DropList)
                        << strText << " names no field";
                }
            }
            i += strText[i] == '&' ? 1 : 0;
        }
    }
    // Overwrite, Auto-Rename, Skip Identical, Preview, the date taken, the layouts, photos and videos only.
    EXPECT_EQ(mnemonics, (std::set<char>{'o', 'r', 'i', 'v', 't', 'd', 'p'}));
}

}  // namespace
}  // namespace kelvaro
