#include "extract/export.h"

#include "core/text.h"
#include "extract/cp932_precheck.h"

#include <QSaveFile>

namespace kelvra {

namespace {

// Passes the chunks to the temporary file and keeps the first error.
class SaveFileSink final : public ByteSink {
  public:
    explicit SaveFileSink(QSaveFile& file) : file_(file) {}

    bool write(std::string_view bytes) override {
        // A short write is not an error yet; the next attempt reports why (a full disk, say).
        while (!bytes.empty()) {
            const qint64 written = file_.write(bytes.data(), static_cast<qint64>(bytes.size()));
            if (written <= 0) {
                error_ = file_.errorString();
                return false;
            }
            bytes.remove_prefix(static_cast<std::size_t>(written));
        }
        return true;
    }
    [[nodiscard]] const QString& error() const noexcept { return error_; }

  private:
    QSaveFile& file_;
    QString error_;
};

} // namespace

QString save_atomically(const QString& path, const std::function<bool(ByteSink&)>& produce,
                        const QString& produce_failure) {
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return file.errorString();
    SaveFileSink sink(file);
    if (!produce(sink)) {
        file.cancelWriting();
        return sink.error().isEmpty() ? produce_failure : sink.error();
    }
    if (!file.commit())
        return file.errorString();
    return {};
}

ExportResult export_extraction(const CsvData& data, std::span<const ExtractionItem> items,
                               HeaderMode mode, OutputEncoding encoding, const QString& path) {
    const auto save = [&] {
        return save_atomically(
            path,
            [&](ByteSink& sink) {
                return write_extraction(data, items, mode, encoding, sink) == WriteStatus::written;
            },
            // Only reachable if the encoder and the pre-check disagreed.
            QStringLiteral("CP932に変換できない文字があります。"));
    };
    if (encoding != OutputEncoding::cp932) {
        const QString error = save();
        return error.isEmpty() ? ExportResult{} : ExportResult{ExportResult::Kind::failed, error};
    }

    // The encoder stops at exactly the characters the pre-check reports among what is written:
    // the names and every written value. The one thing the pre-check reads that the file does
    // not hold is row 1 in mode header, tested first. So a write that succeeds proves the
    // pre-check passes, and the full pre-check runs only when the write does not succeed: for
    // the refusal text, and so that a refusal wins over a file-system failure as if it had run
    // first. Either way the target itself is replaced only by a complete file.
    QString error;
    if (mode != HeaderMode::header || data.row_count() == 0 ||
        cp932_row_representable(data, items, 1)) {
        error = save();
        if (error.isEmpty())
            return {};
    }
    const std::vector<Cp932Failure> failures = cp932_precheck(data, items);
    if (!failures.empty())
        return {ExportResult::Kind::refused,
                QString::fromStdString(cp932_refusal_message(failures, items))};
    return {ExportResult::Kind::failed, error};
}

std::string default_extraction_name(std::string_view source_path) {
    return file_stem(file_name(source_path)) + "_extracted.csv";
}

std::string default_extraction_path(std::string_view source_path) {
    std::string folder = parent_folder(source_path);
    const std::string name = default_extraction_name(source_path);
    if (folder.empty())
        return name;
    if (folder.back() != '/')
        folder += '/';
    return folder + name;
}

} // namespace kelvra
