#pragma once

#include <QByteArray>
#include <QProcess>
#include <QStringList>

// What one run of the built kelvra-cli returned; status -1 when it did not exit normally (a
// crash or an abort).
struct CliRun {
    int status = -1;
    QByteArray out;
    QByteArray err;
};

// Runs kelvra-cli with `args`, `input` on its standard input (closed after it), and, when
// `address_space` is not 0, at most that many bytes of address space (prlimit --as), so that
// the system refuses memory beyond it.
inline CliRun run_kelvra_cli(const QStringList& args, const QByteArray& input = {},
                             qint64 address_space = 0) {
    QProcess process;
    if (address_space > 0) {
        process.start(QStringLiteral("prlimit"),
                      QStringList{QStringLiteral("--as=%1").arg(address_space), "--",
                                  QStringLiteral(KELVRA_CLI)} +
                          args);
    } else {
        process.start(QStringLiteral(KELVRA_CLI), args);
    }
    if (!process.waitForStarted(60000))
        return {};
    process.write(input);
    process.closeWriteChannel();
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit)
        return {};
    return {process.exitCode(), process.readAllStandardOutput(), process.readAllStandardError()};
}
