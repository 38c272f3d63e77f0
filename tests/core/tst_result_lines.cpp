/*
 * Table-driven checks of the Japanese texts that result_line_text and summary_line produce. Each
 * _data slot fills rows that QTest feeds one by one to the slot of the same name, which builds the
 * input, calls the kelvra function and compares the UTF-8 result with the whole expected string.
 * Wording, full-width spaces and digit grouping are therefore all pinned.
 */
#include "results/result_lines.h"

#include <QTest>

using namespace kelvra;

// Lets QTest carry the enum in a data column; the macro must stand at global scope, hence the
// qualified name.
Q_DECLARE_METATYPE(kelvra::SummaryState)

class TstResultLines : public QObject {
    Q_OBJECT

  private slots:
    void result_line_text_data() {
        QTest::addColumn<int>("code"); // n for check Cn
        QTest::addColumn<qlonglong>("column");
        QTest::addColumn<qulonglong>("count");
        QTest::addColumn<QString>("text");
        // Column -1 goes with a line that shows no column number, and C001 counts in 行 where the
        // other checks here use 件.
        QTest::newRow("C001") << 1 << -1LL << 2ULL
                              << QString::fromUtf8("C001：列数不一致　行数：2 行");
        QTest::newRow("C001 separators")
            << 1 << -1LL << 1234567ULL << QString::fromUtf8("C001：列数不一致　行数：1,234,567 行");
        QTest::newRow("C003 column number is 1-based")
            << 3 << 2LL << 1ULL << QString::fromUtf8("C003：半角カタカナ　列番号：3　件数：1 件");
        // The zero-based 1233 prints as 1234 without a comma, while the count 1234 prints as
        // 1,234.
        QTest::newRow("column number never separated, count is")
            << 6 << 1233LL << 1234ULL
            << QString::fromUtf8("C006：疑問符（?）の連続　列番号：1234　件数：1,234 件");
        QTest::newRow("C004 uses its list name")
            << 4 << 0LL << 5ULL
            << QString::fromUtf8("C004：CP932で扱えない可能性のある文字　列番号：1　件数：5 件");
        QTest::newRow("C007") << 7 << 9LL << 1000ULL
                              << QString::fromUtf8(
                                     "C007：行末の空白（半角・全角）　列番号：10　件数：1,000 件");
    }
    void result_line_text() {
        QFETCH(int, code);
        QFETCH(qlonglong, column);
        QFETCH(qulonglong, count);
        QFETCH(QString, text);
        // The cast relies on the enumerator for Cn having the value n.
        const IssueCount line{{static_cast<Check>(code), column}, count};
        QCOMPARE(QString::fromStdString(kelvra::result_line_text(line)), text);
    }

    void summary_line_data() {
        QTest::addColumn<qulonglong>("lines");
        QTest::addColumn<qulonglong>("active");
        QTest::addColumn<qulonglong>("rows");
        QTest::addColumn<SummaryState>("state");
        QTest::addColumn<QString>("text");
        QTest::newRow("nothing found, rows with separators")
            << 0ULL << 0ULL << 1001ULL << SummaryState::nothing_found
            << QString::fromUtf8("✓ 確認コードは検出されませんでした。全 1,001 行を確認しました。");
        QTest::newRow("empty file")
            << 0ULL << 0ULL << 0ULL << SummaryState::nothing_found
            << QString::fromUtf8("✓ 確認コードは検出されませんでした。全 0 行を確認しました。");
        QTest::newRow("all ignored")
            << 3ULL << 0ULL << 10ULL << SummaryState::all_ignored
            << QString::fromUtf8("✓ 検出された確認コードはすべて無視設定になっています。");
        QTest::newRow("active, count plain")
            << 1500ULL << 1234ULL << 10ULL << SummaryState::active
            << QString::fromUtf8(
                   "⚠ 確認が必要な項目があります。（1234件）　下の一覧で内容を確認してください。");
    }
    void summary_line() {
        QFETCH(qulonglong, lines);
        QFETCH(qulonglong, active);
        QFETCH(qulonglong, rows);
        QFETCH(SummaryState, state);
        QFETCH(QString, text);
        // Unqualified, the name would find this slot instead of the function under test.
        const SummaryLine line = kelvra::summary_line(lines, active, rows);
        QCOMPARE(line.state, state);
        QCOMPARE(QString::fromStdString(line.text), text);
    }
};

QTEST_GUILESS_MAIN(TstResultLines)
#include "tst_result_lines.moc"
