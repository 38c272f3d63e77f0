/*
 * Checks three small conversions at the edge between Qt and the core: picking a file from the
 * command line, picking one from dropped data, and turning a path into the core's byte string and
 * back. Qt Test runs each slot once for every row that the slot of the same name ending in _data
 * adds, fetching the columns by name. An empty expected file means that no file is chosen. The
 * path style is passed in explicitly, so the Windows cases run on other systems too.
 */
#include "app/file_sources.h"
#include "ui/native_path.h"

#include <QMimeData>
#include <QTest>
#include <QUrl>

using namespace kelvra;

class TstFileSources : public QObject {
    Q_OBJECT

  private slots:
    void file_argument_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("file");
        // The first element is the program's own name, so it must not be taken as the file.
        QTest::newRow("none") << QStringList{"kelvra"} << "";
        QTest::newRow("one file") << QStringList{"kelvra", "/d/売上.csv"} << "/d/売上.csv";
        QTest::newRow("the first of two") << QStringList{"kelvra", "a.csv", "b.csv"} << "a.csv";
        QTest::newRow("after an option") << QStringList{"kelvra", "--verbose", "a.csv"} << "a.csv";
        QTest::newRow("options only") << QStringList{"kelvra", "-x", "--y"} << "";
        // After "--" a leading dash no longer marks an option, so "-a.csv" counts as a file name.
        QTest::newRow("a dash name after --") << QStringList{"kelvra", "--", "-a.csv"} << "-a.csv";
        QTest::newRow("-- alone") << QStringList{"kelvra", "--"} << "";
    }
    void file_argument() {
        QFETCH(QStringList, arguments);
        QFETCH(QString, file);
        // The namespace is spelled out because inside the class the bare name finds this slot,
        // which takes no arguments.
        QCOMPARE(kelvra::file_argument(arguments), file);
    }

    void dropped_file_data() {
        QTest::addColumn<QList<QUrl>>("urls");
        QTest::addColumn<QString>("text"); // set instead of URLs when not empty
        QTest::addColumn<QString>("file");
        QTest::newRow("one local file")
            << QList<QUrl>{QUrl::fromLocalFile("/d/売上 明細.csv")} << ""
            << "/d/売上 明細.csv";
        // Two files give an empty result, unlike on the command line, where the first one wins.
        QTest::newRow("two files")
            << QList<QUrl>{QUrl::fromLocalFile("/d/a.csv"), QUrl::fromLocalFile("/d/b.csv")} << ""
            << "";
        QTest::newRow("a web address") << QList<QUrl>{QUrl("https://example.com/a.csv")} << ""
                                       << "";
        // Text that looks like a path is still not a dropped file.
        QTest::newRow("plain text") << QList<QUrl>{} << "/d/a.csv"
                                    << "";
    }
    void dropped_file() {
        QFETCH(QList<QUrl>, urls);
        QFETCH(QString, text);
        QFETCH(QString, file);
        QMimeData data;
        if (text.isEmpty())
            data.setUrls(urls);
        else
            data.setText(text);
        QCOMPARE(kelvra::dropped_file(data), file);
    }

    // Windows paths reach the core as UTF-8 with backslashes, also for names outside CP932.
    void native_path_data() {
        // The style travels as an int and is cast back to PathStyle in the test.
        QTest::addColumn<int>("style");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QByteArray>("native");
        const int posix = int(PathStyle::posix);
        const int windows = int(PathStyle::windows);
        QTest::newRow("posix keeps the slashes")
            << posix << "/d/売上 明細.csv" << QByteArray("/d/売上 明細.csv");
        QTest::newRow("windows drive")
            << windows << "C:/Users/山田/𠮷野家.csv" << QByteArray("C:\\Users\\山田\\𠮷野家.csv");
        QTest::newRow("windows share")
            << windows << "//server/共有/Ⅻ😀.csv" << QByteArray("\\\\server\\共有\\Ⅻ😀.csv");
        QTest::newRow("windows, already backslashes")
            << windows << "D:\\データ\\①.csv" << QByteArray("D:\\データ\\①.csv");
    }
    void native_path() {
        QFETCH(int, style);
        QFETCH(QString, path);
        QFETCH(QByteArray, native);
        const auto path_style = PathStyle(style);
        const std::string converted = kelvra::native_path(path, path_style);
        QCOMPARE(QByteArray::fromStdString(converted), native);
        // What the core names comes back as the same text, in the system's separators.
        QCOMPARE(path_text(converted, path_style), QString::fromUtf8(native));
        // And a dialog's path in a message.
        QCOMPARE(shown_path(path, path_style), QString::fromUtf8(native));
    }

    // A Windows name with a surrogate without its pair reaches the core as bytes that are no
    // UTF-8, which open no file, instead of with U+FFFD, which would name another one. A pair
    // is one character.
    void windows_name_that_is_not_unicode() {
        const QString lone = QStringLiteral("C:/d/") + QChar(0xDC00) + QStringLiteral("x.csv");
        // U+DC00 alone becomes the three bytes ED B0 80. The \x80 escape ends at "x" because that
        // is no hex digit; a name starting with a to f would be swallowed by it.
        QCOMPARE(QByteArray::fromStdString(kelvra::native_path(lone, PathStyle::windows)),
                 QByteArray("C:\\d\\\xED\xB0\x80x.csv"));
        // D842 and DFB7 combine to U+20BB7, four bytes in UTF-8, while the final D800 has no
        // partner and becomes ED A0 80.
        const QString paired =
            QStringLiteral("C:/d/") + QChar(0xD842) + QChar(0xDFB7) + QChar(0xD800);
        QCOMPARE(QByteArray::fromStdString(kelvra::native_path(paired, PathStyle::windows)),
                 QByteArray("C:\\d\\𠮷\xED\xA0\x80"));
    }
};

// Runs on a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(TstFileSources)
#include "tst_file_sources.moc"
