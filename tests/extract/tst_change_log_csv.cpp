// The change log is quoted exactly as the extraction writer quotes its records.
#include "extract/csv_writer.h"
#include "platform/byte_sink.h"
#include "repair/repair.h"

#include <QTest>

#include <array>
#include <string>

using namespace kelvra;

// Builds one header and one record by both routes and asks for identical bytes. No expected text
// is spelled out, so a row states only that the two routes agree on its field.
class TstChangeLogCsv : public QObject {
    Q_OBJECT

  private slots:
    void same_as_the_writer_data() {
        QTest::addColumn<QByteArray>("field");
        QTest::newRow("plain") << QByteArray("ガス料金");
        QTest::newRow("empty") << QByteArray("");
        QTest::newRow("comma") << QByteArray("a,b");
        QTest::newRow("double quotes") << QByteArray("\"a\"\"b\"");
        QTest::newRow("CR") << QByteArray("a\rb");
        QTest::newRow("LF") << QByteArray("a\nb");
        QTest::newRow("VT") << QByteArray("a\vb");
        QTest::newRow("FF") << QByteArray("a\fb");
        QTest::newRow("FS") << QByteArray("a\x1c"
                                          "b");
        QTest::newRow("GS") << QByteArray("a\x1d"
                                          "b");
        QTest::newRow("RS") << QByteArray("a\x1e"
                                          "b");
        QTest::newRow("NEL") << QByteArray("a\u0085b");
        QTest::newRow("LS") << QByteArray("a\u2028b");
        QTest::newRow("PS") << QByteArray("a\u2029b");
        QTest::newRow("bare: tab, semicolon, pipe, spaces") << QByteArray(" a\tb;c|d\u3000");
        // The explicit 4 keeps the bytes after the NUL.
        QTest::newRow("bare: NUL and other controls") << QByteArray("a\0b\x1f", 4);
    }

    void same_as_the_writer() {
        QFETCH(QByteArray, field);
        const std::string_view value(field.constData(), static_cast<std::size_t>(field.size()));

        std::string log;
        append_change_log_header(log);
        // The second number is zero-based here and one-based in the output: 1 is matched by "2"
        // below, while 7 stays 7.
        append_change_log_record(
            log, {7, 1, value, RepairRules{}.with(RepairRule::invisible), value, value});

        std::string written;
        StringSink sink(written);
        CsvRecordWriter writer(OutputEncoding::utf8_bom, sink);
        writer.record(CHANGE_LOG_HEADER);
        const std::string labels = repair_rule_labels(RepairRules{}.with(RepairRule::invisible));
        // These are views, so labels and field must stay alive until the record is written. The
        // value stands both inside the record and at its end.
        const std::array<std::string_view, 6> fields{"7", "2", value, labels, value, value};
        writer.record(fields);
        // The output is compared only after finish has reported success.
        QCOMPARE(writer.finish(), WriteStatus::written);

        QCOMPARE(QByteArray::fromStdString(log), QByteArray::fromStdString(written));
    }
};

QTEST_GUILESS_MAIN(TstChangeLogCsv)
#include "tst_change_log_csv.moc"
