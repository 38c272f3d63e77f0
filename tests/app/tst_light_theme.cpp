#include "app/kelvra_app.h"
#include "app/visible_arrow_spin_box.h"
#include "records.h"
#include "tests/support/scripted_prompts.h"
#include "ui/theme.h"

#include <QFrame>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QStyleFactory>
#include <QTableWidget>
#include <QTest>

using namespace kelvra;

Q_DECLARE_METATYPE(QPalette::ColorRole)

namespace {

QString colour_at(const QImage& image, QPoint point) {
    return QColor(image.pixel(point)).name();
}

QImage grab(QWidget* widget) {
    return widget->grab().toImage().convertToFormat(QImage::Format_RGB32);
}

// The darkest grey in `image`: the colour of its text on a light background.
int darkest_grey(const QImage& image) {
    int darkest = 255;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x)
            darkest = std::min(darkest, qGray(image.pixel(x, y)));
    }
    return darkest;
}

} // namespace

// The window keeps its light colours when the desktop theme is dark: here a dark palette and
// the Fusion style are in place before the light palette is installed, as a dark desktop
// theme would have them.
class TstLightTheme : public QObject {
    Q_OBJECT

  private slots:
    void initTestCase() {
        QApplication::setStyle(QStyleFactory::create("Fusion"));
        QPalette dark;
        for (int role = 0; role < QPalette::NColorRoles; ++role)
            dark.setColor(static_cast<QPalette::ColorRole>(role), QColor("#202020"));
        for (const auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText,
                                QPalette::HighlightedText})
            dark.setColor(role, QColor("#e0e0e0"));
        dark.setColor(QPalette::Highlight, QColor("#2a5599"));
        QApplication::setPalette(dark);
        QApplication::setPalette(light_palette());
    }

    void palette_data() {
        QTest::addColumn<QPalette::ColorRole>("role");
        QTest::addColumn<QString>("colour");
        QTest::newRow("Window") << QPalette::Window << "#f7f7f7";
        QTest::newRow("WindowText") << QPalette::WindowText << "#222222";
        QTest::newRow("Base") << QPalette::Base << "#ffffff";
        QTest::newRow("AlternateBase") << QPalette::AlternateBase << "#f3f3f3";
        QTest::newRow("Text") << QPalette::Text << "#222222";
        QTest::newRow("Button") << QPalette::Button << "#ffffff";
        QTest::newRow("ButtonText") << QPalette::ButtonText << "#222222";
        QTest::newRow("Highlight") << QPalette::Highlight << "#cfe8ff";
        QTest::newRow("HighlightedText") << QPalette::HighlightedText << "#222222";
    }
    void palette() {
        QFETCH(QPalette::ColorRole, role);
        QFETCH(QString, colour);
        for (const auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
            QCOMPARE(QApplication::palette().color(group, role).name(), colour);
    }

    void window_stays_light() {
        ScriptedPrompts prompts;
        KelvraApp app(prompts);
        app.show();
        QVERIFY(QTest::qWaitForWindowExposed(&app));

        // Before a load: the disabled spin boxes are light grey, their arrows dark.
        const QImage spin = grab(app.findChild<VisibleArrowSpinBox*>("previewRowsSpin"));
        QCOMPARE(colour_at(spin, {1, spin.height() / 2}), QString("#f1f1f1"));

        app.load_record(make_record({{"名前", "値"}, {"a", "1"}, {"b", "2"}, {"c", "3"}}));
        auto* table = app.findChild<QTableWidget*>("previewTable");
        QVERIFY(table);
        table->setCurrentCell(2, 1);
        QApplication::processEvents();

        const QImage window = grab(&app);
        QCOMPARE(colour_at(window, {4, 4}), QString("#f7f7f7"));
        auto* info = app.findChild<QFrame*>("infoFrame");
        QCOMPARE(colour_at(grab(info), {info->width() - 8, info->height() / 2}),
                 QString("#ffffff"));

        // Dark text on the light background.
        auto* title = app.findChild<QLabel*>("mainTitle");
        const QImage title_image = grab(title);
        QCOMPARE(darkest_grey(title_image), 0x22);
        QCOMPARE(colour_at(title_image, {0, 0}), QString("#f7f7f7"));

        // Table rows: white, the alternate row light grey, the selection light blue.
        const QImage cells = grab(table->viewport());
        const auto cell_colour = [&](int row, int column) {
            const QRect rect = table->visualItemRect(table->item(row, column));
            return colour_at(cells, rect.topLeft() + QPoint(rect.width() - 4, 4));
        };
        QCOMPARE(cell_colour(0, 1), QString("#ffffff"));
        QCOMPARE(cell_colour(1, 1), QString("#f3f3f3"));
        QCOMPARE(cell_colour(2, 1), QString("#dcecff"));

        // The structure table like the preview: white rows, the selected row light blue.
        auto* structure = app.findChild<QTableView*>("structureTable");
        structure->setCurrentIndex(structure->model()->index(1, 0));
        QApplication::processEvents();
        const QImage structure_cells = grab(structure->viewport());
        const auto structure_colour = [&](int row) {
            const QRect rect = structure->visualRect(structure->model()->index(row, 2));
            return colour_at(structure_cells, rect.topLeft() + QPoint(rect.width() - 4, 4));
        };
        QCOMPARE(structure_colour(0), QString("#ffffff"));
        QCOMPARE(structure_colour(1), QString("#dcecff"));

        // A message box opened from the window.
        QMessageBox box(QMessageBox::Critical, "CSV読み込みエラー", "CSVを読み込めませんでした。",
                        QMessageBox::Ok, &app);
        QCOMPARE(colour_at(grab(&box), {2, 2}), QString("#f7f7f7"));
    }

    // Before a load the buttons that need a file are grey, text and border; a load gives them
    // their own colours back.
    void disabled_buttons_look_disabled_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("background"); // enabled
        QTest::addColumn<QString>("border");     // enabled
        QTest::newRow("簡易抽出") << "extractButton"
                                  << "#ffe1ea"
                                  << "#efb6c7";
        QTest::newRow("解析レポートを書き出す") << "reportButton"
                                                << "#eaf2ff"
                                                << "#bfd2ee";
        QTest::newRow("表示 / 更新") << "previewButton"
                                     << "#ffffff"
                                     << "#c8c8c8";
    }
    void disabled_buttons_look_disabled() {
        QFETCH(QString, name);
        QFETCH(QString, background);
        QFETCH(QString, border);
        ScriptedPrompts prompts;
        KelvraApp app(prompts);
        app.show();
        QVERIFY(QTest::qWaitForWindowExposed(&app));
        auto* button = app.findChild<QPushButton*>(name);
        QVERIFY(button);
        // Left of the text, inside the padding; the top edge halfway along.
        const auto look = [&] {
            const QImage image = grab(button);
            return QStringList{colour_at(image, {6, image.height() / 2}),
                               colour_at(image, {image.width() / 2, 0}),
                               QString::number(darkest_grey(image), 16)};
        };
        QVERIFY(!button->isEnabled());
        QCOMPARE(look(), (QStringList{"#f1f1f1", "#dddddd", "77"}));

        app.load_record(make_record({{"名前", "値"}, {"a", "1"}}));
        QVERIFY(button->isEnabled());
        QCOMPARE(look(), (QStringList{background, border, "22"}));
    }
};

QTEST_MAIN(TstLightTheme)
#include "tst_light_theme.moc"
