// Replays fuzz inputs through the fuzz targets' own checks: every crash input once found
// (data/regressions/<target>/) and the seed corpus (fuzz/corpus/<target>/). A property that
// fails stops this test with the fuzz target's message, as it stopped the fuzzer.

#include <QDir>
#include <QFile>
#include <QTest>

#include <cstdint>

// C linkage leaves the parameter types out of the symbol names, so the linker would not notice a
// signature that differs from the definition.
extern "C" int fuzz_reader_entry(const std::uint8_t* data, std::size_t size);
extern "C" int fuzz_cp932_entry(const std::uint8_t* data, std::size_t size);
extern "C" int fuzz_report_entry(const std::uint8_t* data, std::size_t size);
extern "C" int fuzz_extract_entry(const std::uint8_t* data, std::size_t size);

namespace {

using Entry = int (*)(const std::uint8_t*, std::size_t);

struct Target {
    const char* name;
    Entry entry;
};

// Each name doubles as the subdirectory searched under both roots and as the label prefix; test
// rows refer to an entry by its index here.
const Target TARGETS[] = {{"reader", fuzz_reader_entry},
                          {"cp932", fuzz_cp932_entry},
                          {"report", fuzz_report_entry},
                          {"extract", fuzz_extract_entry}};

} // namespace

class TstRegressions : public QObject {
    Q_OBJECT

  private slots:
    void replay_data() {
        QTest::addColumn<int>("target");
        QTest::addColumn<QString>("path");
        int files = 0;
        for (int t = 0; t < int(std::size(TARGETS)); ++t) {
            // Adjacent literals are joined at compile time, so both macros must expand to string
            // literals.
            for (const QString& root : {QStringLiteral(KELVRA_TEST_DATA "/regressions/"),
                                        QStringLiteral(KELVRA_FUZZ_CORPUS "/")}) {
                const QDir dir(root + TARGETS[t].name);
                // A directory that does not exist lists nothing, so a target without saved inputs
                // simply adds no rows.
                for (const QString& name : dir.entryList(QDir::Files, QDir::Name)) {
                    const QString label = QString("%1/%2").arg(TARGETS[t].name, name);
                    // The label omits the root: a file x for cp932 is "cp932/x" from either one,
                    // and only the path column tells them apart.
                    QTest::newRow(label.toUtf8().constData()) << t << dir.filePath(name);
                    ++files;
                }
            }
        }
        // The count spans all targets, so this catches wrong data paths but not one empty target.
        QVERIFY(files > 0);
    }
    void replay() {
        QFETCH(int, target);
        QFETCH(QString, path);
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        // An empty file is replayed too, as size 0 with a non-null pointer.
        const QByteArray bytes = file.readAll();
        QCOMPARE(TARGETS[target].entry(reinterpret_cast<const std::uint8_t*>(bytes.constData()),
                                       static_cast<std::size_t>(bytes.size())),
                 0);
    }
};

QTEST_GUILESS_MAIN(TstRegressions)
#include "tst_regressions.moc"
