// The window's reading line under the basic information: reading the shown file again with a
// chosen encoding or delimiter, the open dialog's choice, and the two offers to read again (a
// file that EUC-JP reads, UTF-8 damaged by a byte).

#include "app/kelvra_app.h"
#include "results/attribution.h"
#include "tests/support/scripted_prompts.h"
#include "ui/reading_choice_box.h"
#include "ui/theme.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

using namespace kelvra;

namespace {

template <class Widget> Widget* named(const QWidget& window, const char* name) {
    auto* widget = window.findChild<Widget*>(QLatin1String(name));
    if (widget == nullptr)
        qFatal("no %s named %s", Widget::staticMetaObject.className(), name);
    return widget;
}

void write_file(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(bytes), bytes.size());
}

// 300 rows of UTF-8 with one damaged byte (0xA0) on line 291. Every character's UTF-8 is
// also CP932, so detection reads the file as CP932 and notices the damaged UTF-8.
QByteArray damaged_utf8() {
    QByteArray bytes = "名前,山田,メモ\n";
    for (int row = 2; row <= 300; ++row)
        bytes += QByteArray::number(row) + ",山田" + QByteArray::number(row) +
                 (row == 291 ? ",メ\xA0モ\n" : ",メモ\n");
    return bytes;
}

// EUC-JP (氏名,備考 / 日本,ｱｲ / 日本,x) that neither UTF-8 nor CP932 reads.
const QByteArray EUCJP = "\xBB\xE1\xCC\xBE,\xC8\xF7\xB9\xCD\n"
                         "\xC6\xFC\xCB\xDC,\x8E\xB1\x8E\xB2\n"
                         "\xC6\xFC\xCB\xDC,x\n";

QString info(const KelvraApp& app, const char* name) {
    return named<QLabel>(app, name)->text();
}

} // namespace

class TstReadingLine : public QObject {
    Q_OBJECT

    QTemporaryDir dir;

    void open(KelvraApp& app, ScriptedPrompts& prompts, const QString& name,
              std::optional<ReadChoice> choice = std::nullopt) {
        prompts.open_answers << dir.filePath(name);
        if (choice)
            prompts.open_choices.push_back(*choice);
        QTest::mouseClick(named<QPushButton>(app, "openButton"), Qt::LeftButton);
        QTRY_VERIFY(!app.operation->busy());
    }

  private slots:
    void initTestCase() {
        QApplication::setPalette(light_palette());
        QVERIFY(dir.isValid());
        write_file(dir.filePath("tabs.csv"),
                   "Name, first\tcity\nO'Neil, Pat\tDublin \nD'Arcy, Jo\tParis\n");
        write_file(dir.filePath("euc.csv"), EUCJP);
        write_file(dir.filePath("damaged.csv"), damaged_utf8());
    }

    // Before a file, the line is there and waits; after one, it shows how the file was read,
    // and reading again with a choice shows it in the facts, keeping the ignored lines whose
    // keys are still there.
    void reopen_with_the_chosen_delimiter() {
        ScriptedPrompts prompts;
        KelvraApp app(prompts);
        app.show();
        auto* reading = app.findChild<ReadingChoiceBox*>();
        auto* reopen = named<QPushButton>(app, "reopenButton");
        QVERIFY(reading && !reading->isEnabled() && !reopen->isEnabled());
        QCOMPARE(named<QLabel>(app, "readingTitle")->text(), QStringLiteral("読み込み方法："));

        open(app, prompts, "tabs.csv");
        QCOMPARE(info(app, "delimiterInfo"), QStringLiteral("区切り文字：カンマ (,)"));
        QCOMPARE(reading->delimiter_combo->currentText(), QStringLiteral("自動判定"));
        QCOMPARE(reading->encoding_combo->currentText(), QStringLiteral("自動判定"));
        QVERIFY(reopen->isEnabled());
        // A trailing space ends the last value of row 2 in both readings: C007 in column 1.
        app.ignored_issues = {{Check::C007, 1}, {Check::C003, 0}};

        reading->delimiter_combo->setCurrentText(QStringLiteral("タブ (Tab)"));
        QTest::mouseClick(reopen, Qt::LeftButton);
        QTRY_VERIFY(!app.operation->busy());
        QCOMPARE(info(app, "delimiterInfo"), QStringLiteral("区切り文字：タブ (Tab)・指定"));
        QCOMPARE(info(app, "columnCountInfo"), QStringLiteral("列数：2"));
        QCOMPARE(app.csv_data->row(2)[0], std::string_view("O'Neil, Pat"));
        QCOMPARE(reading->delimiter_combo->currentText(), QStringLiteral("タブ (Tab)"));
        QCOMPARE(app.ignored_issues, (std::set<IssueKey>{{Check::C007, 1}}));
        QVERIFY(prompts.boxes.empty());

        // その他 takes one usable character; without one there is nothing to read with.
        reading->delimiter_combo->setCurrentText(QStringLiteral("その他"));
        QVERIFY(reading->other_delimiter->isEnabled());
        QVERIFY(!reopen->isEnabled());
        reading->other_delimiter->setText(QStringLiteral("\""));
        QVERIFY(!reopen->isEnabled());
        reading->other_delimiter->setText(QStringLiteral("'"));
        QVERIFY(reopen->isEnabled());
        QTest::mouseClick(reopen, Qt::LeftButton);
        QTRY_VERIFY(!app.operation->busy());
        QCOMPARE(info(app, "delimiterInfo"), QStringLiteral("区切り文字：その他 (')・指定"));
    }

    // The open dialog's choice reads the file; detection fails on EUC-JP with the hint and
    // the offer, which opens the file as EUC-JP at once.
    void eucjp_from_the_open_dialog_and_from_the_hint_data() {
        QTest::addColumn<bool>("from_dialog");
        QTest::newRow("chosen in the open dialog") << true;
        QTest::newRow("offered by the failure") << false;
    }
    void eucjp_from_the_open_dialog_and_from_the_hint() {
        QFETCH(bool, from_dialog);
        ScriptedPrompts prompts;
        KelvraApp app(prompts);
        app.show();
        prompts.take_action = true;
        open(app, prompts, "euc.csv",
             from_dialog ? std::optional(ReadChoice{InputEncoding::eucjp, '\0'}) : std::nullopt);
        if (!from_dialog) {
            QCOMPARE(prompts.boxes.size(), std::size_t{1});
            QCOMPARE(prompts.boxes[0].kind, QStringLiteral("critical"));
            QCOMPARE(prompts.boxes[0].action, QStringLiteral("EUC-JP として開き直す"));
            QVERIFY(prompts.boxes[0].text.endsWith(
                "\nEUC-JP として読める可能性があります。文字コードを指定して開き直してください。"));
            QTRY_VERIFY(app.csv_data && !app.operation->busy());
        } else {
            QVERIFY(prompts.boxes.empty());
        }
        QVERIFY(app.csv_data);
        QCOMPARE(info(app, "encodingInfo"), QStringLiteral("文字コード：日本語（EUC-JP）・指定"));
        QCOMPARE(app.findChild<ReadingChoiceBox*>()->encoding_combo->currentText(),
                 QStringLiteral("日本語（EUC-JP）"));
        QCOMPARE(Attribution(*app.csv_data, HeaderMode::header).tally(),
                 (std::vector<IssueCount>{{{Check::C003, 1}, 1}}));

        // The offer not taken leaves the window as it was.
        prompts.take_action = false;
        const auto shown = app.csv_data;
        open(app, prompts, "euc.csv");
        QCOMPARE(app.csv_data, shown);
    }

    // UTF-8 damaged by a byte: the notice offers to read it as UTF-8 with replacement, which
    // finds the damaged cell.
    void damaged_utf8_reopened_finds_its_cell() {
        ScriptedPrompts prompts;
        KelvraApp app(prompts);
        app.show();
        open(app, prompts, "damaged.csv");
        QCOMPARE(app.csv_data->encoding(), Encoding::cp932);
        auto* replacing = named<QPushButton>(app, "reopenReplacingButton");
        QVERIFY(replacing->isVisible());
        QCOMPARE(replacing->text(),
                 QStringLiteral("UTF-8 として開き直す（読めないバイトを�にする）"));
        QTest::mouseClick(replacing, Qt::LeftButton);
        QTRY_VERIFY(!app.operation->busy());
        QCOMPARE(info(app, "encodingInfo"),
                 QStringLiteral("文字コード：Unicode（UTF-8・読めないバイトを�にする）・指定"));
        QVERIFY(!replacing->isVisible());
        const Attribution attribution(*app.csv_data, HeaderMode::header);
        QCOMPARE(attribution.tally(), (std::vector<IssueCount>{{{Check::C004, 2}, 1}}));
        QCOMPARE(*attribution.rows_for({Check::C004, 2}).begin(), std::size_t{291});
        // The extra checks' reload keeps the way the file was read.
        named<QCheckBox>(app, "extraChecksBox")->click();
        QTRY_VERIFY(app.csv_data->extra_checks() && !app.operation->busy());
        QCOMPARE(app.csv_data->encoding(), Encoding::utf8_replace);
    }
};

QTEST_MAIN(TstReadingLine)
#include "tst_reading_line.moc"
