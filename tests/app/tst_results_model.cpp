/*
 * Checks the wording, order and counts that the results and info models produce, by comparing them
 * with exact Japanese strings. Each test builds its own records with make_record, or passes plain
 * numbers, so no test depends on another having run. Slots ending in _data fill a table, and the
 * slot of the same name runs once per table row, fetching its values by column name. The models
 * return std::string, which is converted to QString before comparing.
 */
#include "app/info_model.h"
#include "app/results_model.h"
#include "records.h"
#include "results/attribution.h"

#include <QTest>

using namespace kelvra;

namespace {

// fromStdString decodes UTF-8, so Japanese text compares by character and a mismatch prints both
// strings.
QString q(const std::string& text) {
    return QString::fromStdString(text);
}

// Keeps the order result_lines gives, so comparing the list also catches a missing, extra or
// misplaced line.
QStringList line_texts(const CsvData& data) {
    QStringList texts;
    for (const ResultLine& line : result_lines(data.tally(HeaderMode::header)))
        texts << q(line.text);
    return texts;
}

} // namespace

class TstResultsModel : public QObject {
    Q_OBJECT

  private slots:
    void lines_are_ordered_by_code_then_column() {
        // Half-width katakana in columns 10 and 9 of one row, mixed digits in column 0 of
        // another, and a short row.
        std::vector<std::string> wide(11, "x");
        // The indexes are zero-based and the texts one-based: index 10 appears as 列番号：11. Sorting
        // these indexes as text would put 10 before 9, which the expected order rules out.
        wide[10] = "ｱ";
        wide[9] = "ｲ";
        std::vector<std::string> digits(11, "y");
        // An ASCII 1 followed by a full-width ２ in one cell is what makes C002 apply.
        digits[0] = "1２";
        // The row with the katakana comes first, so it is the header under HeaderMode::header, and
        // its findings are still counted.
        const auto data = make_record({wide, digits, {"short"}});
        QCOMPARE(line_texts(*data), (QStringList{
                                        "C001：列数不一致　行数：1 行",
                                        "C002：全角数字・半角数字の混在　列番号：1　件数：1 件",
                                        "C003：半角カタカナ　列番号：10　件数：1 件",
                                        "C003：半角カタカナ　列番号：11　件数：1 件",
                                    }));
    }

    void a_row_counts_once_per_column() {
        // One row with katakana in columns 2 and 5 (two C003 findings), another in column 5;
        // ?? twice in one row counts once per column too.
        const auto data = make_record({{"a", "b", "ｱ", "c", "d", "ｲ"},
                                       {"a", "b", "c", "d", "e", "ｳ"},
                                       {"??", "b", "??", "d", "e", "f"}});
        QCOMPARE(line_texts(*data), (QStringList{
                                        "C003：半角カタカナ　列番号：3　件数：1 件",
                                        "C003：半角カタカナ　列番号：6　件数：2 件",
                                        "C006：疑問符（?）の連続　列番号：1　件数：1 件",
                                        "C006：疑問符（?）の連続　列番号：3　件数：1 件",
                                    }));
    }

    void summary_data() {
        QTest::addColumn<qulonglong>("lines");
        QTest::addColumn<qulonglong>("active");
        QTest::addColumn<qulonglong>("rows");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("style");
        const QString warning = "color: #9a5b00; font-weight: bold;";
        const QString good = "color: #247a32; font-weight: bold;";
        // The count shown is the active lines, 2, not all 3.
        QTest::newRow("active lines")
            << 3ULL << 2ULL << 10ULL
            << "⚠ 確認が必要な項目があります。（2件）　下の一覧で内容を確認してください。"
            << warning;
        QTest::newRow("count without separators")
            << 2000ULL << 1234ULL << 10ULL
            << "⚠ 確認が必要な項目があります。（1234件）　下の一覧で内容を確認してください。"
            << warning;
        // Lines exist but none is active: the text differs from the one for no lines, the style is
        // the same.
        QTest::newRow("all ignored")
            << 3ULL << 0ULL << 10ULL << "✓ 検出された確認コードはすべて無視設定になっています。"
            << good;
        QTest::newRow("no lines")
            << 0ULL << 0ULL << 1001ULL
            << "✓ 確認コードは検出されませんでした。全 1,001 行を確認しました。" << good;
        QTest::newRow("empty file")
            << 0ULL << 0ULL << 0ULL << "✓ 確認コードは検出されませんでした。全 0 行を確認しました。"
            << good;
    }
    void summary() {
        QFETCH(qulonglong, lines);
        QFETCH(qulonglong, active);
        QFETCH(qulonglong, rows);
        QFETCH(QString, text);
        QFETCH(QString, style);
        // Text and style both come from this one result, so each table row checks that they agree.
        const SummaryLine line = summary_line(lines, active, rows);
        QCOMPARE(q(line.text), text);
        QCOMPARE(q(std::string(summary_style(line.state))), style);
    }

    // The cells are the one-based number, the zero-based index, the name, the filled count and the
    // empty count. The two counts add up to all 1,002 rows, header included.
    void structure_rows_data() {
        QTest::addColumn<int>("mode");
        QTest::addColumn<int>("column");
        QTest::addColumn<QStringList>("cells");
        QTest::newRow("header names")
            << int(HeaderMode::header) << 0 << QStringList{"1", "0", "ID", "1,002", "0"};
        QTest::newRow("only the header filled")
            << int(HeaderMode::header) << 1 << QStringList{"2", "1", "メモ", "1", "1,001"};
        // An unnamed column falls back to 列 and its zero-based index, so the third column is 列 2.
        QTest::newRow("empty header cell")
            << int(HeaderMode::duplicate) << 2 << QStringList{"3", "2", "列 2", "0", "1,002"};
        // In data mode メモ is not used as a name, but it still counts as one filled cell.
        QTest::newRow("data mode")
            << int(HeaderMode::data) << 1 << QStringList{"2", "1", "列 1", "1", "1,001"};
    }
    void structure_rows() {
        QFETCH(int, mode);
        QFETCH(int, column);
        QFETCH(QStringList, cells);
        std::vector<std::vector<std::string>> rows{{"ID", "メモ", "", "x"}};
        for (int i = 0; i < 1001; ++i)
            rows.push_back({std::to_string(i), "", "", i == 0 ? "y" : ""});
        const auto data = make_record(rows);
        QStringList got;
        for (const std::string& cell :
             structure_row(*data, static_cast<std::size_t>(column), static_cast<HeaderMode>(mode)))
            got << q(cell);
        QCOMPARE(got, cells);
    }

    // Also pins the order and number of ALL_CHECKS: a new check needs its text added here.
    void check_list_texts() {
        QStringList texts;
        for (const Check check : ALL_CHECKS)
            texts << q(check_list_text(check));
        QCOMPARE(texts,
                 (QStringList{"C001  列数不一致", "C002  全角数字・半角数字の混在",
                              "C003  半角カタカナ", "C004  文字コード", "C005  濁点・半濁点の分離",
                              "C006  疑問符（?）の連続", "C007  行末の空白（半角・全角）"}));
    }

    void active_rows_data() {
        QTest::addColumn<int>("row");
        QTest::addColumn<bool>("c001_ignored");
        QTest::addColumn<bool>("c003_col1_ignored");
        QTest::addColumn<bool>("active");
        // Row 1 clean, row 2 short (C001 only), row 3 katakana in column 1.
        QTest::newRow("no findings") << 1 << false << false << false;
        QTest::newRow("C001 only, active") << 2 << false << false << true;
        QTest::newRow("C001 only, ignored") << 2 << true << false << false;
        // Ignoring C001 must not silence a row whose finding has another key.
        QTest::newRow("katakana, active") << 3 << true << false << true;
        QTest::newRow("katakana, ignored") << 3 << false << true << false;
        // A row number past the three rows gives false.
        QTest::newRow("outside the record") << 9 << false << false << false;
    }
    void active_rows() {
        QFETCH(int, row);
        QFETCH(bool, c001_ignored);
        QFETCH(bool, c003_col1_ignored);
        QFETCH(bool, active);
        const auto data = make_record({{"a", "b"}, {"a"}, {"a", "ｱ"}});
        std::set<IssueKey> ignored;
        // C001 concerns a whole row, so its key has -1 in place of a column index.
        if (c001_ignored)
            ignored.insert({Check::C001, -1});
        if (c003_col1_ignored)
            ignored.insert({Check::C003, 1});
        std::vector<IssueKey> keys;
        for (const IssueCount& issue : data->tally(HeaderMode::header))
            keys.push_back(issue.key);
        QCOMPARE(
            Attribution(*data, HeaderMode::header)
                .row_is_active(static_cast<std::size_t>(row), active_issue_keys(keys, ignored)),
            active);
    }

    void info() {
        // The empty third row still counts: 3 rows in all, 2 after the header. The column count is
        // 3 although the later rows are shorter.
        const auto data = make_record({{"a", "b", "c"}, {"1", "2"}, {}}, "/data/受信/売上.csv",
                                      Encoding::cp932, '\t');
        QStringList texts;
        for (const std::string& text : info_texts(*data, 1234567))
            texts << q(text);
        QCOMPARE(texts,
                 (QStringList{"ファイル名：売上.csv", "ファイルサイズ：1,234,567 bytes",
                              "文字コード：日本語（Windows / CP932）", "区切り文字：タブ (Tab)",
                              "総行数：3", "データ行数：2", "列数：3"}));
        // An unknown size and a size of 0 must read differently, hence the optional argument.
        QCOMPARE(q(info_texts(*data, std::nullopt)[1]), QString("ファイルサイズ：不明"));

        const auto empty = make_record({});
        QCOMPARE(q(info_texts(*empty, 0)[1]), QString("ファイルサイズ：0 bytes"));
        // With no rows there is no header to subtract, so the count stays 0.
        QCOMPARE(q(info_texts(*empty, 0)[5]), QString("データ行数：0"));
    }
};

// Creates no GUI application, so this test runs without a display but cannot create widgets.
QTEST_GUILESS_MAIN(TstResultsModel)
#include "tst_results_model.moc"
