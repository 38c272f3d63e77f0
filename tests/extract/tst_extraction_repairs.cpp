// The extraction with repairs: what is written, what is counted and logged, the CP932 check on
// the repaired values, the line end, and both files left alone when either cannot be written.
#include "extract/csv_writer.h"
#include "extract/export.h"
#include "extract/repair_preview.h"
#include "read/csv_data.h"
#include "tests/support/records.h"
#include "text/cp932.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <string>
#include <vector>

using namespace kelvra;

namespace {

using Table = std::vector<std::vector<std::string>>;

// The values arrive already split, so a test can put quotes, commas or line breaks in a value
// without writing the CSV quoting itself. In header mode, row 1 of the table gives the column
// names.
CsvData make_data(const Table& rows) {
    return record_from_values("/data/in.csv", Encoding::utf8, ',', rows);
}

// encodeName gives the 8-bit form Qt uses for file names, so the exporter gets the same name that
// read_all and write_all open through QFile.
std::string bytes(const QString& path) {
    return QFile::encodeName(path).toStdString();
}

// An unreadable file gives a marker instead of empty content, so a comparison tells a missing file
// from one that was written empty.
QByteArray read_all(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

// QVERIFY and QCOMPARE leave just this function when they fail: the test is marked failed, yet the
// calling slot runs on. The QFile closes as it goes out of scope, so the content is in place
// before the export under test starts.
void write_all(const QString& path, const QByteArray& content) {
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(content), content.size());
}

QByteArray q(const std::string& text) {
    return QByteArray::fromStdString(text);
}

// The default line end is the one the tests expect from an export called without options, so a
// test about rules alone can leave it out.
ExtractionOptions with(RepairRules rules, OutputLineEnd line_end = OutputLineEnd::crlf) {
    return {rules, line_end};
}

RepairRules rules_of(std::initializer_list<RepairRule> list) {
    // Starts from the empty set and assigns back what with() returns, so rules_of({kana}) turns on
    // that one rule.
    RepairRules rules;
    for (const RepairRule rule : list)
        rules = rules.with(rule);
    return rules;
}

// Differs from what the exports here write, so finding it again shows that the file was not
// replaced.
const QByteArray OLD = "old,file\r\n";

// Values of every kind the rules touch, and their near misses, with a name to repair.
const Table MIXED = {
    {"ID", "ﾒﾓ ", "住所"},         {"1", "ｶﾞｽ", "東京都\u3000"}, {"2", "０９ＡＺ", "－＋．"},
    {"3", "a\u00A0b", "カ\u3099"}, {"4", "〜", "\u200Bx, y"},
};

} // namespace

// QTest runs the private slots one after another on the same object. The class has no fields: a
// slot builds what it needs itself and does not depend on another having run.
class TstExtractionRepairs : public QObject {
    Q_OBJECT

  private slots:
    // A file that no rule touches is written byte for byte as without rules, in every
    // encoding; LF differs from CR LF only in the records' ends.
    void untouched_values_and_line_ends() {
        // Row 2 carries quotes, a comma and a line break, so the quoting is exercised too. All the
        // characters exist in CP932, which the third encoding needs to give any output.
        const CsvData data = make_data({{"ID", "名前", "備考"},
                                        {"1", "佐藤 太郎", "\"引用\", 改行\n入り"},
                                        {"2", "ー。「」・ガパ", ""},
                                        {"3", "", "=1+2"}});
        // Source columns count from 0, so the output holds 備考, then 名前, then a column with no
        // source.
        const std::vector items{ExtractionItem::original(2, "備考"),
                                ExtractionItem::original(1, "名前"), ExtractionItem::blank("メモ")};
        for (const OutputEncoding encoding :
             {OutputEncoding::utf8, OutputEncoding::utf8_bom, OutputEncoding::cp932}) {
            const std::string plain = extraction_bytes(data, items, HeaderMode::header, encoding);
            // Two empty results would compare equal below and prove nothing.
            QVERIFY(!plain.empty());
            QCOMPARE(q(extraction_bytes(data, items, HeaderMode::header, encoding, nullptr,
                                        with(RepairRules::all()))),
                     q(plain));
            QByteArray lf = q(plain);
            // Replacing in the whole output works because no value holds a CR LF of its own; the
            // bare LF inside row 2 is the same on both sides.
            lf.replace("\r\n", "\n");
            QCOMPARE(q(extraction_bytes(data, items, HeaderMode::header, encoding, nullptr,
                                        with({}, OutputLineEnd::lf))),
                     lf);
            QCOMPARE(q(extraction_bytes(data, items, HeaderMode::header, encoding, nullptr,
                                        with(RepairRules::all(), OutputLineEnd::lf))),
                     lf);
        }
    }

    // The output, the counts and the change log of one pass: names first (row "—"), then row
    // by row in item order, with the labels of the rules that changed each value.
    void counts_and_change_log() {
        const CsvData data = make_data(MIXED);
        // The name "ﾒﾓ " needs two rules at once and " 備考" has no source column, so the log must
        // show a line with two labels and a line without a column number.
        const std::vector items{ExtractionItem::original(2, "住所"),
                                ExtractionItem::original(1, "ﾒﾓ "), ExtractionItem::blank(" 備考"),
                                ExtractionItem::original(0, "ID")};
        std::string out;
        std::string log;
        StringSink out_sink(out);
        StringSink log_sink(log);
        RepairCounts counts;
        QCOMPARE(write_extraction(data, items, HeaderMode::header, OutputEncoding::utf8, out_sink,
                                  {}, with(RepairRules::all(), OutputLineEnd::lf), &counts,
                                  &log_sink),
                 WriteStatus::written);
        // "－＋．" stays full-width: signs are a near miss for the rule that narrows letters and
        // digits. "x, y" is still quoted after losing its invisible first character, because of
        // the comma.
        QCOMPARE(q(out), QByteArray("住所,メモ,備考,ID\n"
                                    "東京都,ガス,,1\n"
                                    "－＋．,09AZ,,2\n"
                                    "ガ,a b,,3\n"
                                    "\"x, y\",～,,4\n"));
        // Rows and columns count from 1 here: the first record is row 2, and original(2, "住所") is
        // column 3. The item name appears as it was before its own repair. The options ask for LF,
        // but that governs the extraction alone: the log keeps CR LF and opens with a BOM.
        QCOMPARE(q(log),
                 QByteArray("\xEF\xBB\xBF行番号,列,項目名,規則,修正前,修正後\r\n"
                            "—,2,ﾒﾓ ,半角カナを全角にする、前後の空白を取り除く,ﾒﾓ ,メモ\r\n"
                            "—,—, 備考,前後の空白を取り除く, 備考,備考\r\n"
                            "2,3,住所,前後の空白を取り除く,東京都\u3000,東京都\r\n"
                            "2,2,ﾒﾓ ,半角カナを全角にする,ｶﾞｽ,ガス\r\n"
                            "3,2,ﾒﾓ ,全角英数字を半角にする,０９ＡＺ,09AZ\r\n"
                            "4,3,住所,分かれた濁点・半濁点を結合する,カ\u3099,ガ\r\n"
                            "4,2,ﾒﾓ ,見えない文字を取り除く,a\u00A0b,a b\r\n"
                            "5,3,住所,見えない文字を取り除く,\"\u200Bx, y\",\"x, y\"\r\n"
                            "5,2,ﾒﾓ ,CP932にない記号を置き換える,〜,～\r\n"));
        // Nine values changed, one per log line: 2 names, then 2, 1, 2 and 2 in rows 2 to 5. The
        // counts by rule add up to 10, since "ﾒﾓ " counts under both kana and spaces.
        QCOMPARE(counts.changed_values(), 9u);
        QCOMPARE(counts.changed(RepairRule::kana), 2u);
        QCOMPARE(counts.changed(RepairRule::spaces), 3u);
        QCOMPARE(counts.changed(RepairRule::invisible), 2u);
        QCOMPARE(counts.changed(RepairRule::mojibake), 0u);
        const std::vector<RepairSummaryLine> summary = repair_summary(counts);
        // Six rules changed something; mojibake, at 0, gets no summary line.
        QCOMPARE(summary.size(), 6u);
        QCOMPARE(summary.front().label, repair_rule_info(RepairRule::invisible).label);
        QCOMPARE(summary.back().label, repair_rule_info(RepairRule::spaces).label);
        QCOMPARE(repaired_values_text(1234567), std::string("1,234,567 値"));
        QCOMPARE(repaired_values_text(999), std::string("999 値"));

        // In mode data row 1 is a record like the others.
        log.clear();
        // Both sinks still write into these strings, so the first pass has to be cleared before
        // they are used again.
        out.clear();
        QCOMPARE(write_extraction(data, std::vector{ExtractionItem::original(1, "列 2")},
                                  HeaderMode::data, OutputEncoding::utf8, out_sink, {},
                                  with(rules_of({RepairRule::kana})), nullptr, &log_sink),
                 WriteStatus::written);
        // The CR LF in front pins the record of row 1 to the start of a line, and the "2,2,"
        // behind it shows row 2 following directly. The space after メモ remains because just the
        // kana rule is on.
        QVERIFY(log.find("\r\n1,2,列 2,半角カナを全角にする,ﾒﾓ ,メモ \r\n2,2,") !=
                std::string::npos);
    }

    // With cp932 on, the characters it maps no longer refuse a CP932 export; one that no rule
    // maps still does, with today's text, and only it is listed.
    void cp932_judges_the_repaired_values() {
        QTemporaryDir dir;
        const QString target = dir.filePath("out.csv");
        const std::vector items{ExtractionItem::original(0, "記号")};
        const CsvData mapped = make_data({{"記号"}, {"—¥–•"}, {"〜‖−¢£¬"}});
        const ExtractionOptions cp932 = with(rules_of({RepairRule::cp932}));

        // Exported without rules first, to show that it is the rule that lets the next call
        // through.
        ExportResult result = export_extraction(mapped, items, HeaderMode::header,
                                                OutputEncoding::cp932, bytes(target));
        QCOMPARE(result.kind, ExportResult::Kind::refused);
        result = export_extraction(mapped, items, HeaderMode::header, OutputEncoding::cp932,
                                   bytes(target), {}, cp932);
        QCOMPARE(result.kind, ExportResult::Kind::written);
        // Counts values, not characters: ten characters are replaced, in two values.
        QCOMPARE(result.counts.changed(RepairRule::cp932), 2u);
        const QByteArray written = read_all(target);
        std::string decoded;
        QVERIFY(cp932_decode(
            std::string_view(written.constData(), static_cast<std::size_t>(written.size())),
            decoded));
        QCOMPARE(q(decoded), QByteArray("記号\r\n―￥－・\r\n～∥－￠￡￢\r\n"));

        // The target holds the export from above; with OLD in its place, a write by the refused
        // export would show.
        write_all(target, OLD);
        const CsvData emoji = make_data({{"記号"}, {"—😀〜"}, {"¥"}});
        result = export_extraction(emoji, items, HeaderMode::header, OutputEncoding::cp932,
                                   bytes(target), {}, cp932, bytes(dir.filePath("log.csv")));
        QCOMPARE(result.kind, ExportResult::Kind::refused);
        // Row 2 is counted with the header as row 1. The — and 〜 beside the 😀 and the ¥ of row 3
        // are mapped before the check, so they are not failures.
        QCOMPARE(result.failures, (std::vector<Cp932Failure>{{2, 0, U'😀'}}));
        QCOMPARE(QString::fromStdString(result.message),
                 QString::fromStdString(cp932_refusal_message(result.failures, items)));
        QCOMPARE(read_all(target), OLD);
        // The refused export leaves no change log behind, nor any other visible file.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{"out.csv"});

        // The name too is judged repaired.
        const CsvData name = make_data({{"〜"}, {"a"}});
        QCOMPARE(export_extraction(name, std::vector{ExtractionItem::original(0, "〜")},
                                   HeaderMode::header, OutputEncoding::cp932, bytes(target), {},
                                   cp932)
                     .kind,
                 ExportResult::Kind::written);
        // 0x81 0x60 is ～ in CP932, the character that replaces 〜.
        QCOMPARE(read_all(target), QByteArray("\x81\x60\r\na\r\n"));
    }

    // The change log is in place before the extraction file; when it cannot be written, or
    // the write is stopped, neither file changes.
    void both_files_or_neither() {
        QTemporaryDir dir;
        const QString target = dir.filePath("out.csv");
        const QString log = dir.filePath("log.csv");
        const CsvData data = make_data(MIXED);
        const std::vector items{ExtractionItem::original(1, "ﾒﾓ ")};
        const ExtractionOptions kana = with(rules_of({RepairRule::kana}));

        write_all(target, OLD);
        // The folder "missing" does not exist, so the log cannot be created although the target
        // could be written. change_log_failed tells the caller which of the two files was at
        // fault.
        ExportResult result =
            export_extraction(data, items, HeaderMode::header, OutputEncoding::utf8, bytes(target),
                              {}, kana, bytes(dir.filePath("missing/log.csv")));
        QCOMPARE(result.kind, ExportResult::Kind::failed);
        QVERIFY(result.change_log_failed);
        QVERIFY(!result.message.empty());
        QCOMPARE(read_all(target), OLD);

        write_all(log, OLD);
        // A callback that returns false asks the export to stop. Both files hold OLD beforehand,
        // so a change to either would show.
        result = export_extraction(
            data, items, HeaderMode::header, OutputEncoding::utf8, bytes(target),
            [](std::uint64_t, std::uint64_t) { return false; }, kana, bytes(log));
        QCOMPARE(result.kind, ExportResult::Kind::cancelled);
        QCOMPARE(read_all(target), OLD);
        QCOMPARE(read_all(log), OLD);

        // The reverse case: the log could be written, the extraction cannot. A new log left here
        // would describe changes in a file that does not exist, so the old content has to remain.
        result = export_extraction(data, items, HeaderMode::header, OutputEncoding::utf8,
                                   bytes(dir.filePath("missing/out.csv")), {}, kana, bytes(log));
        QCOMPARE(result.kind, ExportResult::Kind::failed);
        QVERIFY(!result.change_log_failed);
        QCOMPARE(read_all(log), OLD);

        result = export_extraction(data, items, HeaderMode::header, OutputEncoding::utf8,
                                   bytes(target), {}, kana, bytes(log));
        QCOMPARE(result.kind, ExportResult::Kind::written);
        // The name and ｶﾞｽ. These two changes and the header line make up the three line ends
        // counted in the log below.
        QCOMPARE(result.counts.changed(RepairRule::kana), 2u);
        QCOMPARE(read_all(target), QByteArray("メモ \r\nガス\r\n０９ＡＺ\r\na\u00A0b\r\n〜\r\n"));
        QCOMPARE(read_all(log).count("\r\n"), 3);

        // Without a rule the log is its header alone.
        result = export_extraction(data, items, HeaderMode::header, OutputEncoding::utf8,
                                   bytes(target), {}, {}, bytes(log));
        QCOMPARE(result.kind, ExportResult::Kind::written);
        QCOMPARE(read_all(log), QByteArray("\xEF\xBB\xBF行番号,列,項目名,規則,修正前,修正後\r\n"));
    }

    // The dialog's preview counts what the writer counts, and keeps the first five changes of
    // each rule in the writer's order.
    void preview_matches_the_writer() {
        Table rows = MIXED;
        // Eight more half-width values bring kana to 10 changes in header mode and 11 in data
        // mode, so the limit of samples per rule is really reached.
        for (int i = 0; i < 8; ++i)
            rows.push_back({std::to_string(10 + i), "ｱ" + std::to_string(i), ""});
        const CsvData data = make_data(rows);
        const std::vector items{ExtractionItem::original(1, "ﾒﾓ "),
                                ExtractionItem::original(2, "住所")};
        for (const HeaderMode mode : {HeaderMode::header, HeaderMode::data}) {
            RepairCounts counts;
            std::string out;
            StringSink sink(out);
            QCOMPARE(write_extraction(data, items, mode, OutputEncoding::utf8, sink, {},
                                      with(RepairRules::all()), &counts),
                     WriteStatus::written);
            const auto preview = preview_repairs(data, items, mode, RepairRules::all());
            QVERIFY(preview);
            QVERIFY(preview->counts == counts);
            const auto& kana = preview->samples[static_cast<std::size_t>(RepairRule::kana)];
            QCOMPARE(kana.size(), REPAIR_SAMPLES_PER_RULE);
            // The name first; in mode data row 1 is a record like the others.
            const std::size_t second = mode == HeaderMode::header ? 1 : 2;
            // An empty row marks the item's name. In header mode the samples run name, row 2; in
            // data mode name, row 1, row 2. So ｶﾞｽ sits at index 1 or 2.
            QCOMPARE(kana[0].row, std::optional<std::size_t>());
            QCOMPARE(kana[second].row, std::optional<std::size_t>(2));
            QCOMPARE(kana[second].before, std::string("ｶﾞｽ"));
            QCOMPARE(kana[second].after, std::string("ガス"));
        }
        // Stopped by its callback, the preview gives no result at all rather than partial counts.
        QVERIFY(!preview_repairs(data, items, HeaderMode::header, RepairRules::all(),
                                 [](std::uint64_t, std::uint64_t) { return false; }));
    }

    void shown_values_and_the_change_log_name() {
        QCOMPARE(shown_repair_value("a\u00A0b\u200B\tc"),
                 std::string("「a[U+00A0]b[U+200B][U+0009]c」"));
        QCOMPARE(shown_repair_value("東京都\u3000", 40), std::string("「東京都\u3000」"));
        // The limit counts characters, not bytes: the three kana kept are nine bytes in UTF-8.
        QCOMPARE(shown_repair_value("あいうえお", 3), std::string("「あいう…」"));
        // Just the last extension makes way for the suffix; a name without one, as below, still
        // ends in .csv.
        QCOMPARE(change_log_path_for("/data/out.tar.csv"),
                 std::string("/data/out.tar_変更一覧.csv"));
        QCOMPARE(change_log_path_for("out"), std::string("out_変更一覧.csv"));
    }
};

QTEST_GUILESS_MAIN(TstExtractionRepairs)
#include "tst_extraction_repairs.moc"
