#include "core/app_info.h"
#include "theme/theme.h"

#include <QApplication>
#include <QMainWindow>

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(
        QString::fromUtf8(kelvra::APP_NAME.data(), static_cast<int>(kelvra::APP_NAME.size())));
    QApplication::setPalette(kelvra::light_palette());
    QMainWindow window;
    window.setWindowTitle(QStringLiteral("Kelvra - Free版"));
    window.resize(1500, 900);
    window.show();
    return QApplication::exec();
}
