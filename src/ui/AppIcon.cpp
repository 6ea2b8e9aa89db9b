#include "ui/AppIcon.h"

// Resources compiled into a static library are only linked when something names them.
static void InitKelvaroResources() {
    Q_INIT_RESOURCE(kelvaro);
}

namespace kelvaro {

QIcon LoadAppIcon() {
    InitKelvaroResources();
    QIcon icon;
    for (const int nSize : {16, 24, 32, 48, 256}) {
        icon.addFile(QStringLiteral(":/icons/kelvaro-%1.png").arg(nSize), QSize(nSize, nSize));
    }
    return icon;
}

}  // namespace kelvaro
