// Every place that tells about a finding says the same about it: for files in UTF-8, CP932 and
// UTF-16 of both byte orders, with and without the extra checks, under each header mode. The
// expected findings are worked out here from the values alone, with the check predicates and
// the rules of which values are tested, and every side is compared with them: the tally, the
// rows list and its marks, kelvra-cli rows, the report's problem rows and the preview's
// highlights and tooltips.
#include "app/issue_rows_model.h"
#include "app/preview_model.h"
#include "read/reader.h"
#include "report/report.h"
#include "results/facts.h"
#include "text/cp932.h"
#include "text/utf8.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <map>
#include <sstream>

using namespace kelvra;

namespace {

// The values of the fixture, as text. Column 4 is all digits below its header (X002 in header
// mode only), column 5 too, with a header of digits that is itself short (X002 in row 1 when
// row 1 is data). Row 9 is short and row 10 empty.
const std::vector<std::vector<std::string>> VALUES = {
    {"id", "name", "kana", "note", "code", "77", "memo"},
    {"1", "山田", "ｱｲｳ", "１2", "00123", "0012", "ok"},
    {"2", "é😀", "ｶﾅ縺繧", "??", "0456", "12", "=SUM(A1)"},
    {"3", "カ\u3099", "ok", "x\u00A0y", "12", "123", "5.8E+11"},
    {"4", "a\uFFFDb", "ｻ", " lead", "7", "5", "end "},
    {"5", "縺繧", "ok", "1234567890123456", "00123", "0012", "ｱ\u200B"},
    {"6", "ok", "ok", "ok", "0456", "12", "全角　"},
    {"7", "ok?", "?", "@x", "12", "0012", "-1"},
    {"8", "short"},
    {},
    {"10", "😀", "ok", "ok", "00123", "0012", "ok"},
};

enum class FileEncoding { utf8, cp932, utf16le, utf16be };

// The fixture's bytes in `encoding`; characters that CP932 lacks become "x" in a CP932 file.
QByteArray file_bytes(FileEncoding encoding) {
    std::string text;
    for (const auto& row : VALUES) {
        for (std::size_t c = 0; c < row.size(); ++c)
            text += (c == 0 ? "" : ",") + row[c];
        text += "\r\n";
    }
    switch (encoding) {
    case FileEncoding::utf8:
        return QByteArray::fromStdString(text);
    case FileEncoding::cp932: {
        std::string out;
        std::size_t pos = 0;
        while (pos < text.size()) {
            const std::size_t begin = pos;
            (void)next_code_point(text, pos);
            if (!cp932_encode(std::string_view(text).substr(begin, pos - begin), out))
                out += 'x';
        }
        return QByteArray::fromStdString(out);
    }
    case FileEncoding::utf16le:
    case FileEncoding::utf16be: {
        const bool le = encoding == FileEncoding::utf16le;
        QByteArray out = le ? QByteArray("\xFF\xFE") : QByteArray("\xFE\xFF");
        for (const char16_t unit : QString::fromStdString(text).toStdU16String()) {
            const char low = static_cast<char>(unit & 0xFF);
            const char high = static_cast<char>(unit >> 8);
            out += le ? low : high;
            out += le ? high : low;
        }
        return out;
    }
    }
    return {};
}

QString key_text(IssueKey key) {
    return QString::fromLatin1(check_code(key.code).data(), 4) + ':' + QString::number(key.column);
}

// What the checks find in the values of a record, worked out from the values alone.
struct Expected {
    // By row number: for each column, the checks that hold for its value (check_bit, with
    // ALT_REASON_BIT for C004's second reason), and whether the row is short.
    std::map<std::size_t, std::vector<unsigned>> cells;
    std::map<std::size_t, bool> short_rows;
    std::map<std::size_t, std::vector<std::uint8_t>> invisible; // X005's character by column
    std::map<IssueKey, std::vector<std::size_t>> rows;          // by key, ascending

    [[nodiscard]] unsigned cell(std::size_t row, std::size_t column) const {
        const auto& columns = cells.at(row);
        return column < columns.size() ? columns[column] : 0;
    }
    // The row's checks in the order the row records them: field by field from the left, and
    // within a field in check order.
    [[nodiscard]] std::vector<Check> row_order(std::size_t row) const {
        std::vector<Check> order;
        for (const unsigned bits : cells.at(row)) {
            for (const CheckInfo& info : CHECK_CATALOGUE) {
                if ((bits & check_bit(info.check)) &&
                    std::find(order.begin(), order.end(), info.check) == order.end())
                    order.push_back(info.check);
            }
        }
        return order;
    }
    // The reason of a check as the row records it first: that of its leftmost value.
    [[nodiscard]] std::string first_reason(std::size_t row, Check code) const {
        const auto& columns = cells.at(row);
        for (std::size_t c = 0; c < columns.size(); ++c) {
            if (columns[c] & check_bit(code))
                return reason_of(row, c, code);
        }
        return std::string(reason_text({code}));
    }
    [[nodiscard]] std::string reason_of(std::size_t row, std::size_t column, Check code) const {
        const bool alt = code == Check::C004 && (cell(row, column) & ALT_REASON_BIT) != 0;
        const std::uint8_t detail = code == Check::X005 ? invisible.at(row)[column] : 0;
        return std::string(reason_text({code, alt, detail}));
    }
};

Expected expected_findings(const CsvData& data, bool test_cp932, bool extra, HeaderMode mode) {
    Expected expected;
    const std::size_t columns = data.column_count();
    // X002: in a column whose data values are all ASCII digits, those not starting with 0 that
    // are shorter than the longest one starting with 0.
    const std::size_t first_data_row = mode == HeaderMode::header ? 2 : 1;
    std::vector<std::size_t> zero_led(columns, 0);
    std::vector<bool> digits_only(columns, true);
    for (std::size_t n = first_data_row; n <= data.row_count(); ++n) {
        const Row row = data.row(n);
        for (std::size_t c = 0; c < row.size(); ++c) {
            if (row[c].empty())
                continue;
            if (!is_ascii_digits(row[c]))
                digits_only[c] = false;
            else if (row[c].front() == '0')
                zero_led[c] = std::max(zero_led[c], row[c].size());
        }
    }
    for (std::size_t n = 1; n <= data.row_count(); ++n) {
        const Row row = data.row(n);
        auto& cells = expected.cells[n];
        auto& invisible = expected.invisible[n];
        expected.short_rows[n] = row.size() != columns;
        for (std::size_t c = 0; c < row.size(); ++c) {
            const std::string_view value = row[c];
            unsigned bits = 0;
            std::uint8_t character = 0;
            if (!value.empty()) {
                bits = value_check_bits(value, test_cp932, c + 1 == row.size());
                if (extra) {
                    bits |= extra_value_check_bits(value, character);
                    if (n >= first_data_row && digits_only[c] &&
                        lost_leading_zero(value, zero_led[c]))
                        bits |= check_bit(Check::X002);
                }
            }
            cells.push_back(bits);
            invisible.push_back(character);
            for (const CheckInfo& info : CHECK_CATALOGUE) {
                if (bits & check_bit(info.check))
                    expected.rows[{info.check, static_cast<std::int64_t>(c)}].push_back(n);
            }
        }
        if (expected.short_rows[n])
            expected.rows[{Check::C001, WHOLE_ROW_COLUMN}].push_back(n);
    }
    return expected;
}

using KeyRows = std::map<QString, std::vector<std::size_t>>;

// The rows of every issue key in the report's table "問題のあるデータ".
KeyRows report_rows(const CsvData& data, HeaderMode mode) {
    std::ostringstream out;
    ReportOptions options;
    options.header_mode = mode;
    build_report(data, options, 0, out);
    KeyRows rows;
    static const QRegularExpression problem_row(
        R"(<tr><td class="num">(\d+)</td><td>([CX]\d{3})</td><td class="num">([^<]+)</td>)");
    auto it = problem_row.globalMatch(QString::fromStdString(out.str()));
    while (it.hasNext()) {
        const auto match = it.next();
        const QString column = match.captured(3) == QString::fromUtf8("—")
                                   ? QStringLiteral("-1")
                                   : QString::number(match.captured(3).toInt() - 1);
        rows[match.captured(2) + ':' + column].push_back(match.captured(1).toULongLong());
    }
    return rows;
}

// The rows kelvra-cli rows lists for `key`, and its exit status.
std::pair<std::vector<std::size_t>, int> cli_rows(const QString& path, IssueKey key, bool extra,
                                                  HeaderMode mode) {
    QStringList args{"rows",
                     path,
                     "--issue",
                     key_text(key),
                     "--json",
                     "--header-mode",
                     QString::fromLatin1(header_mode_name(mode).data())};
    if (extra)
        args << "--extra-checks";
    QProcess process;
    process.start(QStringLiteral(KELVRA_CLI), args);
    process.waitForFinished(60000);
    std::vector<std::size_t> rows;
    const QJsonArray listed =
        QJsonDocument::fromJson(process.readAllStandardOutput()).object()["rows"].toArray();
    for (const QJsonValue& row : listed)
        rows.push_back(static_cast<std::size_t>(row.toObject()["row"].toInteger()));
    return {rows, process.exitCode()};
}

QString rows_text(const std::vector<std::size_t>& rows) {
    QStringList texts;
    for (const std::size_t row : rows)
        texts << QString::number(row);
    return texts.join(',');
}

} // namespace

class TstFindingsAgree : public QObject {
    Q_OBJECT

  private slots:
    void initTestCase() { QVERIFY(dir.isValid()); }

    void every_side_agrees_data() {
        QTest::addColumn<int>("encoding");
        QTest::addColumn<bool>("extra");
        QTest::addColumn<int>("header_mode");
        const std::pair<const char*, FileEncoding> encodings[] = {
            {"UTF-8", FileEncoding::utf8},
            {"CP932", FileEncoding::cp932},
            {"UTF-16LE", FileEncoding::utf16le},
            {"UTF-16BE", FileEncoding::utf16be}};
        for (const auto& [name, encoding] : encodings) {
            QTest::addRow("%s", name) << int(encoding) << false << int(HeaderMode::header);
            for (const HeaderMode mode :
                 {HeaderMode::header, HeaderMode::duplicate, HeaderMode::data}) {
                QTest::addRow("%s, extra checks, %s", name, header_mode_name(mode).data())
                    << int(encoding) << true << int(mode);
            }
        }
    }
    void every_side_agrees() {
        QFETCH(int, encoding);
        QFETCH(bool, extra);
        QFETCH(int, header_mode);
        const auto file_encoding = static_cast<FileEncoding>(encoding);
        const auto mode = static_cast<HeaderMode>(header_mode);
        const QString path = dir.filePath(QStringLiteral("agree-%1.csv").arg(encoding));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(file_bytes(file_encoding));
        file.close();

        ReadOptions options;
        options.extra_checks = extra;
        ReadResult read = read_csv(path.toStdString(), options);
        QVERIFY(read.ok());
        const std::shared_ptr<const CsvData> data = std::move(read.data);
        // Every file but a CP932 one can hold characters that CP932 lacks.
        const Expected expected =
            expected_findings(*data, file_encoding != FileEncoding::cp932, extra, mode);

        // Every disagreement, so that a failure shows all of them at once.
        QStringList problems;
        const auto check = [&](bool holds, const QString& what) {
            if (!holds)
                problems << what;
        };

        // The tally and every list of a result line's rows.
        std::set<IssueKey> active;
        QStringList tally;
        for (const IssueCount& line : data->tally(mode)) {
            tally << key_text(line.key) + '=' + QString::number(line.count);
            active.insert(line.key);
        }
        QStringList wanted;
        for (const auto& [key, rows] : expected.rows)
            wanted << key_text(key) + '=' + QString::number(rows.size());
        check(tally == wanted, "tally " + tally.join(' ') + " | wanted " + wanted.join(' '));

        const KeyRows reported = report_rows(*data, mode);
        for (const auto& [key, rows] : expected.rows) {
            const QString name = key_text(key);
            const QString want = rows_text(rows);
            const IssueRowsModel model(data, key, mode);
            std::vector<std::size_t> listed;
            QStringList unmarked;
            for (int r = 0; r < model.rowCount(); ++r) {
                listed.push_back(model.row_number(r));
                // The list marks the characters that make the check hold.
                if (key.code != Check::C001 &&
                    model
                        .data(model.index(r, IssueRowsModel::value_column),
                              IssueRowsModel::TriggerRangesRole)
                        .toList()
                        .isEmpty())
                    unmarked << QString::number(listed.back());
            }
            check(rows_text(listed) == want,
                  name + " rows list " + rows_text(listed) + " | wanted " + want);
            check(unmarked.isEmpty(),
                  name + " rows list: nothing marked in row " + unmarked.join(','));
            const auto [cli, status] = cli_rows(path, key, extra, mode);
            check(rows_text(cli) == want && status == 0,
                  name + " kelvra-cli rows " + rows_text(cli) + " status " +
                      QString::number(status) + " | wanted " + want);
            const std::vector<std::size_t> in_report =
                reported.count(name) ? reported.at(name) : std::vector<std::size_t>{};
            check(rows_text(in_report) == want,
                  name + " report " + rows_text(in_report) + " | wanted " + want);
        }
        for (const auto& [name, rows] : reported) {
            check(std::any_of(expected.rows.begin(), expected.rows.end(),
                              [&](const auto& entry) { return key_text(entry.first) == name; }),
                  name + " report " + rows_text(rows) + " | wanted none");
        }

        // Every cell of the preview: highlighted where a check of its row has an active key in
        // its column, with the reasons of its own value and, marked, those of other columns.
        PreviewControls controls{mode, static_cast<int>(data->row_count()), 1,
                                 static_cast<int>(data->column_count()), false};
        const PreviewTable table = build_preview(*data, controls, active);
        const std::size_t first_row = mode == HeaderMode::header ? 2 : 1;
        QCOMPARE(table.rows.size(), data->row_count() + 1 - first_row);
        for (std::size_t r = 0; r < table.rows.size(); ++r) {
            const std::size_t n = first_row + r;
            for (std::size_t c = 0; c < table.rows[r].cells.size(); ++c) {
                const PreviewCell& cell = table.rows[r].cells[c];
                const unsigned own = expected.cell(n, c);
                const auto key_active = [&](Check code) {
                    return active.contains({code, static_cast<std::int64_t>(c)});
                };
                // Its own reasons in check order, then the other columns' in the row's order.
                QStringList own_lines;
                for (const CheckInfo& info : CHECK_CATALOGUE) {
                    if ((own & check_bit(info.check)) && key_active(info.check))
                        own_lines << QString::fromStdString(expected.reason_of(n, c, info.check));
                }
                QStringList other_lines;
                for (const Check code : expected.row_order(n)) {
                    if (!(own & check_bit(code)) && key_active(code))
                        other_lines << QString::fromStdString(expected.first_reason(n, code));
                }
                QString reasons = own_lines.join('\n');
                if (!other_lines.isEmpty()) {
                    reasons += (own_lines.isEmpty() ? "" : "\n\n") + other_lines.join('\n') + '\n' +
                               QString::fromUtf8(OTHER_COLUMN_NOTE.data());
                }
                const QString shown = QString::fromStdString(cell.reasons);
                check(cell.highlighted == !reasons.isEmpty() && shown == reasons,
                      QStringLiteral("preview row %1 column %2: ").arg(n).arg(c) +
                          (cell.highlighted ? "" : "not highlighted ") + "[" +
                          QString(shown).replace('\n', " / ") + "] | wanted [" +
                          QString(reasons).replace('\n', " / ") + "]");
            }
        }
        for (const QString& problem : problems)
            qWarning("%s", qPrintable(problem));
        QVERIFY2(problems.isEmpty(),
                 qPrintable(QString::number(problems.size()) + " disagreements, listed above"));
    }

  private:
    QTemporaryDir dir;
};

QTEST_GUILESS_MAIN(TstFindingsAgree)
#include "tst_findings_agree.moc"
