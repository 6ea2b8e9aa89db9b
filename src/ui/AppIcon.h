#pragma once

#include <QIcon>

namespace kelvaro {

// The application icon in every size the resources hold (16 to 256 pixels).
QIcon LoadAppIcon();

}  // namespace kelvaro
