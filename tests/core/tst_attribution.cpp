/*
 * Tests Attribution, which tells where in a record each check has findings, by holding its
 * different views against each other. Field hits are recounted into columns and a tally, stepping
 * through marks is compared with a search of all rows and cells, and the rows listed for X002 are
 * compared with expected numbers. The first two tests use the large generated table of
 * mixed_rows(), the last one small tables written by hand. An Attribution is built from a record
 * and a header mode, so another reading of row 1 takes a new Attribution but not a new record.
 */
#include "read/record_builder.h"
#include "results/attribution.h"
#include "tests/support/records.h"

#include <QTest>

#include <map>

// Table below is an alias of this type, so this declaration also serves addColumn<Table> and
// QFETCH. It has to stand at global scope.
Q_DECLARE_METATYPE(std::vector<std::vector<std::string>>)

using namespace kelvra;

namespace {

using Table = std::vector<std::vector<std::string>>;

CsvData record(const Table& rows, Encoding encoding = Encoding::utf8, bool extra = false) {
    return record_from_values("/data/a.csv", encoding, ',', rows, extra);
}

// Rows mixing every check, several findings per field, short and empty rows, and a column of
// digits under a header of digits (X002 differs with the reading of row 1).
Table mixed_rows() {
    const std::vector<std::string> pool = {"",
                                           "v",
                                           "１2",
                                           "ｱ",
                                           "\xEF\xBF\xBD",
                                           "é",
                                           "カ\u3099",
                                           "??",
                                           "x ",
                                           "x\u3000",
                                           "１2ｱ??",
                                           "😀 ",
                                           "①",
                                           "a\t",
                                           "=A1",
                                           "5E+3",
                                           " v",
                                           "x\u00A0",
                                           "縺繧",
                                           "0012",
                                           "12",
                                           "1234567890123456"};
    // Read as data, the 7 is a value shorter than 0012, so row 1 itself gets an X002 finding. Read
    // as the header, it gets none.
    Table rows{{"7", "a", "b", "c", "d", "e", "f"}};
    // A fixed seed and unsigned 32-bit arithmetic, which wraps by definition, give the same table
    // on every run and platform.
    std::uint32_t seed = 12345;
    const auto next = [&] {
        seed = seed * 1103515245u + 12345u;
        // Uses the upper bits, for values from 0 to 32767, because the low bits of a generator of
        // this kind repeat after short periods.
        return (seed >> 16) & 0x7FFF;
    };
    for (int r = 0; r < 600; ++r) {
        // About one row in seven is cut to between 0 and 6 fields, and the others get all 7. A
        // length of 0 gives the empty rows.
        std::vector<std::string> row(next() % 7 == 0 ? next() % 7 : 7);
        for (auto& value : row)
            value = pool[next() % pool.size()];
        // Column 0 must hold nothing but digits for X002 to apply, so the value drawn from the
        // pool is replaced: about a third become 0012, the rest 12. An empty row has no first
        // field to set.
        if (!row.empty())
            row[0] = next() % 3 == 0 ? "0012" : "12";
        rows.push_back(row);
    }
    return rows;
}

// Makes text such as C003:2, so that a failed comparison shows readable keys. The code is taken as
// exactly four characters.
QString key_text(IssueKey key) {
    return QString::fromLatin1(check_code(key.code).data(), 4) + ':' + QString::number(key.column);
}

} // namespace

class TstAttribution : public QObject {
    Q_OBJECT

  private slots:
    // The hits of one scan per row give the columns of each check, and counted over the rows
    // they give the tally, for every encoding, with and without the extra checks, under both
    // readings of row 1.
    void field_hits_give_the_columns_and_the_tally_data() {
        // The enums travel as int, which needs no metatype declaration, and the test casts them
        // back.
        QTest::addColumn<int>("encoding");
        QTest::addColumn<bool>("extra");
        QTest::addColumn<int>("mode");
        for (const Encoding encoding : {Encoding::utf8, Encoding::cp932, Encoding::utf16le}) {
            const QByteArray name = encoding_label(encoding).data();
            QTest::addRow("%s", name.data()) << int(encoding) << false << int(HeaderMode::header);
            QTest::addRow("%s, extra, header", name.data())
                << int(encoding) << true << int(HeaderMode::header);
            QTest::addRow("%s, extra, data", name.data())
                << int(encoding) << true << int(HeaderMode::data);
        }
    }
    void field_hits_give_the_columns_and_the_tally() {
        QFETCH(int, encoding);
        QFETCH(bool, extra);
        QFETCH(int, mode);
        const CsvData data = record(mixed_rows(), static_cast<Encoding>(encoding), extra);
        const Attribution attribution(data, static_cast<HeaderMode>(mode));
        // The index i is a position in this list, not a row number. row_findings_at() and
        // append_field_hits() take the position, while columns_for() takes the row number
        // numbers[i]. Rows outside the list must have no findings, or the recount would fall short
        // of the tally.
        const auto& numbers = data.issue_row_numbers();
        std::map<IssueKey, std::size_t> recount; // the tally again, from the hits
        Row scratch;
        for (std::size_t i = 0; i < numbers.size(); ++i) {
            const RowFindings findings = attribution.row_findings_at(i);
            // C001 concerns the whole row and is not looked for among the field hits, so it is
            // counted here under column -1.
            if (findings.has(Check::C001))
                ++recount[{Check::C001, -1}];
            // A new vector for each row, since hits are appended to it and those of earlier rows
            // would be counted again. The scratch row is shared by all the calls.
            std::vector<FieldHit> hits;
            attribution.append_field_hits(i, scratch, hits);
            for (const CheckInfo& info : CHECK_CATALOGUE) {
                if (is_row_check(info.check))
                    continue;
                std::vector<std::int64_t> from_hits;
                for (const FieldHit& hit : hits) {
                    // A hit stands for one field and holds its checks as bits, so a field with
                    // three findings is one hit that adds to three counts.
                    if (hit.checks & check_bit(info.check)) {
                        from_hits.push_back(hit.column);
                        ++recount[{info.check, hit.column}];
                    }
                }
                // The vectors are compared in order, so the hits must come in the same column
                // order as columns_for() gives.
                QCOMPARE(from_hits, attribution.columns_for(numbers[i], info.check));
                QCOMPARE(!from_hits.empty(), findings.has(info.check));
            }
        }
        // The recount is a std::map, sorted by key. Comparing the two lists as they stand
        // therefore requires the tally to be in key order too.
        QStringList tally;
        for (const IssueCount& line : attribution.tally())
            tally << key_text(line.key) + '=' + QString::number(line.count);
        QStringList wanted;
        for (const auto& [key, count] : recount)
            wanted << key_text(key) + '=' + QString::number(count);
        QCOMPARE(tally, wanted);
        // Makes sure that many different keys took part, as two empty lists would also be equal.
        QVERIFY(tally.size() > 10);
    }

    // Stepping from mark to mark, forwards or backwards, visits exactly the marks that a look
    // at every row and cell finds, in order: a row's own mark (C001) before its cells.
    void next_mark_visits_every_mark_in_order() {
        const CsvData data = record(mixed_rows(), Encoding::utf8, true);
        const Attribution attribution(data, HeaderMode::header);
        std::set<IssueKey> active;
        for (const IssueCount& line : attribution.tally())
            active.insert(line.key);
        // Some keys ignored, C001's among them in the second round.
        for (const bool c001_ignored : {false, true}) {
            // Starts from all the keys in the tally, then drops some. A cell whose only finding is
            // a dropped key must no longer count as a mark.
            std::set<IssueKey> keys = active;
            keys.erase({Check::C003, 2});
            keys.erase({Check::X002, 0});
            if (c001_ignored)
                keys.erase({Check::C001, -1});
            // The reference list, made without next_mark(): rows from 1, the row's own mark first,
            // then its cells from left to right.
            std::vector<MarkPosition> every;
            for (std::size_t n = 1; n <= data.row_count(); ++n) {
                const RowFindings row = attribution.row_findings(n);
                if (!attribution.row_mark(row, keys).empty())
                    every.push_back({n, WHOLE_ROW_COLUMN});
                // Runs over all the columns of the record, also in short rows, where fields are
                // missing.
                for (std::size_t c = 0; c < data.column_count(); ++c) {
                    if (Attribution::cell_marked(row, c, keys))
                        every.push_back({n, static_cast<std::int64_t>(c)});
                }
            }
            QVERIFY(every.size() > 100);
            // A negative column stands for a whole row. Such marks must be present in the first
            // round and gone once C001 is ignored.
            QCOMPARE(std::any_of(every.begin(), every.end(),
                                 [](const MarkPosition& m) { return m.column < 0; }),
                     !c001_ignored);
            // Rows count from 1, so {0, 0} lies before every mark. Each call must return a mark
            // beyond the one passed in, or the loop would not end.
            std::vector<MarkPosition> forward;
            for (auto mark = attribution.next_mark({0, 0}, keys); mark;
                 mark = attribution.next_mark(*mark, keys))
                forward.push_back(*mark);
            QVERIFY(forward == every);
            // Starts one row past the end and steps back. Inserting at the front turns the
            // descending visit into the ascending order of the reference list.
            std::vector<MarkPosition> backward;
            for (auto mark = attribution.next_mark({data.row_count() + 1, 0}, keys, false); mark;
                 mark = attribution.next_mark(*mark, keys, false))
                backward.insert(backward.begin(), *mark);
            QVERIFY(backward == every);
        }
        // With no keys there is nothing to stop at, so the result is empty.
        QVERIFY(!attribution.next_mark({1, 0}, {}));
    }

    // X002 tests a column's data values: row 1 is one of them where it does not name the
    // columns. Its findings hold under the readings of row 1 that they name.
    void leading_zeros_under_each_reading_data() {
        QTest::addColumn<Table>("rows");
        QTest::addColumn<QString>("header_rows"); // X002's rows in column 0, mode header
        QTest::addColumn<QString>("data_rows");   // the same in modes duplicate and data
        QTest::newRow("row 1 above the digits") << Table{{"0012"}, {"12"}} << ""
                                                << "2";
        QTest::newRow("a name above the digits") << Table{{"abc"}, {"0012"}, {"12"}} << "3"
                                                 << "";
        QTest::newRow("row 1 itself short") << Table{{"99"}, {"0012"}, {"12"}} << "3"
                                            << "1,3";
        // In mode header the longest value with a leading zero is 012, so 12 is too short and 123
        // is not. As data, 00123 sets the length at 5, and 12 and 123 both fall short. 012 is
        // shorter as well but begins with a zero and is not listed.
        QTest::newRow("row 1 longer") << Table{{"00123"}, {"012"}, {"12"}, {"123"}} << "3"
                                      << "3,4";
        // An empty value, unlike abc, does not keep the column from being tested, so both readings
        // list row 3.
        QTest::newRow("empty row 1") << Table{{""}, {"0012"}, {"12"}} << "3"
                                     << "3";
    }
    void leading_zeros_under_each_reading() {
        QFETCH(Table, rows);
        QFETCH(QString, header_rows);
        QFETCH(QString, data_rows);
        // One record serves all three modes, so the findings stored in it have to hold for either
        // reading of row 1.
        const CsvData data = record(rows, Encoding::utf8, true);
        for (const auto& [mode, wanted] :
             {std::pair{HeaderMode::header, header_rows}, std::pair{HeaderMode::data, data_rows},
              std::pair{HeaderMode::duplicate, data_rows}}) {
            const Attribution attribution(data, mode);
            const RowNumbers listed = attribution.rows_for({Check::X002, 0});
            QStringList numbers;
            for (std::size_t i = 0; i < listed.size(); ++i)
                numbers << QString::number(listed[i]);
            QCOMPARE(numbers.join(','), wanted);
            // The tally and each row's findings say the same.
            std::size_t counted = 0;
            // Sums X002 over all columns. These tables have a single column, so the sum must equal
            // the number of rows listed.
            for (const IssueCount& line : attribution.tally())
                counted += line.key.code == Check::X002 ? line.count : 0;
            QCOMPARE(counted, listed.size());
            for (std::size_t n = 1; n <= data.row_count(); ++n) {
                // lower_bound() gives the position of the first listed row not below n, which is
                // size() when there is none. The bound is therefore tested before the list is
                // indexed.
                const bool listed_here =
                    listed.lower_bound(n) < listed.size() && listed[listed.lower_bound(n)] == n;
                QCOMPARE(attribution.row_findings(n).has(Check::X002), listed_here);
            }
        }
    }
};

QTEST_GUILESS_MAIN(TstAttribution)
#include "tst_attribution.moc"
