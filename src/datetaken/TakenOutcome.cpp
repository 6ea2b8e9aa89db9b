/*
 * Maps each outcome to a fixed phrase for a log line through one switch.
 */
#include "datetaken/TakenOutcome.h"

namespace kelvaro {

const char* WhyNotText(ETakenOutcome outcome) {
    switch (outcome) {
        case ETakenOutcome::Damaged:
        case ETakenOutcome::DateOfDamaged:
            return "its metadata is damaged or cut short";
        case ETakenOutcome::NotMedia:
            return "its contents are not a photo or video format that is read";
        case ETakenOutcome::TooLarge:
            return "its metadata is spread over more of the file than a reader may take";
        case ETakenOutcome::OutOfMemory:
            return "reading its metadata needed more memory than a reader may use";
        // These outcomes share the nullptr return with values outside the enum. With no default
        // case, a compiler can warn when a new enumerator is not handled here.
        case ETakenOutcome::Date:
        case ETakenOutcome::NoDate:
        case ETakenOutcome::NotRead:
            break;
    }
    return nullptr;
}

}  // namespace kelvaro
