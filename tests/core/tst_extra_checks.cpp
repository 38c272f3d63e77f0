// The extra checks X001 to X007: what fires, what nearly does and must not, and that a record
// read without them holds exactly the findings of the seven.
#include "checks/checks.h"
#include "read/csv_data.h"
#include "read/record_builder.h"
#include "results/attribution.h"
#include "tests/support/records.h"

#include <QTest>

#include <algorithm>

using namespace kelvra;

namespace {

using Table = std::vector<std::vector<std::string>>;

// Walks the catalogue and not the bits, so the codes come in catalogue order however they were
// set. No bits give an empty string, which is what the rows for near misses expect.
QString codes_of(unsigned bits) {
    QStringList codes;
    for (const CheckInfo& info : CHECK_CATALOGUE) {
        if ((bits & check_bit(info.check)) != 0)
            codes << QString::fromUtf8(info.code.data(), static_cast<int>(info.code.size()));
    }
    return codes.join(',');
}

// "row:code,code;row:code" for every row with findings, codes in recorded order.
QString findings_text(const CsvData& data) {
    QStringList parts;
    // The index is a position in issue_row_numbers(), which is also what findings_at() takes;
    // findings(), used further down, takes a row number instead. A code found in two columns of a
    // row appears twice, as in "3:C003,X002,X002".
    for (std::size_t i = 0; i < data.issue_row_numbers().size(); ++i) {
        QStringList codes;
        for (const Finding& f : data.findings_at(i))
            codes << QString::fromUtf8(check_code(f.code).data(), 4);
        parts << QString::number(data.issue_row_numbers()[i]) + ":" + codes.join(',');
    }
    return parts.join(';');
}

// Gives "code:column=count" for each tally line, in the order of the tally. Columns count from 0,
// and a finding that belongs to the row and not to a value has column -1: one short row reads
// "C001:-1=1".
QString tally_text(const CsvData& data) {
    QStringList parts;
    for (const IssueCount& issue : data.tally(HeaderMode::header))
        parts << QString::fromUtf8(check_code(issue.key.code).data(), 4) + ":" +
                     QString::number(issue.key.column) + "=" + QString::number(issue.count);
    return parts.join(';');
}

// A column named "値" above `values`, one per row.
Table column_of(const QStringList& values) {
    // The heading takes row 1, so values[i] is in row i + 2: the third value of a list is reported
    // as row 4.
    Table rows{{"値"}};
    for (const QString& value : values)
        rows.push_back({value.toStdString()});
    return rows;
}

} // namespace

Q_DECLARE_METATYPE(Table)

class TstExtraChecks : public QObject {
    Q_OBJECT

  private slots:
    // The expected text is the complete set of extra codes, so each row also proves that no other
    // extra check fires on its value. "-2e-05" must give X001 without X004, which means that a
    // signed number in exponent notation counts as a number there.
    void one_value_data() {
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("codes");
        // X001: exponent notation as spreadsheets write it.
        QTest::newRow("X001 5.82876E+11") << "5.82876E+11"
                                          << "X001";
        QTest::newRow("X001 1.5E+3") << "1.5E+3"
                                     << "X001";
        QTest::newRow("X001 lower e, minus") << "-2e-05"
                                             << "X001";
        QTest::newRow("not X001: no sign after E") << "1.5E3"
                                                   << "";
        QTest::newRow("not X001: E5 alone") << "E5"
                                            << "";
        QTest::newRow("not X001: no digits after E") << "1E+"
                                                     << "";
        QTest::newRow("not X001: text around") << "1E+3円"
                                               << "";
        // X003: an optional sign and 16 or more digits.
        QTest::newRow("X003 16 digits") << "1234567890123456"
                                        << "X003";
        QTest::newRow("X003 signed") << "-12345678901234567"
                                     << "X003";
        QTest::newRow("not X003: 15 digits") << "123456789012345"
                                             << "";
        QTest::newRow("not X003: decimal part") << "1234567890123456.5"
                                                << "";
        // X004: starts like a formula and is not a number.
        QTest::newRow("X004 =") << "=SUM(A1:A3)"
                                << "X004";
        QTest::newRow("X004 + telephone") << "+81-3-1234-5678"
                                          << "X004";
        QTest::newRow("X004 @") << "@user"
                                << "X004";
        QTest::newRow("X004 - text") << "-abc"
                                     << "X004";
        QTest::newRow("not X004: -123") << "-123"
                                        << "";
        QTest::newRow("not X004: +1.5") << "+1.5"
                                        << "";
        QTest::newRow("not X004: = inside") << "a=b"
                                            << "";
        // X005: invisible characters.
        QTest::newRow("X005 U+00A0") << "a\u00A0b"
                                     << "X005";
        QTest::newRow("X005 zero width space") << "\u200Bx"
                                               << "X005";
        QTest::newRow("X005 BOM inside") << "x\uFEFF"
                                         << "X005";
        QTest::newRow("X005 bell") << "x\ay"
                                   << "X005";
        QTest::newRow("X005 word joiner") << "a\u2060"
                                          << "X005";
        QTest::newRow("not X005: tab") << "a\tb"
                                       << "";
        QTest::newRow("not X005: line end") << "a\r\nb"
                                            << "";
        QTest::newRow("not X005: U+2010 hyphen") << "a\u2010b"
                                                 << "";
        // X006: a leading half-width or full-width space.
        QTest::newRow("X006 space") << " x"
                                    << "X006";
        QTest::newRow("X006 ideographic space") << "\u3000山田"
                                                << "X006";
        QTest::newRow("not X006: trailing space") << "x "
                                                  << "";
        // X007: U+FFFD, or two or more of 縺 繧 繝.
        QTest::newRow("X007 two 縺") << "縺ｧ縺・"
                                     << "X007";
        // The characters are counted together: one 繧 and one 繝 make two. A single one, as in the
        // row for 縺 below, is not enough, while one U+FFFD is.
        QTest::newRow("X007 繧 and 繝") << "繧繝"
                                        << "X007";
        QTest::newRow("X007 replacement") << "a\uFFFDb"
                                          << "X007";
        QTest::newRow("not X007: 縺 once") << "縺"
                                           << "";
        QTest::newRow("not X007: kana") << "です"
                                        << "";
        // Plain values.
        QTest::newRow("0 alone") << "0"
                                 << "";
        QTest::newRow("text") << "山田太郎"
                              << "";
    }
    void one_value() {
        QFETCH(QString, value);
        QFETCH(QString, codes);
        std::uint8_t invisible = 0;
        QCOMPARE(codes_of(extra_value_check_bits(value.toStdString(), invisible)), codes);
    }

    void invisible_reason_names_the_first_data() {
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("reason");
        // Two rows hold the same pair of characters in opposite order. The reason follows the
        // position in the value: U+00A0 is named where it comes before U+200B, and U+200B where it
        // comes first, so neither code point takes precedence.
        QTest::newRow("U+00A0") << "a\u00A0b\u200B"
                                << "見えない文字（U+00A0）が含まれています";
        QTest::newRow("U+200B") << "\u200Ba\u00A0"
                                << "見えない文字（U+200B）が含まれています";
        QTest::newRow("U+0007") << "\a"
                                << "見えない文字（U+0007）が含まれています";
        QTest::newRow("U+FEFF") << "a\uFEFF"
                                << "見えない文字（U+FEFF）が含まれています";
    }
    void invisible_reason_names_the_first() {
        QFETCH(QString, value);
        QFETCH(QString, reason);
        // The table is a single row, so the value is in row 1, where headings otherwise stand, and
        // is checked there as well. The last argument turns the extra checks on.
        const CsvData data =
            record_from_values("/tmp/x.csv", Encoding::utf8, ',', {{value.toStdString()}}, true);
        const auto findings = data.findings(1);
        const auto x005 = std::find_if(findings.begin(), findings.end(),
                                       [](const Finding& f) { return f.code == Check::X005; });
        QVERIFY(x005 != findings.end());
        const std::string_view text = reason_text(*x005);
        QCOMPARE(QString::fromUtf8(text.data(), static_cast<int>(text.size())), reason);
    }

    // X002 looks at the whole column: every data value ASCII digits, and a value starting with
    // 0 that is longer than one that does not.
    void lost_leading_zero_data() {
        QTest::addColumn<QStringList>("values");
        QTest::addColumn<QString>("findings");
        // 0123456 has 7 digits and starts with 0, so a length of 7 is the measure: 123456 in row 3
        // has 6 and is reported, 1234567 in row 4 has 7 and is not.
        QTest::newRow("postal codes") << QStringList{"0123456", "123456", "1234567"} << "3:X002";
        QTest::newRow("several short")
            << QStringList{"0312345678", "312345678", "9012", "99"} << "3:X002;4:X002;5:X002";
        QTest::newRow("0 alone") << QStringList{"0", "5"} << "";
        QTest::newRow("no value starts with 0") << QStringList{"12", "3"} << "";
        QTest::newRow("one value not digits") << QStringList{"0123", "123", "12-3"} << "";
        // A blank value is neither reported nor counted as a value that is not digits; otherwise
        // row 3 would silence the column as 12-3 does above.
        QTest::newRow("blank values skipped") << QStringList{"0123", "", "123"} << "4:X002";
        QTest::newRow("all as long") << QStringList{"0123", "1234"} << "";
        // The first row names the column: its value decides nothing.
        QTest::newRow("header ignored") << QStringList{"012", "12"} << "3:X002";
    }
    void lost_leading_zero() {
        QFETCH(QStringList, values);
        QFETCH(QString, findings);
        const CsvData data =
            record_from_values("/tmp/x.csv", Encoding::utf8, ',', column_of(values), true);
        QCOMPARE(findings_text(data), findings);
        for (const std::size_t row : data.issue_row_numbers())
            QCOMPARE(Attribution(data, HeaderMode::header).columns_for(row, Check::X002),
                     std::vector<std::int64_t>{0});
    }

    // The row's findings: the seven's first, field by field, then X002 at the row's end.
    void findings_order_and_attribution() {
        // In row 3 the X002 for column 1 comes after X005 and X006 for column 3, since a column
        // can be judged only when its last row is known. 123456 is one digit shorter than 0123456,
        // and -123 is a number and so no X004.
        const Table rows{{"ID", "郵便", "式", "備考"},
                         {"1", "0123456", "=A1", "ｱ 先頭"},
                         {"2", "123456", "-123", " a\a"}};
        const CsvData data = record_from_values("/tmp/x.csv", Encoding::utf8, ',', rows, true);
        QCOMPARE(findings_text(data), QString("2:X004,C003;3:X005,X006,X002"));
        // The tally is ordered by code and then by column, not by where a finding was met: C003
        // stands before X004 though row 2 records them the other way round.
        QCOMPARE(tally_text(data), QString("C003:3=1;X002:1=1;X004:2=1;X005:3=1;X006:3=1"));
        QCOMPARE(Attribution(data, HeaderMode::header).columns_for(3, Check::X006),
                 std::vector<std::int64_t>{3});
        QCOMPARE(Attribution(data, HeaderMode::header).columns_for(2, Check::X004),
                 std::vector<std::int64_t>{2});
        QVERIFY(data.extra_checks());
    }

    // X002 is settled after the pass and laid out with the other findings: two columns in one
    // row, a short row (C001 first), a row with X002 alone, and rows with only the seven's
    // findings around them.
    void lost_zeros_among_other_findings() {
        // Column a is measured by 0123 (4 digits), which marks 123 in row 3 and 12 in row 4;
        // column b by 0456, which marks 456 in row 3 and 45 in row 5. The short row 4 still takes
        // part in the columns that it has.
        const Table rows{{"a", "b", "c"},      {"0123", "0456", "x"}, {"123", "456", "ｱ"},
                         {"12", "0456"},       {"1234", "45", "y"},   {"0123", "0456", "ｲ"},
                         {"1234", "4567", "z"}};
        const CsvData data = record_from_values("/tmp/x.csv", Encoding::utf8, ',', rows, true);
        QCOMPARE(findings_text(data), QString("3:C003,X002,X002;4:C001,X002;5:X002;6:C003"));
        QCOMPARE(tally_text(data), QString("C001:-1=1;C003:2=2;X002:0=2;X002:1=2"));
        // The outer brackets around the expected vector are needed: the preprocessor would take
        // the comma in {0, 1} for one between macro arguments.
        QCOMPARE(Attribution(data, HeaderMode::header).columns_for(3, Check::X002),
                 (std::vector<std::int64_t>{0, 1}));
        QCOMPARE(Attribution(data, HeaderMode::header).columns_for(5, Check::X002),
                 std::vector<std::int64_t>{1});
        QCOMPARE(data.total_findings(), std::size_t{7});
    }

    // Without the switch the record is the one of the seven checks alone.
    void off_by_default() {
        const Table rows{{"a", "b"}, {"=1+1", "ｱ"}, {"5.8E+11", "é"}};
        const CsvData off = record_from_values("/tmp/x.csv", Encoding::utf8, ',', rows);
        QCOMPARE(findings_text(off), QString("2:C003;3:C004"));
        QCOMPARE(tally_text(off), QString("C003:1=1;C004:1=1"));
        QVERIFY(!off.extra_checks());
        QVERIFY(Attribution(off, HeaderMode::header).columns_for(2, Check::X004).empty());
    }

    // Split between threads, with chunks that start inside quoted values, the findings are
    // those of one thread: X002's lengths are taken back with the rows read on a false footing.
    void chunks_agree_with_one_thread() {
        std::string text = "ID,郵便,備考\n";
        for (int i = 0; i < 3000; ++i) {
            // Every 97th row gets a four-digit number, from 1005 on, while the others get 0 and
            // six digits. The column's measure is thus 7, and the four-digit rows are its X002
            // findings.
            const std::string zip =
                i % 97 == 5 ? std::to_string(1000 + i) : "0" + std::to_string(100000 + i);
            text += std::to_string(i) + "," + zip + ",";
            // The quoted value contains a line that looks like a row of its own. A chunk that
            // starts there and takes it for one sees 0123456789 in the first column and =x in the
            // second: the first would turn shorter IDs into X002, the second would stop the 郵便
            // column from being all digits. Both effects have to be undone for the comparison to
            // hold.
            text += i % 13 == 0 ? "\"a\n0123456789,=x\n\"" : (i % 7 == 0 ? " x" : "y");
            text += "\n";
        }
        const auto one =
            record_from_text("/tmp/x.csv", text, Encoding::utf8, ',', BuildOptions{1, 1}, true);
        const auto many =
            record_from_text("/tmp/x.csv", text, Encoding::utf8, ',', BuildOptions{4, 64}, true);
        QVERIFY(one.ok() && many.ok());
        // Two records that both lack X002 would also agree, so the comparison means something only
        // if the single thread found it.
        QVERIFY(findings_text(*one.data).contains("X002"));
        QCOMPARE(findings_text(*many.data), findings_text(*one.data));
        QCOMPARE(tally_text(*many.data), tally_text(*one.data));
    }
};

// The macro supplies main() without an application object. The .moc include has to come after the
// class, because a class with Q_OBJECT that is defined in a .cpp file gets its meta-object code
// from there.
QTEST_APPLESS_MAIN(TstExtraChecks)
#include "tst_extra_checks.moc"
