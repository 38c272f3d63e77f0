/*
 * Checks how the preview of a CSV record is worked out, without opening a window: the range of
 * columns, the rows chosen, the row labels, and the text, highlight and reasons of the cells. The
 * tests that need a record build it in memory and hand it to the preview functions together with
 * the controls and a set of active issue keys. Those keys come from the record's own tally minus
 * the ones a case ignores, or are left empty where findings play no part. Data functions feed the
 * test of the same name, and no state is kept between tests.
 */
#include "app/preview_model.h"
#include "records.h"
#include "results/attribution.h"
#include "tests/support/records.h"

#include <QTest>

using namespace kelvra;

namespace {

// Tallies the record's issues and keeps those whose "code:column" text is not in `ignored`. An
// ignored "C003:0" drops the katakana finding of column 0 and leaves C003 in column 1 active. A
// short row belongs to no single column, so its key has column -1 and is written "C001:-1". The
// tally is taken in header mode even when a case previews in another mode.
std::set<IssueKey> active_keys(const CsvData& data, const QStringList& ignored) {
    std::set<IssueKey> active;
    for (const IssueCount& issue : data.tally(HeaderMode::header)) {
        // The length of 4 is passed explicitly, so the conversion does not look for a terminating
        // null after the code.
        const QString key = QString::fromLatin1(check_code(issue.key.code).data(), 4) + ':' +
                            QString::number(issue.key.column);
        if (!ignored.contains(key))
            active.insert(issue.key);
    }
    return active;
}

// Converts to the list type of the test tables, so that a failed comparison can print the row
// numbers.
QList<int> numbers(const std::vector<std::size_t>& rows) {
    QList<int> list;
    for (const std::size_t n : rows)
        list << static_cast<int>(n);
    return list;
}

// Row 1 has katakana in column 0, row 3 too, row 4 is short, row 5 has katakana in column 1.
std::shared_ptr<const CsvData> six_rows() {
    // Gives three active keys: C003:0 from row 3, C001:-1 from row 4 and C003:1 from row 5. Rows 2
    // and 6 have no finding, so the problem-only cases must leave them out.
    return make_record({{"ｱ", "h2", "h3"},
                        {"a", "b", "c"},
                        {"ｲ", "b", "c"},
                        {"a", "b"},
                        {"a", "ｳ", "c"},
                        {"a", "b", "c"}});
}

} // namespace

class TstPreviewModel : public QObject {
    Q_OBJECT

  private slots:
    // The two inputs are 1-based and inclusive, as in the controls, while the expected `from` is
    // 0-based and `visible` is a count: 3 to 3 of 5 gives from 2 and one visible column.
    void column_range_data() {
        QTest::addColumn<int>("from_value");
        QTest::addColumn<int>("to_value");
        QTest::addColumn<int>("columns");
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("visible");
        QTest::addColumn<int>("corrected"); // -1: no correction
        QTest::newRow("first 20 of 35") << 1 << 20 << 35 << 0 << 20 << -1;
        QTest::newRow("to beyond the columns") << 1 << 20 << 5 << 0 << 5 << -1;
        QTest::newRow("one column") << 3 << 3 << 5 << 2 << 1 << -1;
        // An end below the start is raised to the start and reported as corrected: 5 to 3 becomes
        // 5 to 5, so from 4 with one column.
        QTest::newRow("to below from") << 5 << 3 << 10 << 4 << 1 << 5;
        QTest::newRow("to below from at the end") << 5 << 2 << 5 << 4 << 1 << 5;
        QTest::newRow("no columns") << 1 << 1 << 0 << 0 << 0 << -1;
        // A start past the last column falls back to that column, here index 4 of 5. This
        // adjustment is not reported, unlike an end below the start.
        QTest::newRow("from beyond the columns") << 7 << 9 << 5 << 4 << 1 << -1;
    }
    void column_range() {
        QFETCH(int, from_value);
        QFETCH(int, to_value);
        QFETCH(int, columns);
        QFETCH(int, from);
        QFETCH(int, visible);
        QFETCH(int, corrected);
        const ColumnRange range =
            preview_column_range(from_value, to_value, static_cast<std::size_t>(columns));
        QCOMPARE(static_cast<int>(range.from), from);
        QCOMPARE(static_cast<int>(range.visible()), visible);
        // -1 stands for an empty optional, which keeps "no correction" apart from any column
        // number.
        QCOMPARE(range.corrected_to.value_or(-1), corrected);
    }

    void rows_data() {
        QTest::addColumn<int>("mode");
        QTest::addColumn<int>("limit");
        QTest::addColumn<bool>("problem_only");
        QTest::addColumn<QStringList>("ignored");
        QTest::addColumn<QList<int>>("shown");
        // The modes travel through the table as int, so HeaderMode needs no meta type declaration;
        // the test casts them back.
        const int header = int(HeaderMode::header);
        const int duplicate = int(HeaderMode::duplicate);
        const int data = int(HeaderMode::data);
        QTest::newRow("header skips row 1")
            << header << 10 << false << QStringList{} << QList<int>{2, 3, 4, 5, 6};
        QTest::newRow("duplicate starts at row 1")
            << duplicate << 3 << false << QStringList{} << QList<int>{1, 2, 3};
        QTest::newRow("data shows every row")
            << data << 10 << false << QStringList{} << QList<int>{1, 2, 3, 4, 5, 6};
        // The limit counts only the rows shown. Row 1 has katakana too, but as the header it is
        // skipped before counting, so both places go to rows 3 and 4.
        QTest::newRow("problems, header: row 1 takes no place")
            << header << 2 << true << QStringList{} << QList<int>{3, 4};
        QTest::newRow("problems, duplicate: row 1 shown")
            << duplicate << 2 << true << QStringList{} << QList<int>{1, 3};
        // Rows are chosen by their exact keys: with C003:0 ignored, row 3 goes although C003:1 is
        // still active. Highlighting is looser, as the highlight test shows.
        QTest::newRow("problems, one key ignored")
            << header << 10 << true << QStringList{"C003:0"} << QList<int>{4, 5};
        QTest::newRow("problems, only the short row")
            << data << 10 << true << QStringList{"C003:0", "C003:1"} << QList<int>{4};
        QTest::newRow("problems, all ignored")
            << data << 10 << true << QStringList{"C001:-1", "C003:0", "C003:1"} << QList<int>{};
    }
    void rows() {
        QFETCH(int, mode);
        QFETCH(int, limit);
        QFETCH(bool, problem_only);
        QFETCH(QStringList, ignored);
        QFETCH(QList<int>, shown);
        const auto data = six_rows();
        const PreviewControls controls{static_cast<HeaderMode>(mode), limit, 1, 3, problem_only};
        QCOMPARE(numbers(select_preview_rows(*data, controls, active_keys(*data, ignored))), shown);
    }

    void rows_of_small_files_data() {
        QTest::addColumn<int>("row_count");
        QTest::addColumn<int>("mode");
        QTest::addColumn<QList<int>>("shown");
        QTest::newRow("empty file") << 0 << int(HeaderMode::header) << QList<int>{};
        QTest::newRow("empty file, data mode") << 0 << int(HeaderMode::data) << QList<int>{};
        QTest::newRow("header only") << 1 << int(HeaderMode::header) << QList<int>{};
        QTest::newRow("five rows") << 5 << int(HeaderMode::header) << QList<int>{2, 3, 4, 5};
    }
    void rows_of_small_files() {
        QFETCH(int, row_count);
        QFETCH(int, mode);
        QFETCH(QList<int>, shown);
        const auto data = make_record(std::vector<std::vector<std::string>>(row_count, {"a", "b"}));
        const PreviewControls controls{static_cast<HeaderMode>(mode), 10, 1, 2, false};
        // No record here has a finding and the problem filter is off, so an empty key set is
        // enough.
        QCOMPARE(numbers(select_preview_rows(*data, controls, {})), shown);
    }

    // The width of a label is the number of digits in the total: with 1234 rows, row 7 becomes
    // "0007", with 9 rows it stays "7".
    void row_labels_data() {
        QTest::addColumn<int>("row");
        QTest::addColumn<int>("total");
        QTest::addColumn<QString>("label");
        QTest::newRow("padded to four digits") << 7 << 1234 << "0007";
        QTest::newRow("nine rows") << 7 << 9 << "7";
        QTest::newRow("ten rows") << 2 << 10 << "02";
        QTest::newRow("full width") << 1234 << 1234 << "1234";
        QTest::newRow("one row") << 1 << 1 << "1";
    }
    void row_labels() {
        QFETCH(int, row);
        QFETCH(int, total);
        QFETCH(QString, label);
        QCOMPARE(QString::fromStdString(row_header_label(static_cast<std::size_t>(row),
                                                         static_cast<std::size_t>(total))),
                 label);
    }

    // A cell is highlighted when its column has an active key for a check that its row has in some
    // column. Row 5 has C003 in column 2 and row 9 has it in column 4, so both columns light up in
    // both rows. The short row 7 has only C001, which belongs to no column, so none of its cells
    // is highlighted.
    void highlights_follow_keys_across_rows() {
        // Row 5 has katakana only in column 2, row 9 only in column 4; row 7 is short.
        std::vector<std::vector<std::string>> rows(10, {"a", "b", "c", "d", "e", "f"});
        rows[4][2] = "ｱ";
        rows[8][4] = "ｲ";
        rows[6] = {"a", "b"};
        const auto data = make_record(rows);
        const PreviewControls controls{HeaderMode::header, 10, 1, 6, false};

        const auto highlighted = [&](const QStringList& ignored) {
            const PreviewTable table = build_preview(*data, controls, active_keys(*data, ignored));
            QStringList cells; // "row:column" of every highlighted cell
            // The preview starts at column 1, so the display index `d` equals the 0-based column
            // in the keys.
            for (const PreviewRow& row : table.rows) {
                for (std::size_t d = 0; d < row.cells.size(); ++d) {
                    if (row.cells[d].highlighted)
                        cells << QString::fromStdString(row.label) + ':' + QString::number(d);
                }
            }
            return cells;
        };
        QCOMPARE(highlighted({}), (QStringList{"05:2", "05:4", "09:2", "09:4"}));
        // Row 9 keeps its highlight in column 2 although its only katakana is in the ignored
        // column 4: the ignored key removes a column, not the fact that the row has the check.
        QCOMPARE(highlighted({"C003:4"}), (QStringList{"05:2", "09:2"}));
        QCOMPARE(highlighted({"C003:2", "C003:4"}), QStringList{});
    }

    // The tooltip of a highlighted cell names why: the reasons of the checks that hold for its
    // own value, or, where only another column of the row has the check, those reasons and a
    // note that they come from elsewhere.
    void cell_reasons_data() {
        QTest::addColumn<QStringList>("ignored");
        QTest::addColumn<int>("row");    // display position
        QTest::addColumn<int>("column"); // display column
        QTest::addColumn<QString>("reasons");
        const QString kana = QString::fromUtf8("半角カタカナが含まれています");
        const QString digits = QString::fromUtf8("全角数字・半角数字が混在しています");
        const QString outside = QString::fromUtf8("CP932では表現できない文字が含まれています");
        const QString elsewhere = QString::fromUtf8("\n（この行の別の列で検出されたもの）");
        QTest::newRow("own value") << QStringList{} << 0 << 2 << kana;
        QTest::newRow("two checks, check order") << QStringList{} << 1 << 2 << digits + "\n" + kana;
        // The cell still holds katakana, but with C003:2 ignored that reason disappears entirely,
        // and is not passed off as coming from another column either.
        QTest::newRow("an ignored key is not named") << QStringList{"C003:2"} << 1 << 2 << digits;
        QTest::newRow("C004 variant of the cell's own value") << QStringList{} << 2 << 0 << outside;
        // Column 4 is active because of the "ｳ" in the next row, and this row has its own katakana
        // in column 2, so the plain "e" is highlighted with the note.
        QTest::newRow("highlighted through another column")
            << QStringList{} << 0 << 4 << kana + elsewhere;
        QTest::newRow("not highlighted") << QStringList{} << 0 << 1 << QString();
    }
    void cell_reasons() {
        QFETCH(QStringList, ignored);
        QFETCH(int, row);
        QFETCH(int, column);
        QFETCH(QString, reasons);
        const auto data = make_record({{"h0", "h1", "h2", "h3", "h4"},
                                       {"a", "b", "ｱ", "d", "e"},
                                       {"a", "b", "ｲ１2", "d", "ｳ"},
                                       {"é", "b", "c", "d", "e"}});
        const PreviewControls controls{HeaderMode::header, 10, 1, 5, false};
        const PreviewTable table = build_preview(*data, controls, active_keys(*data, ignored));
        const PreviewCell& cell =
            table.rows[static_cast<std::size_t>(row)].cells[static_cast<std::size_t>(column)];
        QCOMPARE(QString::fromStdString(cell.reasons), reasons);
        // Highlight and reasons must agree: a cell has a reason exactly when it is highlighted.
        QCOMPARE(cell.highlighted, !reasons.isEmpty());
    }

    // With the extra checks: an extra check of the cell's own value is its own, and a cell names
    // every reason it has, its own first and then, marked, those of other columns.
    void cell_reasons_with_extra_checks_data() {
        QTest::addColumn<int>("row");
        QTest::addColumn<int>("column");
        QTest::addColumn<QString>("reasons");
        const QString kana = QString::fromUtf8("半角カタカナが含まれています");
        const QString formula = QString::fromUtf8("数式として扱われる値です");
        const QString mojibake = QString::fromUtf8("文字化けの疑いがある文字が含まれています");
        const QString elsewhere = QString::fromUtf8("\n（この行の別の列で検出されたもの）");
        // The value holds both katakana and suspect characters, so both reasons are its own and no
        // note follows. The ordinary check comes before the extra one.
        QTest::newRow("a C and an X finding") << 0 << 0 << kana + "\n" + mojibake;
        // A blank line separates the cell's own reasons from those of other columns. The katakana
        // reason applies because the row has it in column 0 and the next row makes C003:1 active.
        QTest::newRow("own X finding and another column's")
            << 0 << 1 << formula + "\n\n" + kana + elsewhere;
        QTest::newRow("another column's only") << 0 << 2 << kana + elsewhere;
        // The "a" itself is harmless: C003:0 comes from the row above, and this row has katakana
        // in columns 1 and 2.
        QTest::newRow("a key of another row") << 1 << 0 << kana + elsewhere;
    }
    void cell_reasons_with_extra_checks() {
        QFETCH(int, row);
        QFETCH(int, column);
        QFETCH(QString, reasons);
        const auto data = std::make_shared<const CsvData>(record_from_values(
            "/nonexistent/extra.csv", Encoding::utf8, ',',
            {{"h0", "h1", "h2"}, {"ｶﾅ縺繧", "=1+1", "x"}, {"a", "ｲ", "ｱ"}}, true));
        const PreviewControls controls{HeaderMode::header, 10, 1, 3, false};
        const PreviewTable table = build_preview(*data, controls, active_keys(*data, {}));
        const PreviewCell& cell =
            table.rows[static_cast<std::size_t>(row)].cells[static_cast<std::size_t>(column)];
        QCOMPARE(QString::fromStdString(cell.reasons), reasons);
        QVERIFY(cell.highlighted);
    }

    // The widest row has four values, so the column end of 20 is cut to four. Columns without a
    // header name get a generated label with the 0-based index, hence "列 2" for the third. Empty
    // and missing values show the same placeholder, while a value of spaces is shown unchanged.
    void cells_and_headers() {
        // A header shorter than the widest row, an empty value, a missing one, spaces.
        const auto data = make_record({{"名前", "年齢"}, {"", "  ", "x", "y"}, {"a"}});
        PreviewControls controls{HeaderMode::header, 10, 1, 20, false};
        PreviewTable table = build_preview(*data, controls, {});
        QStringList labels;
        for (const std::string& label : table.column_labels)
            labels << QString::fromStdString(label);
        QCOMPARE(labels, (QStringList{"名前", "年齢", "列 2", "列 3"}));
        QCOMPARE(table.rows.size(), std::size_t{2});
        QCOMPARE(QString::fromStdString(table.rows[0].cells[0].text), QString("（空欄）"));
        QCOMPARE(QString::fromStdString(table.rows[0].cells[1].text), QString("  "));
        QCOMPARE(QString::fromStdString(table.rows[1].cells[3].text), QString("（空欄）"));

        // In data mode row 1 is an ordinary row, so its names are no longer labels and every
        // column gets a generated one. Columns 2 to 3 in the controls are indices 1 and 2 in the
        // labels.
        controls.header_mode = HeaderMode::data;
        controls.col_from = 2;
        controls.col_to = 3;
        table = build_preview(*data, controls, {});
        QCOMPARE(table.column_labels, (std::vector<std::string>{"列 1", "列 2"}));
        QCOMPARE(table.rows.front().label, std::string("1"));
    }
};

// Runs with a QCoreApplication, so the tests need no display; code that uses widgets would need
// QTEST_MAIN instead.
QTEST_GUILESS_MAIN(TstPreviewModel)
#include "tst_preview_model.moc"
