// The Win32 dialog driven in-process through its messages, as a user's clicks and keys
// arrive: under Wine with an X display (Xvfb in CI).

#include <gtest/gtest.h>
#include <windows.h>

#include <commctrl.h>
#include <oleacc.h>
#include <shlobj.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "datetaken/DateTakenReader.h"
#include "front/CollisionChoice.h"
#include "front/HelpText.h"
#include "platform/win32/Utf16.h"
#include "support/MediaFixtures.h"
#include "support/ScriptedHost.h"
#include "win/AboutDlg.h"
#include "win/KelvaroDlg.h"
#include "win/Resource.h"
#include "win/WinTree.h"

namespace kelvaro::test {
namespace {

using Lines = std::vector<std::string>;

// The collision choices' radio buttons.
constexpr int kIdOverwrite = CollisionButtonId(kCollisionOverwrite);
constexpr int kIdAutoRename = CollisionButtonId(kCollisionAutoRename);
constexpr int kIdSkipIdentical = CollisionButtonId(kCollisionSkipIdentical);

const std::int64_t kMay1 = UtcSeconds(2023, 5, 1);

class KelvaroDlgTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_dlg.RunState().m_nPumpMillis = test::kWalkPumpsOnly;  // the poll points the tests count, however slow
        ASSERT_TRUE(m_dlg.Create());
    }
    // A seam a test set, and that a failed assertion may have left pointing into it.
    void TearDown() override {
        CKelvaroDlg::s_openFolder = nullptr;
        CKelvaroDlg::s_flash = nullptr;
    }

    HWND Item(int nId) const { return m_dlg.GetDlgItem(nId); }
    void Type(int nId, const std::string& strText) { ::SetWindowTextW(Item(nId), Widen(strText).c_str()); }
    std::string Text(int nId) const {
        wchar_t szText[2048] = {};
        ::GetWindowTextW(Item(nId), szText, 2048);
        return Narrow(szText);
    }
    void Click(int nId) {
        ::SendMessageW(m_dlg.GetSafeHwnd(), WM_COMMAND, MAKEWPARAM(nId, BN_CLICKED),
                       reinterpret_cast<LPARAM>(Item(nId)));
    }
    // A key as the application pump hands it on: through the dialog manager.
    void PressKey(int nId, WPARAM nKey) {
        ::SetFocus(Item(nId));
        MSG msg{Item(nId), WM_KEYDOWN, nKey, 0, 0, {}};
        if (!::IsDialogMessageW(m_dlg.GetSafeHwnd(), &msg)) {
            ::DispatchMessageW(&msg);
        }
    }
    Lines LogLines() const {
        Lines lines;
        const auto nCount = ::SendMessageW(Item(IDC_LOG), LB_GETCOUNT, 0, 0);
        for (LRESULT i = 0; i < nCount; ++i) {
            wchar_t szLine[2048] = {};
            ::SendMessageW(Item(IDC_LOG), LB_GETTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(szLine));
            lines.push_back(Narrow(szLine));
        }
        return lines;
    }
    bool Checked(int nId) const { return ::IsDlgButtonChecked(m_dlg.GetSafeHwnd(), nId) == BST_CHECKED; }
    // F1: the help's text, as the box shown on its own thread was given it.
    std::wstring ShowHelp() {
        std::promise<std::wstring> shown;
        CKelvaroDlg::s_showHelp = [&](HWND, const wchar_t* pszText) { shown.set_value(pszText); };
        HELPINFO info{sizeof info, HELPINFO_WINDOW, 0, nullptr, 0, {}};
        ::SendMessageW(m_dlg.GetSafeHwnd(), WM_HELP, 0, reinterpret_cast<LPARAM>(&info));
        auto text = shown.get_future();
        const bool bShown = text.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
        CKelvaroDlg::s_showHelp = nullptr;
        return bShown ? text.get() : std::wstring();
    }

    // A shell drop of the given paths, as WM_DROPFILES delivers it.
    void Drop(const std::vector<std::string>& paths, POINT point = {0, 0}) {
        std::wstring strList;
        for (const std::string& strPath : paths) {
            strList += Widen(strPath);
            strList += L'\0';
        }
        strList += L'\0';
        const std::size_t nBytes = sizeof(DROPFILES) + strList.size() * sizeof(wchar_t);
        const HGLOBAL hDrop = ::GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, nBytes);
        auto* pFiles = static_cast<DROPFILES*>(::GlobalLock(hDrop));
        pFiles->pFiles = sizeof(DROPFILES);
        pFiles->pt = point;
        pFiles->fWide = TRUE;
        std::memcpy(reinterpret_cast<char*>(pFiles) + sizeof(DROPFILES), strList.data(),
                    strList.size() * sizeof(wchar_t));
        ::GlobalUnlock(hDrop);
        ::SendMessageW(m_dlg.GetSafeHwnd(), WM_DROPFILES, reinterpret_cast<WPARAM>(hDrop), 0);
    }

    CWinTree m_tree;
    CKelvaroDlg m_dlg;
};

TEST_F(KelvaroDlgTest, StartsEmptyWithAutoRenameAndTheTemplatesLook) {
    wchar_t szCaption[64] = {};
    ::GetWindowTextW(m_dlg.GetSafeHwnd(), szCaption, 64);
    EXPECT_STREQ(szCaption, L"Sort into DATE folders");
    EXPECT_EQ(Text(IDC_INPUT), "");
    EXPECT_EQ(Text(IDC_OUTPUT), "");
    EXPECT_TRUE(Checked(kIdAutoRename));
    EXPECT_FALSE(Checked(kIdOverwrite));
    EXPECT_TRUE(LogLines().empty());
    EXPECT_EQ(Text(IDC_STATUS), "");
    // The log list keeps lines in the order they come.
    EXPECT_EQ(::GetWindowLongW(Item(IDC_LOG), GWL_STYLE) & LBS_SORT, 0);
    // The About item sits at the end of the system menu, after a separator.
    const HMENU hMenu = ::GetSystemMenu(m_dlg.GetSafeHwnd(), FALSE);
    const int nItems = ::GetMenuItemCount(hMenu);
    ASSERT_GE(nItems, 2);
    EXPECT_EQ(::GetMenuItemID(hMenu, nItems - 1), static_cast<UINT>(IDM_ABOUTBOX));
    wchar_t szItem[64] = {};
    ::GetMenuStringW(hMenu, IDM_ABOUTBOX, szItem, 64, MF_BYCOMMAND);
    EXPECT_STREQ(szItem, L"&About Kelvaro...");
}

// Ten files of 1 May 2023, copied over: the count of the eighth, then the closing lines.
TEST_F(KelvaroDlgTest, ProcessRunsFromTypedFieldsAndShowsTheLog) {
    for (int i = 0; i < 10; ++i) {
        m_tree.WriteFile("in\\IMG_000" + std::to_string(i) + ".JPG", "photo", kMay1);
    }
    Type(IDC_INPUT, m_tree.Path("in"));
    Type(IDC_OUTPUT, m_tree.Path("out"));
    ::CheckRadioButton(m_dlg.GetSafeHwnd(), kIdOverwrite, kIdAutoRename, kIdOverwrite);
    Click(IDOK);
    EXPECT_EQ(LogLines(), (Lines{"2023-05-01 (8)", "Done!", "Files copied: 10"}));
    EXPECT_EQ(::SendMessageW(Item(IDC_LOG), LB_GETCURSEL, 0, 0), 2);
    EXPECT_EQ(Text(IDC_STATUS).rfind("IMG_000", 0), 0u);
    EXPECT_EQ(m_tree.List("out\\2023-05-01").size(), 10u);
    EXPECT_FALSE(m_dlg.Ended());
    EXPECT_TRUE(::IsWindowEnabled(Item(IDOK)));

    // Enter in a field runs again (the dialog manager's default button); Escape closes.
    Type(IDC_OUTPUT, m_tree.Path("again"));
    PressKey(IDC_INPUT, VK_RETURN);
    EXPECT_EQ(LogLines().back(), "Files copied: 10");
    EXPECT_TRUE(m_tree.Exists("again\\2023-05-01\\IMG_0009.JPG"));
    PressKey(IDC_INPUT, VK_ESCAPE);
    EXPECT_TRUE(m_dlg.Ended());
    EXPECT_EQ(m_dlg.Result(), IDCANCEL);
}

TEST_F(KelvaroDlgTest, AMissingInputSaysSoAndKeepsTheFields) {
    Type(IDC_INPUT, m_tree.Path("missing"));
    Click(IDOK);
    EXPECT_EQ(LogLines(), (Lines{"Folder does not exist"}));
    EXPECT_EQ(Text(IDC_INPUT), m_tree.Path("missing"));
}

// Close during a run: the run stops at its next poll point, and then the dialog closes.
TEST_F(KelvaroDlgTest, CloseDuringARunStopsItThenCloses) {
    for (int i = 0; i < 10; ++i) {
        m_tree.WriteFile("in\\f" + std::to_string(i) + ".jpg", "x", kMay1);
    }
    Type(IDC_INPUT, m_tree.Path("in"));
    Type(IDC_OUTPUT, m_tree.Path("out"));
    // Waiting in the queue: the run's first pump, after the fourth file, dispatches it.
    ::PostMessageW(m_dlg.GetSafeHwnd(), WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED),
                   reinterpret_cast<LPARAM>(Item(IDCANCEL)));
    Click(IDOK);
    EXPECT_EQ(LogLines(), (Lines{"2023-05-01 (4)", "Stopped!", "Done!", "Files copied: 4"}));
    EXPECT_TRUE(m_dlg.Ended());
    EXPECT_EQ(m_tree.List("out\\2023-05-01").size(), 4u);
}

// While a run goes on, Process and both Folder buttons are off and a drop changes nothing.
TEST_F(KelvaroDlgTest, RunControlsAreOffDuringARun) {
    for (int i = 0; i < 4; ++i) {
        m_tree.WriteFile("in\\f" + std::to_string(i) + ".jpg", "x", kMay1);
    }
    Type(IDC_INPUT, m_tree.Path("in"));
    Type(IDC_OUTPUT, m_tree.Path("out"));
    bool bSeen = false;
    CKelvaroDlg::s_chooseFolder = [&](HWND, const std::wstring&) {
        bSeen = true;
        return std::wstring(L"C:\\");
    };
    // Read at the first pump, from inside the run.
    const UINT nProbe = WM_APP + 1;
    std::vector<bool> enabled;
    ::SetWindowSubclass(
        m_dlg.GetSafeHwnd(),
        [](HWND hWnd, UINT nMessage, WPARAM wParam, LPARAM lParam, UINT_PTR, DWORD_PTR pData) -> LRESULT {
            if (nMessage == WM_APP + 1) {
                auto& seen = *reinterpret_cast<std::vector<bool>*>(pData);
                for (const int nId : {IDOK, IDC_BROWSE_INPUT, IDC_BROWSE_OUTPUT, IDC_STOP, IDCANCEL}) {
                    seen.push_back(::IsWindowEnabled(::GetDlgItem(hWnd, nId)) != FALSE);
                }
                return 0;
            }
            return ::DefSubclassProc(hWnd, nMessage, wParam, lParam);
        },
        1, reinterpret_cast<DWORD_PTR>(&enabled));
    ::PostMessageW(m_dlg.GetSafeHwnd(), nProbe, 0, 0);
    ::PostMessageW(m_dlg.GetSafeHwnd(), WM_COMMAND, MAKEWPARAM(IDC_BROWSE_INPUT, BN_CLICKED),
                   reinterpret_cast<LPARAM>(Item(IDC_BROWSE_INPUT)));
    Click(IDOK);
    EXPECT_EQ(enabled, (std::vector<bool>{false, false, false, true, true}));
    EXPECT_FALSE(bSeen);
    EXPECT_EQ(Text(IDC_INPUT), m_tree.Path("in"));
    EXPECT_TRUE(::IsWindowEnabled(Item(IDOK)));
}

// A Folder choice or a drop changes only the fields it sets.
TEST_F(KelvaroDlgTest, ChoicesAndDropsChangeOnlyTheFieldsTheySet) {
    m_tree.MakeFolders("chosen");
    m_tree.MakeFolders("dropped");
    m_tree.WriteFile("dropped\\photo.jpg", "x", kMay1);
    CKelvaroDlg::s_chooseFolder = [&](HWND, const std::wstring&) { return Widen(m_tree.Path("chosen")); };

    ::CheckRadioButton(m_dlg.GetSafeHwnd(), kIdOverwrite, kIdAutoRename, kIdOverwrite);
    Type(IDC_INPUT, "typed");
    Click(IDC_BROWSE_OUTPUT);
    EXPECT_EQ(Text(IDC_INPUT), "typed");
    EXPECT_EQ(Text(IDC_OUTPUT), m_tree.Path("chosen"));
    EXPECT_TRUE(Checked(kIdOverwrite));

    Click(IDC_BROWSE_INPUT);
    EXPECT_EQ(Text(IDC_INPUT), m_tree.Path("chosen"));
    EXPECT_EQ(Text(IDC_OUTPUT), m_tree.Path("chosen"));

    // A folder: both fields, only the first of three items.
    Drop({m_tree.Path("dropped"), m_tree.Path("chosen"), m_tree.Path("dropped\\photo.jpg")});
    EXPECT_EQ(Text(IDC_INPUT), m_tree.Path("dropped"));
    EXPECT_EQ(Text(IDC_OUTPUT), m_tree.Path("dropped"));
    // A file: the whole path of its folder, into the input field.
    Drop({m_tree.Path("dropped\\photo.jpg")});
    EXPECT_EQ(Text(IDC_INPUT), m_tree.Path("dropped"));
    EXPECT_EQ(Text(IDC_OUTPUT), m_tree.Path("dropped"));
    EXPECT_TRUE(Checked(kIdOverwrite));
    // A path past 260 characters is taken whole.
    const std::string strLong = "long\\" + std::string(200, 'l') + "\\" + std::string(200, 'm');
    m_tree.MakeFolders(strLong);
    Drop({m_tree.Path(strLong)});
    EXPECT_EQ(Text(IDC_INPUT), m_tree.Path(strLong));
}

// On the output field a drop sets that field only; anywhere else, as above.
TEST_F(KelvaroDlgTest, ADropOnTheOutputFieldSetsOnlyIt) {
    m_tree.WriteFile("out\\a.jpg", "x", kMay1);
    Type(IDC_INPUT, "typed");
    RECT rect;
    ::GetWindowRect(Item(IDC_OUTPUT), &rect);
    ::MapWindowPoints(nullptr, m_dlg.GetSafeHwnd(), reinterpret_cast<POINT*>(&rect), 2);
    const POINT onOutput{(rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2};
    Drop({m_tree.Path("out")}, onOutput);
    EXPECT_EQ(Text(IDC_INPUT), "typed");
    EXPECT_EQ(Text(IDC_OUTPUT), m_tree.Path("out"));
    Type(IDC_OUTPUT, "");
    Drop({m_tree.Path("out\\a.jpg")}, onOutput);
    EXPECT_EQ(Text(IDC_INPUT), "typed");
    EXPECT_EQ(Text(IDC_OUTPUT), m_tree.Path("out"));
}

// A run disables everything it reads as it starts; Stop and Close stay on.
TEST_F(KelvaroDlgTest, ARunDisablesWhatItReads) {
    for (int i = 0; i < 6; ++i) {
        m_tree.WriteFile("in\\f" + std::to_string(i) + ".jpg", "x", kMay1);
    }
    Type(IDC_INPUT, m_tree.Path("in"));
    Type(IDC_OUTPUT, m_tree.Path("out"));
    static const int kIds[] = {IDC_INPUT,      IDC_OUTPUT, kIdOverwrite,   kIdAutoRename, kIdSkipIdentical,
                               IDC_DATE_TAKEN, IDC_LAYOUT, IDC_MEDIA_ONLY, IDC_STOP,      IDCANCEL};
    std::vector<bool> enabled;
    ::SetWindowSubclass(
        m_dlg.GetSafeHwnd(),
        [](HWND hWnd, UINT nMessage, WPARAM wParam, LPARAM lParam, UINT_PTR, DWORD_PTR pData) -> LRESULT {
            if (nMessage == WM_APP + 2) {
                for (const int nId : kIds) {
                    reinterpret_cast<std::vector<bool>*>(pData)->push_back(::IsWindowEnabled(::GetDlgItem(hWnd, nId)) !=
                                                                           FALSE);
                }
                return 0;
            }
            return ::DefSubclassProc(hWnd, nMessage, wParam, lParam);
        },
        2, reinterpret_cast<DWORD_PTR>(&enabled));
    ::PostMessageW(m_dlg.GetSafeHwnd(), WM_APP + 2, 0, 0);
    Click(IDOK);
    EXPECT_EQ(enabled, (std::vector<bool>{false, false, false, false, false, false, false, false, true, true}));
    for (const int nId : kIds) {
        EXPECT_TRUE(::IsWindowEnabled(Item(nId))) << nId;
    }
}

// Empty fields: the log as always, the status line says what to do.
TEST_F(KelvaroDlgTest, AnEmptyFieldSaysWhatToDo) {
    m_tree.WriteFile("in\\a.jpg", "x", kMay1);
    Click(IDOK);
    EXPECT_EQ(LogLines(), (Lines{"Folder does not exist"}));
    EXPECT_EQ(Text(IDC_STATUS), "Name an input folder (type it, choose it with Folder, or drop it here)");
    Type(IDC_INPUT, m_tree.Path("in"));
    Click(IDOK);
    ASSERT_EQ(LogLines().size(), 1u);
    EXPECT_EQ(LogLines()[0].rfind("Cannot use the output folder ''", 0), 0u) << LogLines()[0];
    EXPECT_EQ(Text(IDC_STATUS), "Name an output folder");
}

// Sets the user's profile folder for a test, and puts the one before back after it.
class CProfileFolder {
public:
    explicit CProfileFolder(const std::string& strPath) {
        wchar_t szBefore[1024] = {};
        const DWORD nLength = ::GetEnvironmentVariableW(L"USERPROFILE", szBefore, 1024);
        m_bHad = nLength > 0 && nLength < 1024;
        m_strBefore = szBefore;
        ::SetEnvironmentVariableW(L"USERPROFILE", Widen(strPath).c_str());
    }
    ~CProfileFolder() { ::SetEnvironmentVariableW(L"USERPROFILE", m_bHad ? m_strBefore.c_str() : nullptr); }
    CProfileFolder(const CProfileFolder&) = delete;
    CProfileFolder& operator=(const CProfileFolder&) = delete;

private:
    bool m_bHad = false;
    std::wstring m_strBefore;
};

// "~" at the start of a field is the user's profile folder, with either separator after it.
TEST_F(KelvaroDlgTest, ATildeIsTheProfileFolder) {
    m_tree.WriteFile("me\\in\\a.jpg", "x", kMay1);
    const CProfileFolder profile(m_tree.Path("me"));
    Type(IDC_INPUT, "~\\in");
    Type(IDC_OUTPUT, "~/out");
    Click(IDOK);
    EXPECT_EQ(LogLines().back(), "Files copied: 1");
    EXPECT_TRUE(m_tree.Exists("me\\out\\2023-05-01\\a.jpg"));
    EXPECT_EQ(Text(IDC_INPUT), "~\\in");  // the field keeps what was typed
}

// A path pasted in quotes (Explorer's "Copy as path") names the folder inside them, for a run
// and for where a chooser opens; a chooser opens at the field's folder.
TEST_F(KelvaroDlgTest, QuotedPathsAndWhereTheChooserOpens) {
    m_tree.WriteFile("my photos\\a.jpg", "x", kMay1);
    std::wstring strStart = L"unset";
    CKelvaroDlg::s_chooseFolder = [&](HWND, const std::wstring& strAsked) {
        strStart = strAsked;
        return std::wstring();
    };
    Type(IDC_OUTPUT, "\"" + m_tree.Path("out") + "\"");
    const CProfileFolder profile(m_tree.Path(""));
    Click(IDC_BROWSE_OUTPUT);
    EXPECT_EQ(Narrow(strStart), m_tree.Path(""));  // not a folder yet: the profile folder
    Type(IDC_INPUT, "\"" + m_tree.Path("my photos") + "\"");
    Click(IDC_BROWSE_INPUT);
    EXPECT_EQ(Narrow(strStart), m_tree.Path("my photos"));
    Click(IDOK);
    EXPECT_EQ(LogLines().back(), "Files copied: 1");
    EXPECT_TRUE(m_tree.Exists("out\\2023-05-01\\a.jpg"));
    Click(IDC_BROWSE_OUTPUT);
    EXPECT_EQ(Narrow(strStart), m_tree.Path("out"));
}

// Keys in the log act from the selected line, as in any list: the dialog answers only Ctrl+C.
TEST_F(KelvaroDlgTest, KeysInTheLogActFromTheSelectedLine) {
    for (int i = 0; i < 6; ++i) {
        m_dlg.Log().Append("line " + std::to_string(i));
    }
    const auto Selected = [&] { return ::SendMessageW(Item(IDC_LOG), LB_GETCURSEL, 0, 0); };
    ::SendMessageW(Item(IDC_LOG), LB_SETCURSEL, 2, 0);
    PressKey(IDC_LOG, VK_DOWN);
    EXPECT_EQ(Selected(), 3);
    PressKey(IDC_LOG, VK_END);
    EXPECT_EQ(Selected(), 5);
    PressKey(IDC_LOG, VK_UP);
    EXPECT_EQ(Selected(), 4);
}

// A long line can be scrolled to and copied whole, and the list widens with the window.
TEST_F(KelvaroDlgTest, TheLogListScrollsSidewaysCopiesAndGrows) {
    const std::string strLine = "Cannot copy '" + std::string(150, 'x') + "\\IMG_0003.JPG': No such file or directory";
    m_dlg.Log().Append(strLine);
    m_dlg.Log().ShowLast();
    RECT rectList;
    ::GetClientRect(Item(IDC_LOG), &rectList);
    const auto nExtent = ::SendMessageW(Item(IDC_LOG), LB_GETHORIZONTALEXTENT, 0, 0);
    EXPECT_GT(nExtent, rectList.right);
    EXPECT_NE(::GetWindowLongW(Item(IDC_LOG), GWL_STYLE) & WS_HSCROLL, 0);

    ::SetFocus(Item(IDC_LOG));
    ::SendMessageW(Item(IDC_LOG), LB_SETCURSEL, 0, 0);
    BYTE keys[256] = {};
    ::GetKeyboardState(keys);
    keys[VK_CONTROL] = 0x80;
    ::SetKeyboardState(keys);
    ::SendMessageW(Item(IDC_LOG), WM_KEYDOWN, 'C', 0);
    keys[VK_CONTROL] = 0;
    ::SetKeyboardState(keys);
    ASSERT_TRUE(::OpenClipboard(m_dlg.GetSafeHwnd()));
    const HANDLE hText = ::GetClipboardData(CF_UNICODETEXT);
    const std::string strCopied = hText != nullptr ? Narrow(static_cast<const wchar_t*>(::GlobalLock(hText))) : "";
    if (hText != nullptr) {
        ::GlobalUnlock(hText);
    }
    ::CloseClipboard();
    EXPECT_EQ(strCopied, strLine);

    RECT rectBefore, rectOkBefore, rectWindow;
    ::GetWindowRect(Item(IDC_LOG), &rectBefore);
    ::GetWindowRect(Item(IDCANCEL), &rectOkBefore);
    ::GetWindowRect(m_dlg.GetSafeHwnd(), &rectWindow);
    ::SetWindowPos(m_dlg.GetSafeHwnd(), nullptr, 0, 0, rectWindow.right - rectWindow.left + 100,
                   rectWindow.bottom - rectWindow.top + 60, SWP_NOMOVE | SWP_NOZORDER);
    RECT rectAfter, rectOkAfter;
    ::GetWindowRect(Item(IDC_LOG), &rectAfter);
    ::GetWindowRect(Item(IDCANCEL), &rectOkAfter);
    EXPECT_EQ(rectAfter.right - rectAfter.left, rectBefore.right - rectBefore.left + 100);
    EXPECT_EQ(rectAfter.bottom - rectAfter.top, rectBefore.bottom - rectBefore.top + 60);
    EXPECT_EQ(rectOkAfter.left - rectOkBefore.left, 100);
    EXPECT_EQ(rectOkAfter.top - rectOkBefore.top, 60);
}

// The labels stand just before their fields in the template, so that the system names a field
// after its label; the Folder buttons and the other controls without a label get names of their
// own where the system offers annotations. Wine answers for what it implements.
TEST_F(KelvaroDlgTest, ControlsHaveAccessibleNames) {
    for (const auto& [nId, strLabel] :
         {std::pair{IDC_INPUT, std::string("Input root folder (recursive) - Drag && Drop OK")},
          std::pair{IDC_OUTPUT, std::string("Output folder")}, std::pair{IDC_LAYOUT, std::string("Fol&ders:")}}) {
        const HWND hBefore = ::GetWindow(Item(nId), GW_HWNDPREV);
        wchar_t szClass[32] = {};
        ::GetClassNameW(hBefore, szClass, 32);
        EXPECT_EQ(std::wstring(szClass), L"Static") << nId;
        wchar_t szText[128] = {};
        ::GetWindowTextW(hBefore, szText, 128);
        EXPECT_EQ(Narrow(szText), strLabel);
    }
    const struct {
        int nId;
        const wchar_t* pszName;
    } kNames[] = {{IDC_INPUT, L"Input root folder (recursive) - Drag & Drop OK"},
                  {IDC_OUTPUT, L"Output folder"},
                  {IDC_BROWSE_INPUT, L"Choose input folder"},
                  {IDC_BROWSE_OUTPUT, L"Choose output folder"},
                  {IDC_LOG, L"Log"}};
    int nAnswered = 0;
    for (const auto& name : kNames) {
        IAccessible* pAccessible = nullptr;
        if (FAILED(::AccessibleObjectFromWindow(Item(name.nId), static_cast<DWORD>(OBJID_CLIENT), IID_IAccessible,
                                                reinterpret_cast<void**>(&pAccessible))) ||
            pAccessible == nullptr) {
            continue;
        }
        VARIANT self;
        self.vt = VT_I4;
        self.lVal = CHILDID_SELF;
        BSTR pszName = nullptr;
        if (SUCCEEDED(pAccessible->get_accName(self, &pszName)) && pszName != nullptr) {
            ++nAnswered;
            const std::wstring strName(pszName);
            ::SysFreeString(pszName);
            // Wine names a control by its own text where it does not read annotations.
            if (strName != L"Folder") {
                EXPECT_EQ(strName, name.pszName) << name.nId;
            }
        }
        pAccessible->Release();
    }
    if (nAnswered == 0) {
        GTEST_SKIP() << "no accessible names from this system";
    }
}

// Both boxes are shown on threads of their own: what they saw comes back through a promise.
TEST_F(KelvaroDlgTest, TheSystemMenuItemShowsTheAboutBoxAndF1TheHelp) {
    std::promise<std::wstring> aboutCaption;
    CAboutDlg::s_onShown = [&](HWND hAbout) {
        wchar_t szCaption[64] = {};
        ::GetWindowTextW(hAbout, szCaption, 64);
        ::PostMessageW(hAbout, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
        aboutCaption.set_value(szCaption);
    };
    ::SendMessageW(m_dlg.GetSafeHwnd(), WM_SYSCOMMAND, IDM_ABOUTBOX, 0);
    auto caption = aboutCaption.get_future();
    ASSERT_EQ(caption.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    EXPECT_EQ(caption.get(), L"About Kelvaro");
    EXPECT_FALSE(m_dlg.Ended());

    EXPECT_EQ(ShowHelp().find(L"Press Process (or Enter)") != std::wstring::npos, true);
    CAboutDlg::s_onShown = nullptr;
}

// The help of both dialogs, with where About is on Windows.
TEST_F(KelvaroDlgTest, TheHelpIsTheLinuxOneWithTheWindowMenu) {
    const std::wstring strHelp = ShowHelp();
    EXPECT_EQ(strHelp, Widen(HelpText(DateTakenAvailable(),
                                      "Open the window menu (Alt+Space, or a click on the icon "
                                      "in the title bar) to see About Kelvaro.")));
    EXPECT_NE(strHelp.find(L"\"Skip Identical\" copies nothing"), std::wstring::npos);
    EXPECT_NE(strHelp.find(L"Close ends it there too"), std::wstring::npos);
}

// F1 and the About item at the run's first poll point: the run goes on to its end while both
// boxes stay open, on threads of their own, and the dialog stays enabled.
TEST_F(KelvaroDlgTest, TheBoxesNeverHoldARun) {
    for (int i = 0; i < 40; ++i) {
        m_tree.WriteFile("in\\f" + std::to_string(i) + ".jpg", "x", kMay1);
    }
    Type(IDC_INPUT, m_tree.Path("in"));
    Type(IDC_OUTPUT, m_tree.Path("out"));
    const DWORD nRunThread = ::GetCurrentThreadId();
    std::promise<void> runOver;
    std::shared_future<void> over = runOver.get_future().share();
    std::atomic<int> nHeld{0};
    std::atomic<int> nOpen{0};
    // Each box stays open until the run is over; one shown on the run's thread would wait for
    // ever, so it notes that and closes at once.
    const auto stayOpen = [&, over] {
        if (::GetCurrentThreadId() == nRunThread) {
            ++nHeld;
            return;
        }
        ++nOpen;
        over.wait_for(std::chrono::seconds(20));
    };
    std::promise<void> aboutClosed;
    CAboutDlg::s_onShown = [&](HWND hAbout) {
        stayOpen();
        ::PostMessageW(hAbout, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
        if (::GetCurrentThreadId() != nRunThread) {
            aboutClosed.set_value();
        }
    };
    std::promise<void> helpClosed;
    CKelvaroDlg::s_showHelp = [&](HWND, const wchar_t*) {
        stayOpen();
        if (::GetCurrentThreadId() != nRunThread) {
            helpClosed.set_value();
        }
    };
    ::PostMessageW(m_dlg.GetSafeHwnd(), WM_SYSCOMMAND, IDM_ABOUTBOX, 0);
    // F1's WM_HELP carries a pointer, so it cannot be posted: another thread sends it, which
    // the run's thread takes at its next pump.
    const HWND hDlg = m_dlg.GetSafeHwnd();
    struct CSent {
        std::atomic<bool> bSent{false};
        bool Sent() const { return bSent.load(); }
    } help;
    std::thread f1([hDlg, &help] {
        HELPINFO info{sizeof info, HELPINFO_WINDOW, 0, nullptr, 0, {}};
        ::SendMessageW(hDlg, WM_HELP, 0, reinterpret_cast<LPARAM>(&info));
        help.bSent = true;
    });
    Click(IDOK);
    // Had the run ended before the help was asked for, the request waits for a pump here.
    MSG msg;
    while (!help.Sent()) {
        ::PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    f1.join();
    EXPECT_EQ(LogLines().back(), "Files copied: 40");
    EXPECT_EQ(nHeld.load(), 0);
    runOver.set_value();
    EXPECT_EQ(aboutClosed.get_future().wait_for(std::chrono::seconds(20)), std::future_status::ready);
    EXPECT_EQ(helpClosed.get_future().wait_for(std::chrono::seconds(20)), std::future_status::ready);
    EXPECT_EQ(nOpen.load(), 2);
    CAboutDlg::s_onShown = nullptr;
    CKelvaroDlg::s_showHelp = nullptr;
}

// One file that takes several steps to copy: Escape at the run's first poll point, within the
// file, goes through the dialog manager (as Tab does) and closes; the file is dropped whole.
TEST_F(KelvaroDlgTest, EscapeAndTabActWithinALargeFile) {
    m_tree.WriteFile("in\\large.mov", std::string(16 << 20, 'x'), kMay1);
    Type(IDC_INPUT, m_tree.Path("in"));
    Type(IDC_OUTPUT, m_tree.Path("out"));
    ::SetFocus(Item(IDC_INPUT));
    struct CSeen {
        HWND hFocusAtStart = nullptr;
        HWND hAfterTab = nullptr;
        HWND hNextDuringRun = nullptr;  // what Tab should reach, with the run's controls off
    } seen;
    ::SetWindowSubclass(
        m_dlg.GetSafeHwnd(),
        [](HWND hWnd, UINT nMessage, WPARAM wParam, LPARAM lParam, UINT_PTR, DWORD_PTR pData) -> LRESULT {
            auto& what = *reinterpret_cast<CSeen*>(pData);
            if (nMessage == WM_APP + 1) {
                what.hFocusAtStart = ::GetFocus();
                what.hNextDuringRun = ::GetNextDlgTabItem(hWnd, what.hFocusAtStart, FALSE);
                return 0;
            }
            if (nMessage == WM_APP + 2) {
                what.hAfterTab = ::GetFocus();
                return 0;
            }
            return ::DefSubclassProc(hWnd, nMessage, wParam, lParam);
        },
        1, reinterpret_cast<DWORD_PTR>(&seen));
    // Waiting in the queue, in this order, for the run's first pump.
    ::PostMessageW(m_dlg.GetSafeHwnd(), WM_APP + 1, 0, 0);
    ::PostMessageW(Item(IDC_STOP), WM_KEYDOWN, VK_TAB, 0);
    ::PostMessageW(m_dlg.GetSafeHwnd(), WM_APP + 2, 0, 0);
    ::PostMessageW(Item(IDC_STOP), WM_KEYDOWN, VK_ESCAPE, 0);
    Click(IDOK);
    ::RemoveWindowSubclass(m_dlg.GetSafeHwnd(), nullptr, 1);
    EXPECT_EQ(seen.hFocusAtStart, Item(IDC_STOP));
    EXPECT_EQ(seen.hAfterTab, seen.hNextDuringRun);
    EXPECT_NE(seen.hAfterTab, Item(IDC_STOP));
    EXPECT_EQ(LogLines(), (Lines{"Stopped!", "Done!", "Files copied: 0"}));
    EXPECT_TRUE(m_dlg.Ended());
    EXPECT_TRUE(m_tree.List("out\\2023-05-01").empty());
    EXPECT_EQ(Text(IDC_PROGRESS_TEXT).rfind("Stopped: 0 ", 0), 0u) << Text(IDC_PROGRESS_TEXT);
}

// The collision choice is the index of the checked button, as on Linux: each stored index
// checks its button, and the checked button reads back as its index.
TEST_F(KelvaroDlgTest, TheCollisionChoiceIsTheIndexOfItsButton) {
    const struct {
        std::int32_t nStored;
        int nChecked;  // 0: none
        std::int32_t nReadBack;
    } kCases[] = {{0, kIdOverwrite, 0}, {1, kIdAutoRename, 1}, {2, kIdSkipIdentical, 2}, {-1, 0, -1}, {3, 0, -1}};
    for (const auto& c : kCases) {
        m_dlg.RunState().m_nCollision = c.nStored;
        m_dlg.UpdateData(false);
        for (const int nId : {kIdOverwrite, kIdAutoRename, kIdSkipIdentical}) {
            EXPECT_EQ(Checked(nId), nId == c.nChecked) << "stored " << c.nStored << ", button " << nId;
        }
        m_dlg.RunState().m_nCollision = 99;
        m_dlg.UpdateData(true);
        EXPECT_EQ(m_dlg.RunState().m_nCollision, c.nReadBack) << "stored " << c.nStored;
    }
}

// The check box stands where the Linux dialog has it, shown (the build reads dates taken with
// exiv2), reaches m_bDateTaken only when a run starts, and the run goes by it: a photo by the
// day it was taken, a plain file by its last write, and the closing count of those.
TEST_F(KelvaroDlgTest, TheDateTakenBoxIsShownExchangedAndHonoured) {
    ASSERT_TRUE(DateTakenAvailable());
    ASSERT_NE(Item(IDC_DATE_TAKEN), nullptr);
    EXPECT_EQ(Text(IDC_DATE_TAKEN), "Use the date &taken (photos, videos)");
    EXPECT_TRUE(::IsWindowVisible(Item(IDC_DATE_TAKEN)));
    EXPECT_FALSE(Checked(IDC_DATE_TAKEN));
    EXPECT_FALSE(m_dlg.RunState().m_bDateTaken);

    m_tree.WriteFile("in\\IMG_0001.JPG", PhotoBytes(EPhoto::Jpeg, {"2019:07:04 23:30:00", "", "", ""}), kMay1);
    m_tree.WriteFile("in\\notes.txt", "notes", kMay1);
    Type(IDC_INPUT, m_tree.Path("in"));
    Type(IDC_OUTPUT, m_tree.Path("out"));
    ::CheckDlgButton(m_dlg.GetSafeHwnd(), IDC_DATE_TAKEN, BST_CHECKED);
    EXPECT_FALSE(m_dlg.RunState().m_bDateTaken);  // not before a run starts
    Click(IDOK);
    EXPECT_TRUE(m_dlg.RunState().m_bDateTaken);
    EXPECT_EQ(LogLines(), (Lines{"Done!", "Files copied: 2", "Files dated by last write (no date taken): 1"}));
    EXPECT_TRUE(m_tree.Exists("out\\2019-07-04\\IMG_0001.JPG"));
    EXPECT_TRUE(m_tree.Exists("out\\2023-05-01\\notes.txt"));

    // The member goes back to the control.
    m_dlg.RunState().m_bDateTaken = false;
    m_dlg.UpdateData(false);
    EXPECT_FALSE(Checked(IDC_DATE_TAKEN));
    Type(IDC_OUTPUT, m_tree.Path("by-write"));
    Click(IDOK);
    EXPECT_FALSE(m_dlg.RunState().m_bDateTaken);
    EXPECT_TRUE(m_tree.Exists("by-write\\2023-05-01\\IMG_0001.JPG"));
    EXPECT_EQ(LogLines().back(), "Files copied: 2");
}

// The layouts' drop-down lists the layouts as Windows writes them, the default selected; picked
// from the keyboard with photos and videos only (Alt+D, Down, Alt+P), they decide the run: the
// layout's folders, and a note left out.
TEST_F(KelvaroDlgTest, TheLayoutAndPhotosOnlyChosenDecideTheRun) {
    const HWND hLayouts = Item(IDC_LAYOUT);
    std::vector<std::string> rows;
    for (LRESULT i = 0; i < ::SendMessageW(hLayouts, CB_GETCOUNT, 0, 0); ++i) {
        wchar_t szRow[64] = {};
        ::SendMessageW(hLayouts, CB_GETLBTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(szRow));
        rows.push_back(Narrow(szRow));
    }
    EXPECT_EQ(rows, (std::vector<std::string>{"YYYY-MM-DD", "YYYY\\MM\\DD", "YYYY\\YYYY-MM-DD", "YYYY\\MM"}));
    EXPECT_EQ(::SendMessageW(hLayouts, CB_GETCURSEL, 0, 0), 0);
    EXPECT_FALSE(Checked(IDC_MEDIA_ONLY));
    EXPECT_EQ(Text(IDC_MEDIA_ONLY), "&Photos and videos only");

    m_tree.WriteFile("in\\IMG_0001.JPG", "photo", kMay1);
    m_tree.WriteFile("in\\notes.txt", "notes", kMay1);
    Type(IDC_INPUT, m_tree.Path("in"));
    Type(IDC_OUTPUT, m_tree.Path("out"));
    // Alt and a letter as the dialog manager takes it: a label's moves the focus to its field.
    const auto pressAlt = [&](wchar_t cKey) {
        MSG msg{::GetFocus(), WM_SYSCHAR, cKey, 1 << 29, 0, {}};
        if (!::IsDialogMessageW(m_dlg.GetSafeHwnd(), &msg)) {
            ::DispatchMessageW(&msg);
        }
    };
    ::SetFocus(Item(IDC_INPUT));
    pressAlt(L'd');
    EXPECT_EQ(::GetFocus(), hLayouts);
    PressKey(IDC_LAYOUT, VK_DOWN);
    EXPECT_EQ(::SendMessageW(hLayouts, CB_GETCURSEL, 0, 0), kLayoutYearMonthDay);
    pressAlt(L'p');
    EXPECT_TRUE(Checked(IDC_MEDIA_ONLY));
    EXPECT_EQ(m_dlg.RunState().m_nLayout, kLayoutDay);  // not before a run starts
    Click(IDOK);

    EXPECT_EQ(m_dlg.RunState().m_nLayout, kLayoutYearMonthDay);
    EXPECT_TRUE(m_dlg.RunState().m_bMediaOnly);
    EXPECT_EQ(m_tree.List("out\\2023\\05\\01"), (std::vector<std::string>{"IMG_0001.JPG"}));
    EXPECT_EQ(m_tree.List("out"), (std::vector<std::string>{"2023"}));
    EXPECT_EQ(LogLines(), (Lines{"Done!", "Files copied: 1", "Left out (not photos or videos): 1"}));

    // The run state goes back to the controls.
    m_dlg.RunState().m_nLayout = kLayoutYearMonth;
    m_dlg.RunState().m_bMediaOnly = false;
    m_dlg.UpdateData(false);
    EXPECT_EQ(::SendMessageW(hLayouts, CB_GETCURSEL, 0, 0), kLayoutYearMonth);
    EXPECT_FALSE(Checked(IDC_MEDIA_ONLY));
}

TEST_F(KelvaroDlgTest, AMissingInputIsNamedInTheStatusLine) {
    Type(IDC_INPUT, m_tree.Path("missing"));
    Click(IDOK);
    EXPECT_EQ(Text(IDC_STATUS), "Folder does not exist: '" + m_tree.Path("missing") + "'");
}

// An Enter during a run, even on the focused Stop button, neither stops the run nor starts
// another: it was meant for the run that has just started.
TEST_F(KelvaroDlgTest, EnterDuringARunDoesNothing) {
    for (int i = 0; i < 3; ++i) {
        m_tree.WriteFile("in\\f" + std::to_string(i) + ".jpg", "x", kMay1);
        m_tree.WriteFile("in\\sub\\g" + std::to_string(i) + ".jpg", "x", kMay1);
    }
    Type(IDC_INPUT, m_tree.Path("in"));
    Type(IDC_OUTPUT, m_tree.Path("out"));
    // Tabbed to, as the dialog manager moves the focus: Stop is then the button Enter presses.
    ::SendMessageW(m_dlg.GetSafeHwnd(), WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(Item(IDC_STOP)), TRUE);
    // Waiting in the queue: the run's first pump, through the dialog manager after the first
    // folder's three files, takes it.
    ::PostMessageW(Item(IDC_STOP), WM_KEYDOWN, VK_RETURN, 0);
    ::PostMessageW(Item(IDC_STOP), WM_KEYUP, VK_RETURN, 0);
    Click(IDOK);
    EXPECT_EQ(LogLines().back(), "Files copied: 6");
    EXPECT_EQ(m_tree.List("out\\2023-05-01").size(), 6u);
    EXPECT_FALSE(m_dlg.Ended());
}

// The bar and its text, and the percent in the title while the run goes on.
TEST_F(KelvaroDlgTest, TheProgressBarAndTitleFollowTheRun) {
    for (int i = 0; i < 10; ++i) {
        m_tree.WriteFile("in\\f" + std::to_string(i) + ".jpg", std::string(100, 'x'), kMay1);
    }
    Type(IDC_INPUT, m_tree.Path("in"));
    Type(IDC_OUTPUT, m_tree.Path("out"));
    Click(IDOK);
    EXPECT_EQ(Text(IDC_PROGRESS_TEXT), "10 of 10 files");
    EXPECT_EQ(::SendMessageW(Item(IDC_PROGRESS), PBM_GETPOS, 0, 0), 100);
    wchar_t szCaption[64] = {};
    ::GetWindowTextW(m_dlg.GetSafeHwnd(), szCaption, 64);
    EXPECT_STREQ(szCaption, L"Sort into DATE folders");

    // Stopped at the first pump: the bar says so.
    ::PostMessageW(m_dlg.GetSafeHwnd(), WM_COMMAND, MAKEWPARAM(IDC_STOP, BN_CLICKED),
                   reinterpret_cast<LPARAM>(Item(IDC_STOP)));
    Type(IDC_OUTPUT, m_tree.Path("again"));
    Click(IDOK);
    EXPECT_EQ(LogLines().back(), "Files copied: 4");
    EXPECT_EQ(Text(IDC_PROGRESS_TEXT).rfind("Stopped: 4 ", 0), 0u) << Text(IDC_PROGRESS_TEXT);
}

// Preview: the plan in the log and nothing written; the run after it does what it said.
TEST_F(KelvaroDlgTest, PreviewShowsThePlanAndWritesNothing) {
    m_tree.WriteFile("in\\a\\IMG_1.JPG", "one", kMay1);
    m_tree.WriteFile("in\\b\\IMG_1.JPG", "two", kMay1);
    Type(IDC_INPUT, m_tree.Path("in"));
    Type(IDC_OUTPUT, m_tree.Path("out"));
    EXPECT_EQ(Text(IDC_PREVIEW), "Pre&view");
    Click(IDC_PREVIEW);
    const Lines plan = LogLines();
    ASSERT_EQ(plan.size(), 3u);
    EXPECT_EQ(plan[0], "Preview: 2 files, 6 bytes in 1 date folders, 2023-05-01 to 2023-05-01");
    EXPECT_EQ(plan[1], "Would copy: 1 new, 1 under a numbered name, 0 over an existing file");
    EXPECT_EQ(plan[2].rfind("Output folder: ", 0), 0u) << plan[2];
    EXPECT_EQ(::GetFileAttributesW(Widen(m_tree.Path("out")).c_str()), INVALID_FILE_ATTRIBUTES);
    EXPECT_TRUE(::IsWindowEnabled(Item(IDC_PREVIEW)));
    Click(IDOK);
    EXPECT_EQ(LogLines(), (Lines{"Done!", "Files copied: 2"}));
}

// "Open Output Folder" (the log's context menu) hands the output folder to the shell; before
// the folder exists the status line says so instead.
TEST_F(KelvaroDlgTest, OpenOutputFolderHandsTheFolderToTheShell) {
    std::vector<std::wstring> opened;
    CKelvaroDlg::s_openFolder = [&](HWND, const std::wstring& strFolder) {
        opened.push_back(strFolder);
        return true;
    };
    const std::string strOut = m_tree.Path("out \xc3\xa9t\xc3\xa9");
    Type(IDC_OUTPUT, "\"" + strOut + "\"");
    const auto open = [&] { ::SendMessageW(m_dlg.GetSafeHwnd(), WM_COMMAND, MAKEWPARAM(IDM_OPEN_OUTPUT, 0), 0); };
    open();
    EXPECT_TRUE(opened.empty());
    EXPECT_EQ(Text(IDC_STATUS), "The output folder does not exist yet");
    ASSERT_TRUE(::CreateDirectoryW(Widen(strOut).c_str(), nullptr));
    open();
    EXPECT_EQ(opened, (std::vector<std::wstring>{Widen(strOut)}));
    CKelvaroDlg::s_openFolder = nullptr;
}

// A run that ends while another window is in front flashes the taskbar button; one watched to
// its end does not.
TEST_F(KelvaroDlgTest, ARunEndingBehindOtherWindowsFlashesItsButton) {
    int nFlashed = 0;
    CKelvaroDlg::s_flash = [&](HWND hWnd) {
        EXPECT_EQ(hWnd, m_dlg.GetSafeHwnd());
        ++nFlashed;
    };
    m_tree.WriteFile("in\\a.jpg", "a", kMay1);
    Type(IDC_INPUT, m_tree.Path("in"));
    Type(IDC_OUTPUT, m_tree.Path("out"));
    ::ShowWindow(m_dlg.GetSafeHwnd(), SW_SHOW);
    ::SetForegroundWindow(m_dlg.GetSafeHwnd());
    if (::GetForegroundWindow() != m_dlg.GetSafeHwnd()) {
        CKelvaroDlg::s_flash = nullptr;
        GTEST_SKIP() << "the dialog cannot be brought to the front here";
    }
    Click(IDOK);
    // Another program's window (a test beside this one on the same desktop) may take the front
    // during the run: then the flash is right, and this half says nothing.
    if (::GetForegroundWindow() != m_dlg.GetSafeHwnd()) {
        CKelvaroDlg::s_flash = nullptr;
        GTEST_SKIP() << "another program came to the front during the run";
    }
    EXPECT_EQ(nFlashed, 0);

    // Another window comes to the front during the run (the run's Stop takes the focus as it
    // starts, which brings the dialog up): a timer the run's pumps dispatch brings it there.
    static HWND s_hOther;
    s_hOther = ::CreateWindowExW(0, L"STATIC", L"other", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 200, 100, nullptr,
                                 nullptr, nullptr, nullptr);
    for (int i = 0; i < 200; ++i) {
        m_tree.WriteFile("in\\f" + std::to_string(i) + ".jpg", "f", kMay1);
    }
    const auto timer = [](HWND, UINT, UINT_PTR nTimer, DWORD) {
        ::KillTimer(nullptr, nTimer);
        ::SetForegroundWindow(s_hOther);
    };
    ::SetTimer(nullptr, 0, USER_TIMER_MINIMUM, timer);
    Type(IDC_OUTPUT, m_tree.Path("again"));
    Click(IDOK);
    const bool bOtherInFront = ::GetForegroundWindow() == s_hOther;
    ::DestroyWindow(s_hOther);
    CKelvaroDlg::s_flash = nullptr;
    if (!bOtherInFront) {
        GTEST_SKIP() << "another window cannot be brought to the front here";
    }
    EXPECT_EQ(nFlashed, 1);
}

TEST(ErrorBox, AnExceptionWithoutADescriptionGivesTheGenericText) {
    EXPECT_EQ(CDialogBase::ErrorText(std::make_exception_ptr(std::runtime_error("disk on fire"))), L"disk on fire");
    EXPECT_EQ(CDialogBase::ErrorText(std::make_exception_ptr(std::exception())), L"Internal application error.");
    EXPECT_EQ(CDialogBase::ErrorText(std::make_exception_ptr(42)), L"Internal application error.");
}

// The version block the file's properties show.
TEST(Resources, TheVersionBlockNamesKelvaro1001) {
    wchar_t szModule[MAX_PATH] = {};
    ::GetModuleFileNameW(nullptr, szModule, MAX_PATH);
    DWORD nHandle = 0;
    const DWORD nSize = ::GetFileVersionInfoSizeW(szModule, &nHandle);
    ASSERT_GT(nSize, 0u);
    std::vector<unsigned char> data(nSize);
    ASSERT_TRUE(::GetFileVersionInfoW(szModule, 0, nSize, data.data()));
    VS_FIXEDFILEINFO* pFixed = nullptr;
    UINT nLength = 0;
    ASSERT_TRUE(::VerQueryValueW(data.data(), L"\\", reinterpret_cast<void**>(&pFixed), &nLength));
    EXPECT_EQ(pFixed->dwFileVersionMS, 0x00010000u);
    EXPECT_EQ(pFixed->dwFileVersionLS, 0x00000001u);
    for (const auto& [pszKey, pszValue] :
         {std::pair{L"FileDescription", L"Kelvaro"}, std::pair{L"OriginalFilename", L"Kelvaro.exe"},
          std::pair{L"FileVersion", L"1.0.0.1"}}) {
        wchar_t* pszFound = nullptr;
        const std::wstring strQuery = std::wstring(L"\\StringFileInfo\\040904B0\\") + pszKey;
        ASSERT_TRUE(::VerQueryValueW(data.data(), strQuery.c_str(), reinterpret_cast<void**>(&pszFound), &nLength));
        EXPECT_STREQ(pszFound, pszValue);
    }
    EXPECT_NE(::LoadImageW(::GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDR_MAINFRAME), IMAGE_ICON, 256, 256, 0),
              nullptr);
}

}  // namespace
}  // namespace kelvaro::test
