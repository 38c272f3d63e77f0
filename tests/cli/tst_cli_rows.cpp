#include "cli_process.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

namespace {

const QByteArray FILE_BYTES = "id,kana,note\r\n"
                              "1,ｱｲｳ,x\r\n"
                              "2,ok,\"a\"\"b\nc\"\r\n"
                              "3\r\n"
                              "4,ｶ,ｷ \r\n";

const QByteArray HEADER = "行番号\t列\t値\t行の内容\n";

} // namespace

class TstCliRows : public QObject {
    Q_OBJECT

  private slots:
    void initTestCase() {
        QVERIFY(dir.isValid());
        path = dir.filePath(QStringLiteral("rows.csv"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(FILE_BYTES);
    }

    void text_and_status_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("out");
        QTest::newRow("rows in row order") << QStringList{"--issue", "C003:1"} << 0
                                           << HEADER + "2\t2\tｱｲｳ\t1,ｱｲｳ,x\n5\t2\tｶ\t4,ｶ,ｷ \n";
        QTest::newRow("C001 with -1")
            << QStringList{"--issue=C001:-1"} << 0 << HEADER + "4\t—\t1 / 3 列\t3\n";
        QTest::newRow("value in another column of the same row")
            << QStringList{"--issue", "C007:2", "--header-mode", "data"} << 0
            << HEADER + "5\t3\tｷ \t4,ｶ,ｷ \n";
        QTest::newRow("no such rows: 1, header only")
            << QStringList{"--issue", "C003:0"} << 1 << HEADER;
    }
    void text_and_status() {
        QFETCH(QStringList, args);
        QFETCH(int, status);
        QFETCH(QByteArray, out);
        for (const QString& file : {path, QStringLiteral("-")}) {
            const CliRun run = run_kelvra_cli(QStringList{"rows", file} + args,
                                              file == "-" ? FILE_BYTES : QByteArray());
            QCOMPARE(run.status, status);
            QCOMPARE(run.out, out);
            QCOMPARE(run.err, QByteArray());
        }
    }

    // The extra checks have rows only in a file read with them: "-123" is a number, not X004.
    void extra_checks_only_when_asked() {
        const QString formulas = dir.filePath(QStringLiteral("formulas.csv"));
        QFile file(formulas);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("id,v\r\n1,=SUM(A1)\r\n2,-123\r\n");
        file.close();
        const CliRun with =
            run_kelvra_cli({"rows", formulas, "--issue", "X004:1", "--extra-checks"});
        QCOMPARE(with.status, 0);
        QCOMPARE(with.out, HEADER + "2\t2\t=SUM(A1)\t1,=SUM(A1)\n");
        const CliRun without = run_kelvra_cli({"rows", formulas, "--issue", "X004:1"});
        QCOMPARE(without.status, 1);
        QCOMPARE(without.out, HEADER);
    }

    void json() {
        const CliRun run = run_kelvra_cli({"rows", path, "--issue", "C003:1", "--json"});
        QCOMPARE(run.status, 0);
        QJsonParseError error;
        const QJsonObject object = QJsonDocument::fromJson(run.out, &error).object();
        QCOMPARE(error.error, QJsonParseError::NoError);
        QCOMPARE(object["code"].toString(), "C003");
        QCOMPARE(object["column"].toInt(), 1);
        QCOMPARE(object["column_name"].toString(), "kana");
        QCOMPARE(object["count"].toInt(), 2);
        const QJsonArray rows = object["rows"].toArray();
        QCOMPARE(rows.size(), 2);
        QCOMPARE(rows[1].toObject()["row"].toInt(), 5);
        QCOMPARE(rows[1].toObject()["value"].toString(), QString::fromUtf8("ｶ"));
        QCOMPARE(rows[1].toObject()["text"].toString(), QString::fromUtf8("4,ｶ,ｷ "));

        const CliRun mismatch = run_kelvra_cli({"rows", path, "--issue", "C001:-1", "--json"});
        const QJsonObject row =
            QJsonDocument::fromJson(mismatch.out).object()["rows"].toArray()[0].toObject();
        QCOMPARE(row["fields"].toInt(), 1);
        QCOMPARE(row["text"].toString(), "3");
    }

    void bad_usage_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QByteArray>("message");
        QTest::newRow("no issue") << QStringList{"rows", "F"}
                                  << QByteArray("--issue CODE:COLUMN is missing");
        QTest::newRow("no file") << QStringList{"rows", "--issue", "C003:1"}
                                 << QByteArray("FILE is missing");
        QTest::newRow("malformed key") << QStringList{"rows", "F", "--issue", "C003"}
                                       << QByteArray("--issue takes CODE:COLUMN");
        QTest::newRow("C001 with a column") << QStringList{"rows", "F", "--issue", "C001:2"}
                                            << QByteArray("--issue takes CODE:COLUMN");
        QTest::newRow("two issues")
            << QStringList{"rows", "F", "--issue", "C003:1", "--issue", "C003:2"}
            << QByteArray("only one --issue");
        QTest::newRow("unknown option") << QStringList{"rows", "F", "--issue", "C003:1", "--rows"}
                                        << QByteArray("unknown option '--rows'");
    }
    void bad_usage() {
        QFETCH(QStringList, args);
        QFETCH(QByteArray, message);
        args.replaceInStrings(QRegularExpression("^F$"), path);
        const CliRun run = run_kelvra_cli(args);
        QCOMPARE(run.status, 2);
        QVERIFY2(run.err.contains(message), run.err.constData());
        QVERIFY(run.out.isEmpty());
    }

    void unreadable_file_is_a_failure() {
        const CliRun run =
            run_kelvra_cli({"rows", dir.filePath("missing.csv"), "--issue", "C003:1"});
        QCOMPARE(run.status, 2);
        QVERIFY(run.out.isEmpty());
        QVERIFY(run.err.startsWith("kelvra-cli: "));
    }

  private:
    QTemporaryDir dir;
    QString path;
};

QTEST_APPLESS_MAIN(TstCliRows)
#include "tst_cli_rows.moc"
