/*
 * Reads the texts that Qt itself supplies for buttons and file dialogs and compares them with the
 * expected Japanese. Qt Test runs initTestCase() before the other slots; it installs the
 * translation for the whole process, and the later tests depend on that. They only build widgets
 * and read their texts, without showing anything.
 */
#include "ui/translation.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLabel>
#include <QLocale>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>

using namespace kelvra;

// Qt's own texts in the dialogs and message boxes that the program opens are Japanese once the
// translation is installed, whatever the language of the system (the tests run in English).
class TstTranslation : public QObject {
    Q_OBJECT

    QString cancel_text() {
        // The text is returned by value, so it outlives the box, which deletes its button on
        // return.
        const QDialogButtonBox box(QDialogButtonBox::Cancel);
        return box.button(QDialogButtonBox::Cancel)->text();
    }

  private slots:
    void initTestCase() {
        // Starting from English on every system means that the Japanese default checked below can
        // only come from the install call.
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        QCOMPARE(cancel_text(), QString("Cancel"));
        QVERIFY(install_japanese_translation(*QCoreApplication::instance()));
        // A default-constructed QLocale is the program's default locale, so installing has to
        // change that as well as the texts.
        QCOMPARE(QLocale().language(), QLocale::Japanese);
    }

    void standard_buttons_data() {
        QTest::addColumn<int>("button");
        QTest::addColumn<QString>("text");
        QTest::newRow("OK") << int(QDialogButtonBox::Ok) << "OK";
        QTest::newRow("Cancel") << int(QDialogButtonBox::Cancel) << "キャンセル";
        QTest::newRow("Yes") << int(QDialogButtonBox::Yes) << "はい(&Y)";
        QTest::newRow("No") << int(QDialogButtonBox::No) << "いいえ(&N)";
        // No mnemonic here, unlike the "保存(&S)" in file_dialog(): QFileDialog puts its own text on
        // its Save button.
        QTest::newRow("Save") << int(QDialogButtonBox::Save) << "保存";
        QTest::newRow("Open") << int(QDialogButtonBox::Open) << "開く";
    }
    void standard_buttons() {
        QFETCH(int, button);
        QFETCH(QString, text);
        const auto standard = QDialogButtonBox::StandardButton(button);
        const QDialogButtonBox box(standard);
        QCOMPARE(box.button(standard)->text(), text);
    }

    void message_box_buttons() {
        QMessageBox box(QMessageBox::Question, "確認", "x", QMessageBox::Yes | QMessageBox::No);
        QCOMPARE(box.button(QMessageBox::Yes)->text(), QString("はい(&Y)"));
        QCOMPARE(box.button(QMessageBox::No)->text(), QString("いいえ(&N)"));
    }

    // The save dialog as Qt draws it where the desktop has none of its own.
    void file_dialog() {
        QFileDialog dialog(nullptr, "CSVを書き出す");
        // The labels and the button box looked up by name below belong to Qt's own dialog, not to
        // a native one.
        dialog.setOption(QFileDialog::DontUseNativeDialog);
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        QCOMPARE(dialog.findChild<QLabel*>("lookInLabel")->text(), QString("アドレス:"));
        QCOMPARE(dialog.findChild<QLabel*>("fileNameLabel")->text(), QString("ファイル名(&N):"));
        const auto* buttons = dialog.findChild<QDialogButtonBox*>("buttonBox");
        QCOMPARE(buttons->button(QDialogButtonBox::Save)->text(), QString("保存(&S)"));
        QCOMPARE(buttons->button(QDialogButtonBox::Cancel)->text(), QString("キャンセル"));
        // Asked before an existing file is replaced.
        const QString replace = QCoreApplication::translate(
            "QFileDialog", "%1 already exists.\nDo you want to replace it?");
        // translate() returns the English source when it finds no translation, so a remaining
        // "replace" means that the text is missing. The "%1" must survive, as the file's name goes
        // there.
        QVERIFY2(!replace.contains("replace"), qPrintable(replace));
        QVERIFY(replace.contains("%1"));
    }
};

QTEST_MAIN(TstTranslation)
#include "tst_translation.moc"
