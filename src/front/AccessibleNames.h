#pragma once

namespace kelvaro {

// What a screen reader calls a control that has no label of its own before it in the template
// (a field's name is its label's text): the same in every dialog. A button's visible text stays
// as it is ("Folder"); its name says what it does. nullptr for a control named otherwise.
const char* AccessibleName(int nId);

// The collision choices' group, named after what they decide.
inline constexpr const char* kChoicesGroupName = "When the name of a copy is taken";

}  // namespace kelvaro
