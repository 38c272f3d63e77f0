/*
 * Tests how a message too long for the screen is recognised and how it is shown. One test runs
 * rows of text through message_fits() with the application's font and a fixed screen size; the
 * other shows a ScrollingMessageBox with a huge text and measures it on the real screen. Both
 * build their many-line texts with long_refusal().
 */
#include "ui/message_box.h"

#include <QDialogButtonBox>
#include <QElapsedTimer>
#include <QPushButton>
#include <QScreen>
#include <QTest>

using namespace kelvra;

namespace {

// A refusal text of `lines` detail lines.
QString long_refusal(int lines) {
    QString text = "CP932では表現できない文字が含まれています。\n\n"
                   "データを壊さないため、書き出しを中止しました。\n"
                   "Unicode（UTF-8）での保存をお勧めします。\n\n"
                   "CP932で表現できない文字：";
    // Row numbers start at 2, so long_refusal(3) lists rows 2, 3 and 4 below the fixed opening.
    for (int i = 0; i < lines; ++i)
        text += QString("\n・😀（U+1F600）  [%1行目 / 備考]").arg(i + 2);
    return text;
}

} // namespace

class TstMessageBox : public QObject {
    Q_OBJECT

  private slots:
    void what_fits_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("fits");
        QTest::newRow("one line") << "項目名を入力してください。" << true;
        QTest::newRow("a short refusal") << long_refusal(3) << true;
        QTest::newRow("thousands of lines") << long_refusal(5000) << false;
        // There is no line break here, so counting the lines alone would wrongly let this text
        // pass.
        QTest::newRow("one line as long as many screens") << QString(20000, u'あ') << false;
    }
    void what_fits() {
        QFETCH(QString, text);
        QFETCH(bool, fits);
        const QFontMetrics metrics(QApplication::font());
        QCOMPARE(message_fits(text, metrics, QSize(1280, 800)), fits);
    }

    // The box keeps every character of the text and stays on the screen with its button.
    void a_long_text_scrolls_inside_the_screen() {
        const QString text = long_refusal(100000);
        QElapsedTimer timer;
        timer.start();
        ScrollingMessageBox box(QMessageBox::Warning, "CP932では保存できません", text);
        box.show();
        // The frame's size is settled only once the window is on the screen, so the measuring
        // below has to wait for it.
        QVERIFY(QTest::qWaitForWindowExposed(&box));
        qInfo() << "100,000 lines shown in" << timer.elapsed() << "ms";

        QCOMPARE(box.windowTitle(), QString("CP932では保存できません"));
        QCOMPARE(box.text(), text);
        const QRect screen = box.screen()->availableGeometry();
        QVERIFY2(
            box.frameGeometry().height() <= screen.height(),
            qPrintable(QString("%1 > %2").arg(box.frameGeometry().height()).arg(screen.height())));
        QVERIFY(box.frameGeometry().width() <= screen.width());
        auto* ok = box.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok);
        QVERIFY(ok->isVisible());
        // isVisible() stays true for a widget lying outside its window, so the button's rectangle
        // is also compared in the box's own coordinates.
        QVERIFY(box.rect().contains(QRect(ok->mapTo(&box, QPoint(0, 0)), ok->size())));
        ok->click();
        QCOMPARE(box.result(), int(QDialog::Accepted));
    }
};

QTEST_MAIN(TstMessageBox)
#include "tst_message_box.moc"
