#pragma once

#include <string>

namespace kelvaro {

// The folder a dialog's field names, from the text typed or pasted into it: one pair of double
// quotes around the whole text goes ("Copy as path" in Explorer, a path copied from a shell
// line), so that "D:\Photos" names D:\Photos. Anything else stays as typed, spaces included.
// kelvaro-sort takes its arguments as they come: the shell has removed its quotes already.
std::string TypedPath(std::string strText);

}  // namespace kelvaro
