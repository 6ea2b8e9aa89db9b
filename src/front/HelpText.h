#pragma once

#include <string>
#include <string_view>

namespace kelvaro {

// The short help F1 shows, the same in every dialog: what the tool does, the four steps (every
// collision choice by its label, the date-taken option when the window offers it, the layouts by
// their shown names and photos and videos only), and that
// sources are only read. strWhereAboutIs, the one thing each window says of its own, follows
// as the last paragraph: where "About Kelvaro" is found there.
std::string HelpText(bool bDateTaken, std::string_view strWhereAboutIs);

}  // namespace kelvaro
