// Runs the built kelvra-cli on small files and checks what `inspect` prints and returns.
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

#include "cli_process.h"

#include <fcntl.h>
#include <unistd.h>

namespace {

using Run = CliRun;

// `args` begins with the command name, so usage tests can put together the whole command line
// themselves.
Run run_cli(const QStringList& args) {
    return run_kelvra_cli(args);
}

// Decodes up to the first NUL byte, so text with an embedded NUL cannot be passed through it.
QString u(const char* utf8) {
    return QString::fromUtf8(utf8);
}

// "2:C001;3:C003,C002": every finding, grouped by row in recorded order.
QString findings_text(const QJsonArray& findings) {
    // A new group starts whenever the row differs from the one before: rows 2, 3, 3 give two
    // groups. The findings are not sorted here, so a row that came back later would show as a
    // second group and fail the comparison. `current` starts at -1, which no row equals, so
    // rows.last() is never called on an empty list.
    QStringList rows;
    int current = -1;
    for (const QJsonValue& value : findings) {
        const QJsonObject finding = value.toObject();
        const int row = finding["row"].toInt();
        if (row != current) {
            rows << QString::number(row) + ':' + finding["code"].toString();
            current = row;
        } else {
            rows.last() += ',' + finding["code"].toString();
        }
    }
    return rows.join(';');
}

// "C001:-1=1;C006:0=1": the tally lines in order; "!" after a count marks an ignored line.
QString issues_text(const QJsonArray& issues) {
    // The lines keep the order of the JSON array, so the comparison also checks how the command
    // sorts them. The column is the zero-based index; C001, which belongs to a row and not to a
    // column, has -1.
    QStringList lines;
    for (const QJsonValue& value : issues) {
        const QJsonObject issue = value.toObject();
        lines << QStringLiteral("%1:%2=%3%4")
                     .arg(issue["code"].toString())
                     .arg(issue["column"].toInt())
                     .arg(issue["count"].toInt())
                     .arg(issue["ignored"].toBool() ? "!" : "");
    }
    return lines.join(';');
}

// Test tables write JSON with ' for " to stay readable.
QString json_quotes(QString text) {
    // `text` is a copy, so the caller's string stays as it was. Rows whose values contain double
    // quotes write their JSON directly instead, because there the two kinds of quote could not be
    // told apart.
    return text.replace('\'', '"');
}

// Makes a table cell from plain numbers, one per column, which json_columns reads by index.
QJsonArray int_array(std::initializer_list<int> values) {
    QJsonArray array;
    for (const int value : values)
        array.append(value);
    return array;
}

} // namespace

// Most tests hand bytes to inspect_json, which writes them to a file, runs the command and parses
// its stdout; findings_text and issues_text then shrink the arrays to short strings that fit in a
// table row. The tests share only the temporary folder, and each one writes the files it needs, so
// they do not depend on one another's order.
class TstCliInspect : public QObject {
    Q_OBJECT

    QTemporaryDir dir;

    // An existing file of the same name is replaced. The file is closed on return, so the command
    // started afterwards sees all the bytes.
    QString write_file(const QString& name, const QByteArray& bytes) {
        const QString path = dir.filePath(name);
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
            file.write(bytes) != bytes.size())
            qFatal("cannot write fixture %s", qPrintable(path));
        return path;
    }

    // Runs `inspect --json --rows` on `bytes` and returns the parsed object (empty on failure).
    QJsonObject inspect_json(const QByteArray& bytes, const QStringList& extra = {},
                             int* status = nullptr) {
        // Each call overwrites the same fixture.csv. That works because a run has ended before the
        // next call begins.
        const QString path = write_file(QStringLiteral("fixture.csv"), bytes);
        const Run run = run_cli(QStringList{"inspect", path, "--json", "--rows"} + extra);
        // With a null `status` the exit code is dropped, so a test that cares about it has to pass
        // a pointer.
        if (status)
            *status = run.status;
        QJsonParseError error{};
        const QJsonDocument document = QJsonDocument::fromJson(run.out, &error);
        // Output that does not parse only gives a warning here. The caller gets an empty object
        // and fails in its own comparison, with the start of stdout and all of stderr already in
        // the log.
        if (error.error != QJsonParseError::NoError)
            qWarning("not JSON (%s): %s / %s", qPrintable(error.errorString()),
                     run.out.left(200).constData(), run.err.constData());
        return document.object();
    }

  private slots:
    void initTestCase() { QVERIFY(dir.isValid()); }

    // Bad command lines: status 2, nothing on stdout, the reason on stderr.
    void usage_errors_data() {
        // The arguments follow `inspect`. These tests do not create a.csv, and a file that cannot
        // be read ends in status 2 as well, so it is the reason text that proves the command line
        // was refused.
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("reason");
        QTest::newRow("no file") << QStringList{"--json"} << "FILE is missing";
        QTest::newRow("two files") << QStringList{"a.csv", "b.csv"} << "only one FILE";
        QTest::newRow("unknown option") << QStringList{"a.csv", "--colour"} << "'--colour'";
        QTest::newRow("bad mode") << QStringList{"a.csv", "--header-mode", "title"} << "'title'";
        QTest::newRow("mode without value")
            << QStringList{"a.csv", "--header-mode"} << "needs a value";
        QTest::newRow("ignore without colon")
            << QStringList{"a.csv", "--ignore", "C003"} << "'C003'";
        // The codes accepted without the extra checks end at C007.
        QTest::newRow("ignore unknown code")
            << QStringList{"a.csv", "--ignore", "C008:1"} << "'C008:1'";
        // C001 concerns whole rows, so the only key it takes is C001:-1. The other codes need a
        // column index of 0 or more, which the next row tests with -1.
        QTest::newRow("ignore C001 on a column")
            << QStringList{"a.csv", "--ignore=C001:0"} << "'C001:0'";
        QTest::newRow("ignore negative column")
            << QStringList{"a.csv", "--ignore", "C003:-1"} << "'C003:-1'";
        // The whole text after the colon must be a number; 2x is not read as 2.
        QTest::newRow("ignore junk column")
            << QStringList{"a.csv", "--ignore", "C003:2x"} << "'C003:2x'";
        QTest::newRow("ignore lower case")
            << QStringList{"a.csv", "--ignore", "c003:2"} << "'c003:2'";
        // The key itself is well formed. It is refused only because the option that turns the X
        // codes on is absent.
        QTest::newRow("ignore an extra check without them")
            << QStringList{"a.csv", "--ignore", "X001:0"} << "--ignore X001:0 needs --extra-checks";
        QTest::newRow("ignore names every kind of code")
            << QStringList{"a.csv", "--ignore", "Y001:0"}
            << "(C002:0 ... C007:N, X001:0 ... X007:N with --extra-checks, or C001:-1)";
        QTest::newRow("rows without json")
            << QStringList{"a.csv", "--rows"} << "--rows needs --json";
    }
    void usage_errors() {
        QFETCH(QStringList, args);
        QFETCH(QString, reason);
        const Run run = run_cli(QStringList{"inspect"} + args);
        QCOMPARE(run.status, 2);
        QVERIFY(run.out.isEmpty());
        QVERIFY2(QString::fromUtf8(run.err).contains(reason), run.err.constData());
    }

    // Files that cannot be read: status 2, stdout empty, the failure's own text on stderr.
    void unreadable_files_data() {
        // Null and empty differ: QByteArray() is null and means that no file is written, while an
        // empty but non-null array would mean an empty file.
        QTest::addColumn<QByteArray>("bytes"); // null: no file at all
        QTest::addColumn<QString>("failure");
        // The empty failure text is contained in any message, so for this row only the check that
        // stderr is not empty says something.
        QTest::newRow("missing") << QByteArray() << QString();
        // In CP932 0x81 opens a two-byte character that 0x20 cannot complete, and in UTF-8 0x81
        // cannot start a character. The message gives the whole range, positions 0 to 9.
        QTest::newRow("ten bytes of neither encoding")
            << QByteArray("\x81\x20\x81\x20\x81\x20\x81\x20\x81\x20", 10)
            << u("'unknown' codec can't decode bytes in position 0-9: "
                 "UTF-8 / CP932 のどちらでも読み込めませんでした");
        // For a single byte the message takes another form: it gives the byte's value and one
        // position.
        QTest::newRow("one byte") << QByteArray("\x81", 1)
                                  << u("'unknown' codec can't decode byte 0x81 in position 0: "
                                       "UTF-8 / CP932 のどちらでも読み込めませんでした");
        // The mark says UTF-8 but the bytes after it are CP932. The file is refused, not read as
        // CP932 after all.
        QTest::newRow("bom then cp932") << QByteArray("\xEF\xBB\xBF\x96\xBC\x91\x4F\r\n")
                                        << u("UTF-8 / CP932 のどちらでも読み込めませんでした");
        // One character over the limit of 131072. json_rows has the counterpart, a value of
        // exactly 131072 characters, which is accepted.
        QTest::newRow("value too long") << "a," + QByteArray(131073, 'x') + "\n"
                                        << "field larger than field limit (131072)";
    }
    void unreadable_files() {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, failure);
        // Nothing in this class creates absent.csv, so a null array tests a path that does not
        // exist.
        const QString path = bytes.isNull() ? dir.filePath(QStringLiteral("absent.csv"))
                                            : write_file(QStringLiteral("bad.csv"), bytes);
        // The text and the JSON form must fail alike; in particular the JSON form prints no
        // partial or empty object.
        for (const QStringList& extra : {QStringList{}, QStringList{"--json", "--rows"}}) {
            const Run run = run_cli(QStringList{"inspect", path} + extra);
            QCOMPARE(run.status, 2);
            QVERIFY(run.out.isEmpty());
            QVERIFY(!run.err.trimmed().isEmpty());
            QVERIFY2(QString::fromUtf8(run.err).contains(failure), run.err.constData());
        }
    }

    // A directory exists but cannot be read as a file. Only the presence of a message is checked,
    // not its wording.
    void directory_is_unreadable() {
        const Run run = run_cli({"inspect", dir.path(), "--json"});
        QCOMPARE(run.status, 2);
        QVERIFY(run.out.isEmpty());
        QVERIFY(!run.err.trimmed().isEmpty());
    }

    // The notices list: empty for a plain file, else each notice's kind, text and numbers.
    void json_notices() {
        const QString plain = write_file("plain.csv", "a,b\r\n1,2\r\n");
        const QJsonObject none =
            QJsonDocument::fromJson(run_cli({"inspect", plain, "--json"}).out).object();
        // toArray() also gives an empty array for a key that is absent, so isArray() is what
        // proves that the key is there.
        QVERIFY(none["notices"].isArray());
        QVERIFY(none["notices"].toArray().isEmpty());

        const QString path = write_file("notices.csv", "id,memo\r\n1,x\n2,\"open\r\n3,y\r\n");
        const Run run = run_cli({"inspect", path, "--json"});
        // Notices do not count as findings: the status stays 0 although there are two of them.
        QCOMPARE(run.status, 0);
        const QJsonArray notices = QJsonDocument::fromJson(run.out).object()["notices"].toArray();
        QCOMPARE(notices.size(), 2);
        const QJsonObject quote = notices[0].toObject();
        QCOMPARE(quote["kind"].toString(), "unclosed_quote");
        QCOMPARE(quote["text"].toString(),
                 u("3 行目の 2 列目（ファイルの 3 行目）で始まる引用符が閉じられず、末尾までの 2 "
                   "行が1つの値になっています。"));
        // Row, column and line all count from 1. Row and line agree here because no value before
        // this one holds a line break.
        QCOMPARE(quote["row"].toInt(), 3);
        QCOMPARE(quote["column"].toInt(), 2);
        QCOMPARE(quote["line"].toInt(), 3);
        QCOMPARE(quote["lines"].toInt(), 2);
        const QJsonObject ends = notices[1].toObject();
        QCOMPARE(ends["kind"].toString(), "mixed_line_ends");
        QCOMPARE(ends["text"].toString(), u("改行コードが混在しています：CR LF 1 行、LF 1 行"));
        // Only line ends between rows are counted: CR LF after the header and LF after 1,x. The
        // two CR LF inside the open quote belong to the value.
        QCOMPARE(ends["crlf"].toInt(), 1);
        QCOMPARE(ends["lf"].toInt(), 1);
        QCOMPARE(ends["cr"].toInt(), 0);

        // The text output: the same lines after the basic information.
        const QString text = QString::fromUtf8(run_cli({"inspect", path}).out);
        // This also pins the place of the block: after the column count, with one blank line
        // before it and one after.
        QVERIFY2(text.contains(u("列数：2\n\n読み込み時の注意：\n3 行目の 2 列目（ファイルの 3 "
                                 "行目）で始まる引用符が閉じられず、末尾までの 2 "
                                 "行が1つの値になっています。\n改行コードが混在しています：CR "
                                 "LF 1 行、LF 1 行\n\n1行目の扱い")),
                 qPrintable(text));
        QVERIFY(
            !QString::fromUtf8(run_cli({"inspect", plain}).out).contains(u("読み込み時の注意")));

        // The length is given because the literal is full of NUL bytes; as a plain C string it
        // would end right after the mark FE FF. The 12 bytes are the mark and five units: a, tab,
        // b, CR and LF.
        const QString utf16 =
            write_file("unicode.txt", QByteArray("\xFE\xFF\0a\0\t\0b\0\r\0\n", 12));
        const QJsonObject big =
            QJsonDocument::fromJson(run_cli({"inspect", utf16, "--json"}).out).object();
        QCOMPARE(big["encoding"].toString(), "UTF-16BE");
        QCOMPARE(big["encoding_name"].toString(), u("Unicode（UTF-16 BE・BOM付き）"));
        QCOMPARE(big["delimiter"].toString(), "\t");
        QCOMPARE(big["column_count"].toInt(), 2);
    }

    // The object's keys and the basic information of a few files.
    void json_basic_information() {
        // Both the file's name and its content go beyond the simplest case: a non-ASCII name, a
        // byte-order mark and tabs as delimiter.
        const QByteArray bytes = "\xEF\xBB\xBFid\tname\r\n1\tx\r\n2\ty\r\n";
        const QString path = write_file(QStringLiteral("タブ.csv"), bytes);
        const Run run = run_cli({"inspect", path, "--json"});
        QCOMPARE(run.status, 0);
        QVERIFY(run.err.isEmpty());
        const QJsonObject json = QJsonDocument::fromJson(run.out).object();
        // The keys are compared as a complete set, so a key added to or removed from the JSON
        // fails here until the list is changed too. `rows` is not among them because --rows was
        // not given.
        QStringList keys = json.keys();
        keys.sort();
        QStringList expected{"path",          "file_name",      "file_size",    "encoding",
                             "encoding_name", "had_bom",        "delimiter",    "delimiter_name",
                             "row_count",     "data_row_count", "column_count", "header_mode",
                             "columns",       "mismatch_count", "findings",     "issues",
                             "notices"};
        expected.sort();
        QCOMPARE(keys, expected);
        QCOMPARE(json["path"].toString(), path);
        QCOMPARE(json["file_name"].toString(), u("タブ.csv"));
        // The size counts the bytes on disk, the three of the mark included.
        QCOMPARE(json["file_size"].toInteger(), bytes.size());
        QCOMPARE(json["encoding"].toString(), "UTF-8");
        QCOMPARE(json["encoding_name"].toString(), u("Unicode（UTF-8）"));
        QCOMPARE(json["had_bom"].toBool(), true);
        QCOMPARE(json["delimiter"].toString(), "\t");
        QCOMPARE(json["delimiter_name"].toString(), u("タブ (Tab)"));
        QCOMPARE(json["row_count"].toInt(), 3);
        // One less than the row count, because in this header mode the first row is not data.
        QCOMPARE(json["data_row_count"].toInt(), 2);
        QCOMPARE(json["column_count"].toInt(), 2);
        QCOMPARE(json["header_mode"].toString(), "header");
        QCOMPARE(json["mismatch_count"].toInt(), 0);
        QCOMPARE(json["columns"].toArray().at(0).toObject()["name"].toString(), "id");
        QVERIFY(json["findings"].toArray().isEmpty());
        QVERIFY(json["issues"].toArray().isEmpty());
    }

    // Encoding, delimiter and rows as parsed, for the reading rules' own examples.
    void json_rows_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("encoding");
        QTest::addColumn<bool>("had_bom");
        QTest::addColumn<QString>("delimiter");
        // Both this text and the command's output are parsed before they are compared, so spacing
        // and the way a character is escaped make no difference.
        QTest::addColumn<QString>("rows"); // compact JSON

        QTest::newRow("empty file") << QByteArray("") << "UTF-8" << false << ","
                                    << "[]";
        QTest::newRow("bom only") << QByteArray("\xEF\xBB\xBF") << "UTF-8" << true << ","
                                  << "[]";
        // A single line break is one row without values, unlike the empty file above, which has no
        // rows at all.
        QTest::newRow("one line break") << QByteArray("\n") << "UTF-8" << false << ","
                                        << "[[]]";
        QTest::newRow("bom not in first value") << QByteArray("\xEF\xBB\xBFid,name\r\n") << "UTF-8"
                                                << true << "," << json_quotes("[['id','name']]");
        // Only the first mark is taken off. The second stays in the first value as U+FEFF.
        QTest::newRow("second bom stays") << QByteArray("\xEF\xBB\xBF\xEF\xBB\xBFid\n") << "UTF-8"
                                          << true << "," << u("[[\"\uFEFFid\"]]");
        QTest::newRow("cp932 japanese") << QByteArray("\x96\xBC\x91\x4F,\xB1\xB2\r\n") << "CP932"
                                        << false << "," << json_quotes(u("[['名前','ｱｲ']]"));
        QTest::newRow("a,b and one break")
            << QByteArray("a,b\n") << "UTF-8" << false << "," << json_quotes("[['a','b']]");
        // A line break ends a row and does not open another one: the first break closes a,b and
        // the second closes an empty row.
        QTest::newRow("a,b and two breaks")
            << QByteArray("a,b\n\n") << "UTF-8" << false << "," << json_quotes("[['a','b'],[]]");
        QTest::newRow("empty line between") << QByteArray("a,b\n\nc,d\n") << "UTF-8" << false << ","
                                            << json_quotes("[['a','b'],[],['c','d']]");
        // LF followed by CR is two line ends with an empty row between them, while CR LF is one.
        QTest::newRow("lf then cr")
            << QByteArray("a\n\rb") << "UTF-8" << false << "," << json_quotes("[['a'],[],['b']]");
        QTest::newRow("quoted line break kept") << QByteArray("\"x\r\ny\",z\n") << "UTF-8" << false
                                                << "," << json_quotes("[['x\\r\\ny','z']]");
        // Without a closing quote the value runs to the end of the file, line breaks included.
        QTest::newRow("unclosed quote takes the rest")
            << QByteArray("a,\"b\nc\nd") << "UTF-8" << false << ","
            << json_quotes("[['a','b\\nc\\nd']]");
        // Three quoting rules in one row: a doubled quote inside quotes is one quote, text after
        // the closing quote is added to the value (bc and d give bcd), and a quote that is not at
        // the start of a value is an ordinary character.
        QTest::newRow("doubled quotes and tail")
            << QByteArray("\"a\"\"b\",\"bc\"d,x\"y\n") << "UTF-8" << false << ","
            << QString("[[\"a\\\"b\",\"bcd\",\"x\\\"y\"]]");
        QTest::newRow("space kept")
            << QByteArray("a, b\n") << "UTF-8" << false << "," << json_quotes("[['a',' b']]");
        QTest::newRow("only a delimiter")
            << QByteArray(",\n") << "UTF-8" << false << "," << json_quotes("[['','']]");
        // Commas inside quotes do not count when the delimiter is chosen, so the two semicolons on
        // each line decide.
        QTest::newRow("semicolon, commas in quotes")
            << QByteArray("a;\"b,c\";d\n1;\"2,3\";4\n5;\"6,7\";8\n") << "UTF-8" << false << ";"
            << json_quotes("[['a','b,c','d'],['1','2,3','4'],['5','6,7','8']]");
        QTest::newRow("pipe") << QByteArray("a|b|c\n1|2|3\n") << "UTF-8" << false << "|"
                              << json_quotes("[['a','b','c'],['1','2','3']]");
        // Each line has one comma and one semicolon, so both would split it evenly; the comma
        // wins.
        QTest::newRow("comma and semicolon tie") << QByteArray("a,b;c\n1,2;3\n") << "UTF-8" << false
                                                 << "," << json_quotes("[['a','b;c'],['1','2;3']]");
        // The lines hold 2, 1, 3 and 0 commas, so no delimiter gives rows of equal length. The
        // comma is used, and the rows keep their different lengths.
        QTest::newRow("inconsistent falls back to comma")
            << QByteArray("a,b,c\n1,2\n3,4,5,6\n7\n") << "UTF-8" << false << ","
            << json_quotes("[['a','b','c'],['1','2'],['3','4','5','6'],['7']]");
        // A quote, a backslash, a tab and two control characters have to survive the JSON escaping
        // and come back as the same characters.
        QTest::newRow("escapes and controls")
            << QByteArray("\"q\"\"\",back\\slash,tab\there,\x01\x1f\n") << "UTF-8" << false << ","
            << QString("[[\"q\\\"\",\"back\\\\slash\",\"tab\\there\",\"\\u0001\\u001f\"]]");
        QTest::newRow("value at the limit")
            << "a," + QByteArray(131072, 'x') << "UTF-8" << false << ","
            << json_quotes("[['a','" + QString(131072, 'x') + "']]");
    }
    void json_rows() {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, encoding);
        QFETCH(bool, had_bom);
        QFETCH(QString, delimiter);
        QFETCH(QString, rows);
        const QJsonObject json = inspect_json(bytes);
        QCOMPARE(json["encoding"].toString(), encoding);
        QCOMPARE(json["had_bom"].toBool(), had_bom);
        QCOMPARE(json["delimiter"].toString(), delimiter);
        const QJsonArray expected = QJsonDocument::fromJson(rows.toUtf8()).array();
        QCOMPARE(json["rows"].toArray(), expected);
        // The count is checked against the rows themselves, so the two parts of the JSON cannot
        // drift apart.
        QCOMPARE(json["row_count"].toInt(), expected.size());
    }

    // Column profile and names under each header mode.
    void json_columns_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<QJsonArray>("non_empty");
        QTest::addColumn<QJsonArray>("blank");

        // The header row counts as filled cells too, so column a has 2. The second row stops after
        // x, and its two absent values count as blank.
        QTest::newRow("short second row")
            << QByteArray("a,b,c\nx\n") << "header" << QStringList{"a", "b", "c"}
            << int_array({2, 1, 1}) << int_array({0, 1, 1});
        // In this mode the names are built from the zero-based index. The empty row adds one blank
        // to each column.
        QTest::newRow("empty row between")
            << QByteArray("a,b\n\nc,d\n") << "data" << QStringList{u("列 0"), u("列 1")}
            << int_array({2, 2}) << int_array({1, 1});
        // A value of one space counts as filled. An empty header cell gets a generated name.
        QTest::newRow("space is filled")
            << QByteArray("a,,c\n ,x,\n") << "header" << QStringList{"a", u("列 1"), "c"}
            << int_array({2, 1, 1}) << int_array({0, 1, 1});
        // The fourth column exists only in the second row. The widest row sets the number of
        // columns, and the name that the header lacks is generated.
        const QByteArray named = u("ID,,名前\n1,2,3,4\n").toUtf8();
        const QStringList by_header{"ID", u("列 1"), u("名前"), u("列 3")};
        QTest::newRow("names, header")
            << named << "header" << by_header << int_array({2, 1, 2, 1}) << int_array({0, 1, 0, 1});
        QTest::newRow("names, duplicate") << named << "duplicate" << by_header
                                          << int_array({2, 1, 2, 1}) << int_array({0, 1, 0, 1});
        QTest::newRow("names, data")
            << named << "data" << QStringList{u("列 0"), u("列 1"), u("列 2"), u("列 3")}
            << int_array({2, 1, 2, 1}) << int_array({0, 1, 0, 1});
        // Equal names are kept as they are and not made unique, so a column can be identified only
        // by its index.
        QTest::newRow("same names") << QByteArray("a,a\n") << "header" << QStringList{"a", "a"}
                                    << int_array({1, 1}) << int_array({0, 0});
    }
    void json_columns() {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, mode);
        QFETCH(QStringList, names);
        QFETCH(QJsonArray, non_empty);
        QFETCH(QJsonArray, blank);
        const QJsonObject json = inspect_json(bytes, {"--header-mode", mode});
        QCOMPARE(json["header_mode"].toString(), mode);
        QCOMPARE(json["column_count"].toInt(), names.size());
        const QJsonArray columns = json["columns"].toArray();
        // The sizes are compared before the loop, which reads the expected lists by the same
        // index.
        QCOMPARE(columns.size(), names.size());
        for (int c = 0; c < columns.size(); ++c) {
            const QJsonObject column = columns[c].toObject();
            QCOMPARE(column["index"].toInt(), c);
            QCOMPARE(column["name"].toString(), names[c]);
            QCOMPARE(column["non_empty"].toInt(), non_empty[c].toInt());
            QCOMPARE(column["blank"].toInt(), blank[c].toInt());
        }
    }

    // Findings in recorded order, the tally, ignoring and the exit status.
    void json_findings_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QStringList>("ignore");
        QTest::addColumn<QString>("findings");
        QTest::addColumn<QString>("issues");
        QTest::addColumn<int>("mismatches");
        QTest::addColumn<int>("status");

        QTest::newRow("clean") << QByteArray("a,b\n1,2\n") << QStringList{} << ""
                               << "" << 0 << 0;
        // The second row has two of three values and the third has none. Both are findings, but
        // the tally gathers them into one line with count 2.
        QTest::newRow("short and empty rows")
            << QByteArray("a,b,c\nx,y\n\n") << QStringList{} << "2:C001;3:C001"
            << "C001:-1=2" << 2 << 1;
        // No row has a value, so the width is 0 and no row is too short.
        QTest::newRow("all rows empty") << QByteArray("\n\n") << QStringList{} << ""
                                        << "" << 0 << 0;
        // Ignoring changes only the tally line and the exit status; the finding and the mismatch
        // count stay.
        QTest::newRow("C001 ignored")
            << QByteArray("a,b,c\nx\n") << QStringList{"C001:-1"} << "2:C001"
            << "C001:-1=1!" << 1 << 0;
        // The marks are found inside a longer value as well. The tally has one line per code and
        // column, so two cells in the same row make two lines.
        QTest::newRow("question marks twice in a row")
            << QByteArray("h1,h2,h3\n??,x,1???2\n") << QStringList{} << "2:C006,C006"
            << "C006:0=1;C006:2=1" << 0 << 1;
        // One active line is enough for status 1.
        QTest::newRow("one of two lines ignored")
            << QByteArray("h1,h2,h3\n??,x,1???2\n") << QStringList{"C006:2"} << "2:C006,C006"
            << "C006:0=1;C006:2=1!" << 0 << 1;
        QTest::newRow("every line ignored") << QByteArray("h1,h2,h3\n??,x,1???2\n")
                                            << QStringList{"C006:2", "C006:0"} << "2:C006,C006"
                                            << "C006:0=1!;C006:2=1!" << 0 << 0;
        // A key that matches no line is accepted and has no effect.
        QTest::newRow("ignoring a key that has no line")
            << QByteArray("a\n??\n") << QStringList{"C003:5"} << "2:C006"
            << "C006:0=1" << 0 << 1;
        // The two lists are ordered differently: findings go column by column after C001, while
        // the tally is sorted by code and puts C002 before C003.
        QTest::newRow("recorded order: C001, then column by column")
            << u("a,b,c,d\nｱ,x,１2\n").toUtf8() << QStringList{} << "2:C001,C003,C002"
            << "C001:-1=1;C002:2=1;C003:0=1" << 1 << 1;
        QTest::newRow("digits before katakana in one value")
            << u("１2ｱ\n").toUtf8() << QStringList{} << "1:C002,C003"
            << "C002:0=1;C003:0=1" << 0 << 1;
        QTest::newRow("row 1 is checked")
            << QByteArray("id,name \n1,x\n") << QStringList{} << "1:C007"
            << "C007:1=1" << 0 << 1;
        // Only b followed by U+3000 is reported. The spaces after a and 1 are not in the last
        // field, and the tab after 2 does not count.
        QTest::newRow("trailing space only on the last field")
            << u("a ,b\u3000\n1 ,2\t\n3,\n").toUtf8() << QStringList{} << "1:C007"
            << "C007:1=1" << 0 << 1;
        // Three of the four values are reported; ① exists in CP932 and is not.
        QTest::newRow("replacement and non-CP932 in UTF-8")
            << u("x\uFFFD,é,😀,①\n").toUtf8() << QStringList{} << "1:C004,C004,C004"
            << "C004:0=1;C004:1=1;C004:2=1" << 0 << 1;
        // カ with a separate U+3099 gives two codes for one value. The single character ガ and the
        // free-standing mark U+309B give none.
        QTest::newRow("combining mark, not precomposed")
            << u("カ\u3099,ガ,\u309B\n").toUtf8() << QStringList{} << "1:C004,C005"
            << "C004:0=1;C005:0=1" << 0 << 1;
        QTest::newRow("full-width question marks do not count")
            << u("?,？？\n").toUtf8() << QStringList{} << ""
            << "" << 0 << 0;
        QTest::newRow("CP932 file: no second C004 variant")
            << QByteArray("\x96\xBC,\xB1\n") << QStringList{} << "1:C003"
            << "C003:1=1" << 0 << 1;
        // The tally sorts columns as numbers. Sorted as text, C006:10 would come before C006:9.
        QTest::newRow("column 10 after column 9")
            << QByteArray("0,1,2,3,4,5,6,7,8,??,??\n0,1,2,3,4,5,6,7,8,9,??\n") << QStringList{}
            << "1:C006,C006;2:C006"
            << "C006:9=1;C006:10=2" << 0 << 1;
    }
    void json_findings() {
        QFETCH(QByteArray, bytes);
        QFETCH(QStringList, ignore);
        QFETCH(QString, findings);
        QFETCH(QString, issues);
        QFETCH(int, mismatches);
        QFETCH(int, status);
        // Each key gets an --ignore of its own, since the option takes one key and may be
        // repeated.
        QStringList extra;
        for (const QString& key : ignore)
            extra << "--ignore" << key;
        // -1 matches no expected status, so a value that was never set cannot pass.
        int actual_status = -1;
        const QJsonObject json = inspect_json(bytes, extra, &actual_status);
        QCOMPARE(findings_text(json["findings"].toArray()), findings);
        QCOMPARE(issues_text(json["issues"].toArray()), issues);
        QCOMPARE(json["mismatch_count"].toInt(), mismatches);
        QCOMPARE(actual_status, status);
    }

    // --extra-checks adds X001-X007 after the seven; without it nothing of them shows, and
    // their lines are ignored like any other.
    void extra_checks_data() {
        // All rows inspect the same three-line file, which extra_checks builds; only the options
        // differ.
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<QString>("findings");
        QTest::addColumn<QString>("issues");
        QTest::addColumn<int>("status");
        QTest::newRow("off") << QStringList{} << "2:C003"
                             << "C003:2=1" << 1;
        // In the first data row =A1 gives X004 and ｱ gives C003, in column order. In the second,
        // 5.8E+11 gives X001 and 123, below 0123, gives X002. The tally puts the C code first and
        // the X codes after it.
        QTest::newRow("on") << QStringList{"--extra-checks"} << "2:X004,C003;3:X001,X002"
                            << "C003:2=1;X001:0=1;X002:1=1;X004:0=1" << 1;
        QTest::newRow("on, all ignored")
            << QStringList{"--extra-checks", "--ignore", "C003:2",   "--ignore", "X001:0",
                           "--ignore",       "X002:1",   "--ignore", "X004:0"}
            << "2:X004,C003;3:X001,X002"
            << "C003:2=1!;X001:0=1!;X002:1=1!;X004:0=1!" << 0;
    }
    void extra_checks() {
        QFETCH(QStringList, options);
        QFETCH(QString, findings);
        QFETCH(QString, issues);
        QFETCH(int, status);
        int actual_status = -1;
        const QJsonObject json = inspect_json(
            u("式,郵便,備考\n=A1,0123,ｱ\n5.8E+11,123,b\n").toUtf8(), options, &actual_status);
        QCOMPARE(findings_text(json["findings"].toArray()), findings);
        QCOMPARE(issues_text(json["issues"].toArray()), issues);
        QCOMPARE(actual_status, status);
    }

    void extra_checks_in_text() {
        const QString path = write_file("extra.csv", "a\n=1+1\n");
        const Run run = run_cli({"inspect", path, "--extra-checks"});
        // The text output counts columns from 1, so index 0, which --ignore would take as X004:0,
        // is shown as 1.
        QVERIFY(QString::fromUtf8(run.out).contains(
            u("X004：数式として扱われる値　列番号：1　件数：1 件")));
        QCOMPARE(run.status, 1);
    }

    void json_reasons() {
        // The first two values both give C004 but with different reason texts: one for U+FFFD, the
        // sign of text already damaged, and one for a character that CP932 lacks.
        const QJsonObject json = inspect_json(u("a\uFFFD,é,??\n").toUtf8());
        const QJsonArray findings = json["findings"].toArray();
        QCOMPARE(findings.size(), 3);
        QCOMPARE(findings[0].toObject()["reason"].toString(),
                 u("文字化けを示す文字（\uFFFD）が含まれています"));
        QCOMPARE(findings[1].toObject()["reason"].toString(),
                 u("CP932では表現できない文字が含まれています"));
        QCOMPARE(findings[2].toObject()["reason"].toString(),
                 u("「??」などの疑問符の連続が含まれています"));
    }

    // The readable summary, whole, for one file.
    void text_output() {
        // The size is 11 + 10 + 7 = 28 bytes, with three bytes for each of 名, 前 and ｱ. The second
        // row is the widest with four values, so the header and the third row are both too short
        // and C001 counts 2 rows.
        const QString path =
            write_file(QStringLiteral("sample.csv"), u("ID,,名前\n1,ｱ,x,y\n2,??,z\n").toUtf8());
        const Run run = run_cli({"inspect", path, "--ignore", "C006:1"});
        QCOMPARE(run.status, 1);
        QVERIFY(run.err.isEmpty());
        // The summary counts active tally lines, not findings: C001 and C003 make 2, and the
        // ignored C006 is left out though still listed. The column table gives each position from
        // 1 and from 0; the tally uses the first, so its column 2 is the 1 in C006:1.
        const QString expected =
            u("基本情報：\n"
              "ファイル名：sample.csv\n"
              "ファイルサイズ：28 bytes\n"
              "文字コード：Unicode（UTF-8）\n"
              "区切り文字：カンマ (,)\n"
              "総行数：3\n"
              "データ行数：2\n"
              "列数：4\n"
              "\n"
              "1行目の扱い：項目名として使用\n"
              "\n"
              "項目構成：\n"
              "項目順\t配列番号\t項目名\tデータあり\t空欄\n"
              "1\t0\tID\t3\t0\n"
              "2\t1\t列 1\t2\t1\n"
              "3\t2\t名前\t3\t0\n"
              "4\t3\t列 3\t1\t2\n"
              "\n"
              "解析結果\n"
              "⚠ 確認が必要な項目があります。（2件）　下の一覧で内容を確認してください。\n"
              "C001：列数不一致　行数：2 行\n"
              "C003：半角カタカナ　列番号：2　件数：1 件\n"
              "C006：疑問符（?）の連続　列番号：2　件数：1 件　このエラーは無視\n");
        QCOMPARE(QString::fromUtf8(run.out), expected);
    }

    // The summary line's three states, and counts with separators.
    void text_summary_line_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QStringList>("extra");
        QTest::addColumn<QString>("line");
        QTest::addColumn<int>("status");

        // A thousand data rows and the header make 1,001 rows, just enough for the thousands
        // separator to appear.
        QByteArray thousand = "id,name\n";
        for (int i = 0; i < 1000; ++i)
            thousand += QByteArray::number(i) + ",x\n";
        QTest::newRow("nothing found")
            << thousand << QStringList{}
            << u("✓ 確認コードは検出されませんでした。全 1,001 行を確認しました。") << 0;
        QTest::newRow("empty file")
            << QByteArray() << QStringList{}
            << u("✓ 確認コードは検出されませんでした。全 0 行を確認しました。") << 0;
        QTest::newRow("all ignored")
            << QByteArray("a,b\nx\n") << QStringList{"--ignore", "C001:-1"}
            << u("✓ 検出された確認コードはすべて無視設定になっています。") << 0;
        // C001 for the short row and C006 for column 0 are active; C006 for column 1 is ignored,
        // which leaves 2.
        QTest::newRow("some active")
            << QByteArray("a,b\nx\n??,??\n") << QStringList{"--ignore", "C006:1"}
            << u("⚠ 確認が必要な項目があります。（2件）　下の一覧で内容を確認してください。") << 1;
    }
    void text_summary_line() {
        QFETCH(QByteArray, bytes);
        QFETCH(QStringList, extra);
        QFETCH(QString, line);
        QFETCH(int, status);
        const QString path = write_file(QStringLiteral("summary.csv"), bytes);
        const Run run = run_cli(QStringList{"inspect", path} + extra);
        QCOMPARE(run.status, status);
        const QStringList lines = QString::fromUtf8(run.out).split('\n');
        // The heading must be a whole line of its own. The next check keeps heading + 1 inside the
        // list, for the case that the heading is absent or comes last.
        const qsizetype heading = lines.indexOf(u("解析結果"));
        QVERIFY(heading >= 0 && heading + 1 < lines.size());
        QCOMPARE(lines[heading + 1], line);
    }

    // Text output cannot drive the terminal: control characters (C0 but tab, DEL, C1),
    // bidirectional controls and bytes that are not UTF-8, in the file name and in the names,
    // are shown as escapes.
    void text_shows_control_characters_data() {
        // The name is held as bytes because a file name may contain bytes that are not valid
        // UTF-8, which a QString could not carry unchanged.
        QTest::addColumn<QByteArray>("name"); // the file's name, as bytes
        QTest::addColumn<QByteArray>("header");
        QTest::addColumn<QString>("shown_name");
        QTest::addColumn<QString>("shown_header");

        QTest::newRow("title sequence in a header")
            << QByteArray("plain.csv") << QByteArray("a\x1b]0;owned\x07z,b\n") << "plain.csv"
            << "a\\x1b]0;owned\\x07z";
        QTest::newRow("DEL and NUL")
            << QByteArray("plain.csv") << QByteArray("x\x7fy\x01,b\n") << "plain.csv"
            << "x\\x7fy\\x01";
        // The literal is broken before 2J because a hex escape takes every hex digit that follows:
        // \x9b2 would be read as one escape.
        QTest::newRow("C1 controls, CSI included") << QByteArray("nel\xc2\x85.csv")
                                                   << QByteArray("\xc2\x80\xc2\x9b"
                                                                 "2J\xc2\x9f,b\n")
                                                   << "nel\\u0085.csv"
                                                   << "\\u0080\\u009b2J\\u009f";
        // U+00A0 is C2 A0, the first character after the C1 range, so it must not be escaped. The
        // comma stays the delimiter and the tab is part of the quoted value.
        QTest::newRow("tab, U+00A0 and kana stay")
            << QByteArray("plain.csv") << QByteArray("\"t\tu\xc2\xa0\xe3\x82\xa2\",b\n")
            << "plain.csv" << u("t\tu\u00a0ア");
        QTest::newRow("line break in the file name")
            << QByteArray("two\nlines\r.csv") << QByteArray("a,b\n") << "two\\x0alines\\x0d.csv"
            << "a";
        // 93 FA is not valid UTF-8, so each of the two bytes is shown separately with \x and its
        // two digits.
        QTest::newRow("escape and invalid UTF-8 in the file name")
            << QByteArray("\x1b[2J\x93\xfa.csv") << QByteArray("a,b\n") << "\\x1b[2J\\x93\\xfa.csv"
            << "a";
        // A right-to-left override shows "買掛\u202evsc.exe" as "買掛exe.csv".
        QTest::newRow("bidirectional controls")
            << QByteArray("買掛\u202evsc.exe")
            << QByteArray("\u202aa\u202c\u202db\u2066c\u2067d\u2068e\u2069\u202b,b\n")
            << u("買掛\\u202evsc.exe")
            << "\\u202aa\\u202c\\u202db\\u2066c\\u2067d\\u2068e\\u2069\\u202b";
    }
    void text_shows_control_characters() {
        QFETCH(QByteArray, name);
        QFETCH(QByteArray, header);
        QFETCH(QString, shown_name);
        QFETCH(QString, shown_header);
        const QByteArray path = QFile::encodeName(dir.path()) + '/' + name;
        // The file is created through the system call because QFile takes its name as a QString,
        // in which the invalid bytes would be lost.
        const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        QVERIFY(fd >= 0);
        QCOMPARE(::write(fd, header.constData(), header.size()), header.size());
        ::close(fd);
        // The name goes through printf so that any byte reaches the command line as it is.
        QByteArray format;
        // Every byte of the path becomes a backslash and its octal value: 'a' becomes \141 and '/'
        // becomes \57. The digits are not padded, but the next byte starts with a backslash, so
        // they cannot run together. The cast keeps bytes above 0x7F positive.
        for (const char c : path)
            format += '\\' + QByteArray::number(static_cast<unsigned char>(c), 8);
        QProcess process;
        // After the script, sh takes its arguments as $0, the command to run, and $1, the printf
        // format. The quotes keep spaces and line breaks inside the name, and exec makes the exit
        // code that of the command. Command substitution drops line feeds at the very end, so a
        // name in the table must not end in one.
        process.start(QStringLiteral("/bin/sh"), {"-c", "exec \"$0\" inspect \"$(printf \"$1\")\"",
                                                  KELVRA_CLI, QString::fromLatin1(format)});
        process.closeWriteChannel();
        QVERIFY(process.waitForFinished());
        ::unlink(path.constData());
        const QByteArray out = process.readAllStandardOutput();
        // Status 1 is allowed because some of the headers may give findings. Only a higher one
        // means that the file was not read.
        QVERIFY2(process.exitCode() <= 1, process.readAllStandardError().constData());
        for (qsizetype i = 0; i < out.size(); ++i) {
            const auto byte = static_cast<unsigned char>(out[i]);
            // C1 controls are C2 followed by 80 to 9F. The mask tests that range: 9B & E0 is 80,
            // while A0 & E0 is A0, so U+00A0 passes.
            const bool c1 = byte == 0xc2 && i + 1 < out.size() &&
                            (static_cast<unsigned char>(out[i + 1]) & 0xe0) == 0x80;
            QVERIFY2(!(byte < 0x20 && byte != '\n' && byte != '\t') && byte != 0x7f && !c1,
                     qPrintable(QStringLiteral("raw control byte at %1").arg(i)));
        }
        QVERIFY(QString::fromUtf8(out).isValidUtf16());
        // fromUtf8 puts U+FFFD in place of bytes it cannot decode, so its absence shows that the
        // output was valid UTF-8.
        QVERIFY(!QString::fromUtf8(out).contains(QChar::ReplacementCharacter));
        const QString text = QString::fromUtf8(out);
        QVERIFY2(text.contains(u("ファイル名：") + shown_name + '\n'), out.constData());
        // The tabs on both sides mark the ends of the name in the column table, so nothing can
        // stand before or after the escaped text unnoticed.
        QVERIFY2(text.contains("1\t0\t" + shown_header + '\t'), out.constData());
    }

    void text_counts_with_separators() {
        QByteArray bytes = "id,name\n";
        // Odd rows get x and even rows the half-width ｱ, so 600 of the 1,200 data rows give C003.
        // With the header there are 1,201 rows, and the name column is filled in all of them.
        for (int i = 0; i < 1200; ++i)
            bytes += QByteArray::number(i) + (i % 2 ? ",x\n" : ",\xef\xbd\xb1\n");
        const QString path = write_file(QStringLiteral("counts.csv"), bytes);
        const QString out = QString::fromUtf8(run_cli({"inspect", path}).out);
        QVERIFY(out.contains(u("総行数：1,201\n")));
        QVERIFY(out.contains(u("データ行数：1,200\n")));
        // The size is taken from the bytes just built and formatted with the English locale, so
        // the commas do not depend on the machine's settings.
        QVERIFY(out.contains(u("ファイルサイズ：") +
                             QLocale(QLocale::English).toString(bytes.size()) + " bytes\n"));
        QVERIFY(out.contains(u("2\t1\tname\t1,201\t0\n")));
        QVERIFY(out.contains(u("C003：半角カタカナ　列番号：2　件数：600 件\n")));
    }
};

// Runs the slots under a core application, without a display. The .moc include has to follow the
// class, whose meta-object code it contains.
QTEST_GUILESS_MAIN(TstCliInspect)
#include "tst_cli_inspect.moc"
