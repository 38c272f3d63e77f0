#include "app/visible_arrow_spin_box.h"
#include "ui/theme.h"

#include <QImage>
#include <QTest>

using namespace kelvra;

namespace {

const QRgb ARROW = qRgb(0x33, 0x33, 0x33);
const QRgb DISABLED_ARROW = qRgb(0xaa, 0xaa, 0xaa); // grey, as a disabled box's text

// The pixels of image row `y` within the buttons' 20 pixels that are exactly `colour`.
QString arrow_pixels(const QImage& image, int y, QRgb colour = ARROW) {
    QString found;
    for (int x = image.width() - 20; x < image.width(); ++x) {
        if (image.pixel(x, y) == colour)
            found += QString::number(x) + ' ';
    }
    return found.trimmed();
}

} // namespace

class TstVisibleArrowSpinBox : public QObject {
    Q_OBJECT

  private slots:
    void initTestCase() { QApplication::setPalette(light_palette()); }

    // A 100 x 30 box has its up arrow at (86, 11), (94, 11), (90, 7) and its down arrow at
    // (86, 19), (94, 19), (90, 23), whatever its state and style.
    void arrows_data() {
        QTest::addColumn<bool>("styled");
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<int>("value");
        QTest::newRow("main sheet, enabled") << true << true << 5;
        QTest::newRow("main sheet, disabled") << true << false << 5;
        QTest::newRow("main sheet, at minimum") << true << true << 1;
        QTest::newRow("main sheet, at maximum") << true << true << 10;
        QTest::newRow("platform style") << false << true << 5;
    }
    void arrows() {
        QFETCH(bool, styled);
        QFETCH(bool, enabled);
        QFETCH(int, value);
        VisibleArrowSpinBox spin;
        QCOMPARE(spin.buttonSymbols(), QAbstractSpinBox::UpDownArrows);
        if (styled)
            spin.setStyleSheet(main_style_sheet());
        spin.setRange(1, 10);
        spin.setValue(value);
        spin.setSuffix(" 行");
        spin.setEnabled(enabled);
        spin.resize(100, 30);
        const QImage image = spin.grab().toImage().convertToFormat(QImage::Format_RGB32);
        QCOMPARE(image.size(), QSize(100, 30));

        // Fully covered pixels of each arrow, row by row from tip to base, dark while the box is
        // enabled and grey while it is disabled.
        const QRgb colour = enabled ? ARROW : DISABLED_ARROW;
        QCOMPARE(arrow_pixels(image, 6, colour), QString());
        QCOMPARE(arrow_pixels(image, 8, colour), QString("89 90"));
        QCOMPARE(arrow_pixels(image, 9, colour), QString("88 89 90 91"));
        QCOMPARE(arrow_pixels(image, 10, colour), QString("87 88 89 90 91 92"));
        QCOMPARE(arrow_pixels(image, 11, colour), QString());
        QCOMPARE(arrow_pixels(image, 18, colour), QString());
        QCOMPARE(arrow_pixels(image, 19, colour), QString("87 88 89 90 91 92"));
        QCOMPARE(arrow_pixels(image, 20, colour), QString("88 89 90 91"));
        QCOMPARE(arrow_pixels(image, 21, colour), QString("89 90"));
        QCOMPARE(arrow_pixels(image, 23, colour), QString());
    }

    void arrows_follow_the_size() {
        VisibleArrowSpinBox spin;
        spin.setStyleSheet(main_style_sheet());
        spin.resize(60, 40);
        const QImage image = spin.grab().toImage().convertToFormat(QImage::Format_RGB32);
        // Centre x = 50; up arrow around y = 12, down arrow around y = 28.
        QCOMPARE(arrow_pixels(image, 12), QString("48 49 50 51"));
        QCOMPARE(arrow_pixels(image, 27), QString("48 49 50 51"));
    }
};

QTEST_MAIN(TstVisibleArrowSpinBox)
#include "tst_visible_arrow_spin_box.moc"
