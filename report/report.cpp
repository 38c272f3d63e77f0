// Writing the report to a file, and the window's save flow around it.

#include "report/report.h"

#include "core/text.h"
#include "theme/prompts.h"

#include <QDir>
#include <QSaveFile>
#include <QString>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <new>

namespace kelvra {

namespace {

std::string write_error_text(const QString& path, const QString& reason) {
    return QStringLiteral("ファイルに書き込めませんでした：%1\n%2")
        .arg(QDir::toNativeSeparators(path), reason)
        .toStdString();
}

// Paths are UTF-8 text here; a plain std::string would be read in the local code page on
// Windows.
std::filesystem::path utf8_path(const std::string& path) {
    return {std::u8string(path.begin(), path.end())};
}

std::string write_report(const std::string& path, const CsvData& data, const ReportOptions& options,
                         std::uint64_t file_size) {
    const QString target = QString::fromStdString(path);
    // The report only reads its source: choosing the CSV file itself as the report's path
    // would replace the data being inspected.
    std::error_code not_comparable; // a target that does not exist yet is not the source
    if (std::filesystem::equivalent(utf8_path(path), utf8_path(data.path()), not_comparable)) {
        return write_error_text(
            target,
            QStringLiteral(
                "読み込んだCSVファイル自体には書き出せません。別のファイル名を指定してください。"));
    }
    // The text is written to a temporary file beside the target, which replaces the target
    // only on commit(): a failure at any point leaves an existing file untouched. Text mode
    // turns each "\n" into the platform's line end (CR LF on Windows, unchanged elsewhere).
    QSaveFile file(target);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Text | QIODevice::Unbuffered))
        return write_error_text(target, file.errorString());
    const bool written = build_report(data, options, file_size, [&](std::string_view chunk) {
        // A short write (a full disk, a size limit) sets no error; the next attempt reports it.
        while (!chunk.empty()) {
            const qint64 n = file.write(chunk.data(), static_cast<qint64>(chunk.size()));
            if (n <= 0)
                return false;
            chunk.remove_prefix(static_cast<std::size_t>(n));
        }
        return true;
    });
    if (!written) {
        const QString reason = file.error() == QFileDevice::NoError
                                   ? QStringLiteral("書き込みが途中で止まりました。")
                                   : file.errorString();
        file.cancelWriting();
        return write_error_text(target, reason);
    }
    if (!file.commit())
        return write_error_text(target, file.errorString());
    return {};
}

} // namespace

std::string write_report_file(const std::string& path, const CsvData& data,
                              const ReportOptions& options) {
    // The size shown is the file's size now; a source that vanished since loading cannot be
    // described, so nothing is written.
    const std::optional<std::uint64_t> size = current_file_size(data.path());
    if (!size) {
        return "元のCSVファイルの大きさを読み取れないため、解析レポートを書き出しませんでした。"
               "ファイルが移動または削除された可能性があります：" +
               QDir::toNativeSeparators(QString::fromStdString(data.path())).toStdString();
    }
    return write_report_file(path, data, options, *size);
}

std::string write_report_file(const std::string& path, const CsvData& data,
                              const ReportOptions& options, std::uint64_t file_size) {
    try {
        return write_report(path, data, options, file_size);
    } catch (const std::bad_alloc&) {
        // The tally of a record with millions of findings can need more memory than the
        // record; a refused allocation fails the write (the temporary file is discarded on the
        // way out) instead of ending the program.
        return write_error_text(QString::fromStdString(path),
                                QString::fromLocal8Bit(std::strerror(ENOMEM)));
    }
}

void export_report(QWidget* parent, Prompts& prompts, const CsvData& data,
                   const std::function<ReportOptions()>& snapshot) {
    const QString proposed = QString::fromStdString(default_report_path(data.path()));
    const QString chosen =
        prompts.save_file_name(parent, QStringLiteral("解析レポートを書き出す"), proposed,
                               QStringLiteral("HTMLファイル (*.html);;すべてのファイル (*.*)"));
    if (chosen.isEmpty())
        return;
    const std::string error = write_report_file(chosen.toStdString(), data, snapshot());
    if (!error.empty()) {
        prompts.critical(parent, QStringLiteral("書き出しエラー"), QString::fromStdString(error));
        return;
    }
    prompts.information(parent, QStringLiteral("解析レポート"),
                        QStringLiteral("解析レポートを書き出しました。\n\n") + chosen);
}

} // namespace kelvra
