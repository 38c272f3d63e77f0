#pragma once

#include <QByteArray>
#include <QProcess>
#include <QStringList>

// What one run of the built kelvra-cli returned; status -1 when it did not exit normally.
struct CliRun {
    int status = -1;
    QByteArray out;
    QByteArray err;
};

inline CliRun run_kelvra_cli(const QStringList& args) {
    QProcess process;
    process.start(QStringLiteral(KELVRA_CLI), args);
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit)
        return {};
    return {process.exitCode(), process.readAllStandardOutput(), process.readAllStandardError()};
}
