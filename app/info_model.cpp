#include "app/info_model.h"

#include "core/text.h"

namespace kelvra {

std::string info_start_text(std::string_view key) {
    return std::string(key) + "：";
}

std::array<std::string, 7> info_texts(const CsvData& data, std::optional<std::uint64_t> file_size) {
    const auto count = [](std::size_t n) { return fmt_number(static_cast<std::int64_t>(n)); };
    const std::string size =
        file_size ? fmt_number(static_cast<std::int64_t>(*file_size)) + " bytes" : "不明";
    const std::array<std::string, 7> values = {
        file_name(data.path()),
        size,
        std::string(encoding_display_name(data.encoding())),
        std::string(delimiter_display_name(data.delimiter())),
        count(data.row_count()),
        count(data.data_row_count()),
        count(data.column_count())};
    std::array<std::string, 7> texts;
    for (std::size_t i = 0; i < texts.size(); ++i)
        texts[i] = info_start_text(INFO_KEYS[i]) + values[i];
    return texts;
}

} // namespace kelvra
