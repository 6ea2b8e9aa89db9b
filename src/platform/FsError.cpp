/*
 * Gives the file layer's own EFsError values a std::error_category, so they travel as ordinary
 * std::error_code values and message() can word them.
 */
#include "platform/FileSystem.h"

#include <string>

namespace kelvaro {

const std::error_category& FsCategory() {
    class CCategory : public std::error_category {
    public:
        const char* name() const noexcept override { return "kelvaro-fs"; }
        std::string message(int nValue) const override {
            switch (static_cast<EFsError>(nValue)) {
                case EFsError::LinkedFolder:
                    return "it is a link, not a folder";
                case EFsError::NotAFolder:
                    return "it is not a folder";
                case EFsError::ChangedWhileCopied:
                    return "it changed while being copied";
                case EFsError::Replaced:
                    return "it was replaced while being copied";
                case EFsError::DanglingLink:
                    return "it is a link to a missing file";
                case EFsError::Moved:
                    return "it was moved while being sorted";
                case EFsError::ReservedName:
                    return "Windows does not allow this name";
            }
            // Reached by a number that matches no case, 0 included: an error_code can carry any
            // int.
            return "unknown error";
        }
    };
    // Error codes compare equal only when their categories are the same object, so one static
    // instance, built on the first call, serves all callers.
    static const CCategory s_category;
    return s_category;
}

}  // namespace kelvaro
