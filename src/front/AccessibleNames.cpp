/*
 * Looks up fixed literals by control id, so the caller has nothing to free.
 */
#include "front/AccessibleNames.h"

#include "front/ControlIds.h"

namespace kelvaro {

const char* AccessibleName(int nId) {
    switch (nId) {
        case IDC_BROWSE_INPUT:
            return "Choose input folder";
        case IDC_BROWSE_OUTPUT:
            return "Choose output folder";
        case IDC_LOG:
            return "Log";
        case IDC_STATUS:
            return "Status";
        case IDC_PROGRESS:
            return "Progress";
        default:
            // IDC_STOP, for one, lands here: test for nullptr before using the text.
            return nullptr;
    }
}

}  // namespace kelvaro
