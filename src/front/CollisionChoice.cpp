/*
 * Finds rows of the constant choice table, returning pointers into it, and makes labels plain.
 */
#include "front/CollisionChoice.h"

namespace kelvaro {

std::string CCollisionChoice::ShownLabel() const {
    std::string strShown;
    for (const char* p = pszLabel; *p != '\0'; ++p) {
        // "Auto-&Rename" gives "Auto-Rename"; a last '&' is kept, as skipping it would step onto
        // the terminator.
        if (*p == '&' && p[1] != '\0') {
            ++p;
        }
        strShown += *p;
    }
    return strShown;
}

const CCollisionChoice* FindCollisionChoice(std::int32_t nIndex) {
    for (const CCollisionChoice& choice : kCollisionChoices) {
        if (choice.nIndex == nIndex) {
            return &choice;
        }
    }
    return nullptr;
}

const CCollisionChoice* FindCollisionFlag(std::string_view strFlag) {
    for (const CCollisionChoice& choice : kCollisionChoices) {
        // Compares the characters, dashes included: "rename" finds nothing.
        if (strFlag == choice.pszFlag) {
            return &choice;
        }
    }
    return nullptr;
}

}  // namespace kelvaro
