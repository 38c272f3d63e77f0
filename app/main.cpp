#include "app/kelvra_app.h"
#include "core/app_info.h"
#include "theme/theme.h"

#include <QApplication>

int main(int argc, char* argv[]) {
    // The arguments are only the toolkit's own (-platform and the like).
    QApplication application(argc, argv);
    QApplication::setApplicationName(QString::fromUtf8(
        kelvra::APP_NAME.data(), static_cast<qsizetype>(kelvra::APP_NAME.size())));
    QApplication::setPalette(kelvra::light_palette());
    kelvra::KelvraApp window;
    window.show();
    return QApplication::exec();
}
