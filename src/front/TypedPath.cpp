/*
 * Strips one enclosing pair of quotes from a path.
 */
#include "front/TypedPath.h"

namespace kelvaro {

std::string TypedPath(std::string strText) {
    // Without the size test, a lone quote would count as both ends and vanish.
    if (strText.size() >= 2 && strText.front() == '"' && strText.back() == '"') {
        return strText.substr(1, strText.size() - 2);
    }
    return strText;
}

}  // namespace kelvaro
