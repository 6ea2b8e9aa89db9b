// kelvaro-sort.exe as a console sees it.

#include <gtest/gtest.h>
#include <windows.h>

#include <cstdlib>
#include <string>

namespace kelvaro::test {
namespace {

// The program switches the console to UTF-8 for its log, and must hand the console back as it
// found it: a batch file that goes on after it prints in its own code page.
TEST(KelvaroSortWin32, GivesTheConsoleItsCodePageBack) {
    const char* pszExe = std::getenv("KELVARO_SORT_EXE");
    if (pszExe == nullptr) {
        GTEST_SKIP() << "KELVARO_SORT_EXE names the program";
    }
    // A console of our own; the test's output keeps going where it went.
    const HANDLE ahStd[] = {::GetStdHandle(STD_INPUT_HANDLE), ::GetStdHandle(STD_OUTPUT_HANDLE),
                            ::GetStdHandle(STD_ERROR_HANDLE)};
    ::FreeConsole();
    if (!::AllocConsole()) {
        GTEST_SKIP() << "no console can be made here";
    }
    struct CRestore {
        const HANDLE* ahStd;
        ~CRestore() {
            ::FreeConsole();
            ::SetStdHandle(STD_INPUT_HANDLE, ahStd[0]);
            ::SetStdHandle(STD_OUTPUT_HANDLE, ahStd[1]);
            ::SetStdHandle(STD_ERROR_HANDLE, ahStd[2]);
        }
    } restore{ahStd};
    ASSERT_TRUE(::SetConsoleOutputCP(850));

    std::string strCommand;
    strCommand.append("\"").append(pszExe).append("\" --version");
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    ASSERT_TRUE(
        ::CreateProcessA(nullptr, strCommand.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process));
    EXPECT_EQ(::WaitForSingleObject(process.hProcess, 60000), WAIT_OBJECT_0);
    DWORD nExit = 1;
    ::GetExitCodeProcess(process.hProcess, &nExit);
    ::CloseHandle(process.hThread);
    ::CloseHandle(process.hProcess);
    EXPECT_EQ(nExit, 0u);
    EXPECT_EQ(::GetConsoleOutputCP(), 850u);
}

}  // namespace
}  // namespace kelvaro::test
