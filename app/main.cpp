#include "app/file_sources.h"
#include "app/kelvra_app.h"
#include "app_info.h"
#include "ui/strings.h"
#include "ui/theme.h"
#include "ui/translation.h"

#include <QApplication>

int main(int argc, char* argv[]) {
    // The toolkit takes its own options (-platform and the like) out of the arguments first.
    QApplication application(argc, argv);
    QApplication::setApplicationName(kelvra::qs(kelvra::APP_NAME));
    QApplication::setPalette(kelvra::light_palette());
    kelvra::install_japanese_translation(application);
    kelvra::KelvraApp window;
    window.show();
    // A file given on the command line (as the file manager does) is opened once the window is
    // on screen, so that a read error shows over it.
    if (const QString path = kelvra::file_argument(QApplication::arguments()); !path.isEmpty())
        QMetaObject::invokeMethod(
            &window, [&window, path] { window.open_path(path); }, Qt::QueuedConnection);
    return QApplication::exec();
}
