// The built kelvra-cli as a whole: the libraries it loads.
#include <QProcess>
#include <QTest>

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
};

QTEST_GUILESS_MAIN(TstCliProgram)
#include "tst_cli_program.moc"
