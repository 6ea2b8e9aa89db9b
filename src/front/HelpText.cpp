/*
 * Builds the help as one string in reading order: fixed text around two lists that are generated
 * from the collision and layout tables, so that a new table entry appears here by itself. Blank
 * lines part the paragraphs, and single line breaks part the steps.
 */
#include "front/HelpText.h"

#include <iterator>

#include "front/CollisionChoice.h"
#include "front/FolderLayout.h"

namespace kelvaro {

std::string HelpText(bool bDateTaken, std::string_view strWhereAboutIs) {
    std::string strText =
        "Kelvaro copies every file below the input root folder into folders named after the date of "
        "the file's last change (YYYY-MM-DD), inside the output folder.\n\n"
        "1. Type the input root folder, choose it with its Folder button, or drop a folder here from "
        "your file manager. The output folder becomes the same folder.\n"
        "2. Type or choose the output folder.\n"
        "3. Choose what happens when a name is already taken: ";
    // Empty before the first choice and a comma from then on, so the list neither starts nor ends
    // with one.
    const char* pszSeparator = "";
    for (const CCollisionChoice& choice : kCollisionChoices) {
        // Piece by piece: a chain of + here sets off a false -Wrestrict in g++ 12 at -O3.
        strText.append(pszSeparator).append("\"").append(choice.ShownLabel()).append("\" ").append(choice.pszHelp);
        pszSeparator = ", ";
    }
    strText += ".\n";
    if (bDateTaken) {
        strText +=
            "With \"Use the date taken\", photos and videos go into the folder of the day they were taken, as "
            "their metadata says; other files by their last change.\n";
    }
    strText += "\"Folders\" picks the folders a date goes to: ";
    // The same variable serves the second list and must start empty again, or the layouts would
    // open with a comma.
    pszSeparator = "";
    for (const CFolderLayout& layout : kFolderLayouts) {
        strText.append(pszSeparator).append(ShownName(layout));
        // The separator set here goes before the next name, so " or " is picked at the last entry
        // but one: with four layouts that is index 2, between the third and fourth names. The
        // table needs at least two entries, or size - 2 wraps around.
        pszSeparator = &layout == &kFolderLayouts[std::size(kFolderLayouts) - 2] ? " or " : ", ";
    }
    // The words "the first" lean on the table's order, so moving its first row changes what the
    // help claims.
    strText +=
        " (the first is the default). With \"Photos and videos only\", only photos, videos and the files that "
        "belong to them are copied; every other file, and what cameras and computers leave beside them, is left "
        "out and counted in the log.\n";
    strText +=
        "4. Press Process (or Enter). Stop ends the run after the current group of files, or at once within a "
        "large file, which is then not copied; Close ends it "
        "there too and closes the window.\n"
        "Preview shows first what Process would do (how many files, which dates, numbered names, what is "
        "already there, whether it fits), with nothing written. After a run, \"Open Output Folder\" in the "
        "log's context menu (right-click) shows the result.\n\n"
        "The files in the input folder are only read: nothing there is moved, renamed or deleted.";
    if (!strWhereAboutIs.empty()) {
        strText += "\n\n";
        strText += strWhereAboutIs;
    }
    return strText;
}

}  // namespace kelvaro
