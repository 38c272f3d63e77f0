// The built kelvra-cli as a whole: the libraries it loads and what its usage texts list.
#include <QProcess>
#include <QRegularExpression>
#include <QTest>

#include "cli_process.h"

namespace {

// The words of a synopsis line: "[--encoding utf-8|cp932]..." gives "--encoding", "utf-8",
// "cp932".
QStringList synopsis_words(const QString& line) {
    QStringList words =
        line.split(QRegularExpression(QStringLiteral(R"([\s\[\]()|]+)")), Qt::SkipEmptyParts);
    for (QString& word : words)
        if (word.endsWith(QStringLiteral("...")))
            word.chop(3);
    return words;
}

// The line of `text` that starts with `start` (after leading spaces), or an empty text.
QString line_starting(const QByteArray& text, const QString& start) {
    for (const QString& line : QString::fromUtf8(text).split(u'\n'))
        if (line.trimmed().startsWith(start))
            return line;
    return {};
}

} // namespace

class TstCliProgram : public QObject {
    Q_OBJECT

  private slots:
    // The command line needs no toolkit: a machine without Qt runs it, and nothing of the
    // window's libraries is loaded for a batch run.
    void loads_no_qt_library() {
        QProcess ldd;
        ldd.start(QStringLiteral("ldd"), {QStringLiteral(KELVRA_CLI)});
        QVERIFY(ldd.waitForFinished(60000));
        QCOMPARE(ldd.exitCode(), 0);
        const QByteArray libraries = ldd.readAllStandardOutput();
        // A listing at all: the C library is always among them.
        QVERIFY2(libraries.contains("libc.so"), libraries.constData());
        QVERIFY2(!libraries.toLower().contains("libqt"), libraries.constData());
    }

    // Every option a command takes, with every word it takes, is listed in the command's line
    // of the top-level usage and in the command's own usage: run alone, each is accepted (the
    // only complaint is the missing FILE), so the list below is what the parser takes.
    void usage_lists_every_option_and_value_data() {
        QTest::addColumn<QString>("command");
        QTest::addColumn<QString>("option");
        QTest::addColumn<QString>("value");        // empty for a flag
        QTest::addColumn<bool>("value_is_a_word"); // listed as itself, not by a name like N
        const auto add = [](const char* command, const char* option, const char* value, bool word) {
            QTest::addRow("%s %s %s", command, option, value) << command << option << value << word;
        };
        for (const char* command : {"inspect", "extract", "report", "rows"})
            for (const char* mode : {"header", "duplicate", "data"})
                add(command, "--header-mode", mode, true);
        for (const char* command : {"extract", "report"})
            add(command, "-o", "OUT", false);
        for (const char* command : {"inspect", "report"})
            add(command, "--ignore", "C003:2", false);
        for (const char* command : {"inspect", "extract", "report", "rows"})
            add(command, "--extra-checks", "", false);
        for (const char* command : {"inspect", "rows"})
            add(command, "--json", "", false);
        for (const char* encoding : {"utf-8", "utf-8-bom", "cp932"})
            add("extract", "--encoding", encoding, true);
        add("extract", "--column", "0", false);
        add("extract", "--blank", "x", false);
        add("report", "--preview-rows", "3", false);
        add("report", "--problem-only", "", false);
        add("rows", "--issue", "C003:2", false);
    }
    void usage_lists_every_option_and_value() {
        QFETCH(QString, command);
        QFETCH(QString, option);
        QFETCH(QString, value);
        QFETCH(bool, value_is_a_word);

        QStringList args{command, option};
        if (!value.isEmpty())
            args << value;
        const CliRun accepted = run_kelvra_cli(args);
        QCOMPARE(accepted.status, 2);
        QVERIFY2(accepted.err.startsWith("kelvra-cli " + command.toUtf8() + ": FILE is missing\n"),
                 accepted.err.constData());

        const CliRun top = run_kelvra_cli({"--help"});
        QCOMPARE(top.status, 0);
        const CliRun own = run_kelvra_cli({command, "--help"});
        QCOMPARE(own.status, 0);
        for (const QString& line : {line_starting(top.out, command + ' '),
                                    line_starting(own.out, "usage: kelvra-cli " + command + ' ')}) {
            const QStringList words = synopsis_words(line);
            QVERIFY2(words.contains(option), qPrintable(line));
            if (value_is_a_word)
                QVERIFY2(words.contains(value), qPrintable(line));
        }
    }

    // Each command that takes issue keys says which codes they take, from the catalogue: the
    // seven checks and the extra ones.
    void usage_names_the_codes_data() {
        QTest::addColumn<QString>("command");
        QTest::newRow("inspect") << "inspect";
        QTest::newRow("report") << "report";
        QTest::newRow("rows") << "rows";
    }
    void usage_names_the_codes() {
        QFETCH(QString, command);
        const CliRun help = run_kelvra_cli({command, "--help"});
        QCOMPARE(help.status, 0);
        bool named = false;
        for (const QByteArray& line : help.out.split('\n'))
            named |= line.contains("C002-C007") && line.contains("X001-X007");
        QVERIFY2(named, help.out.constData());
    }

    // The top-level usage is the same text whether asked for or shown after a mistake.
    void top_level_usage_on_help_and_on_error() {
        const CliRun help = run_kelvra_cli({"--help"});
        const CliRun none = run_kelvra_cli({});
        const CliRun unknown = run_kelvra_cli({"inspekt"});
        QCOMPARE(help.status, 0);
        QCOMPARE(none.status, 2);
        QCOMPARE(unknown.status, 2);
        QVERIFY(help.out.startsWith("usage: kelvra-cli COMMAND"));
        QCOMPARE(none.err, help.out);
        QCOMPARE(unknown.err, "kelvra-cli: unknown command 'inspekt'\n" + help.out);
    }

    // An unknown command is echoed as inspect shows names: an escape sequence or a
    // bidirectional override in it is printed, not obeyed.
    void unknown_command_is_escaped_data() {
        QTest::addColumn<QByteArray>("command");
        QTest::addColumn<QByteArray>("shown");
        QTest::newRow("escape sequence") << QByteArray("\x1b[31mRED") << QByteArray("\\x1b[31mRED");
        QTest::newRow("right-to-left override")
            << QByteArray("txt\u202eexe.report") << QByteArray("txt\\u202eexe.report");
        QTest::newRow("isolate and C1")
            << QByteArray("a\u2067b\u0085") << QByteArray("a\\u2067b\\u0085");
    }
    void unknown_command_is_escaped() {
        QFETCH(QByteArray, command);
        QFETCH(QByteArray, shown);
        const CliRun run = run_kelvra_cli({QString::fromUtf8(command)});
        QCOMPARE(run.status, 2);
        QVERIFY2(run.err.startsWith("kelvra-cli: unknown command '" + shown + "'\n"),
                 run.err.constData());
    }
};

QTEST_GUILESS_MAIN(TstCliProgram)
#include "tst_cli_program.moc"
