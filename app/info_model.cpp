/*
 * Builds the information panel's label texts by joining each fact's label and value with a
 * full-width colon.
 */
#include "app/info_model.h"

namespace kelvra {

std::string info_start_text(std::string_view key) {
    return std::string(key) + "：";
}

std::array<std::string, 7> info_texts(const CsvData& data, std::optional<std::uint64_t> file_size) {
    const auto facts = basic_facts(data, file_size);
    std::array<std::string, 7> texts;
    // Only the size of texts bounds the loop, so facts must hold at least seven entries.
    for (std::size_t i = 0; i < texts.size(); ++i)
        texts[i] = info_start_text(facts[i].label) + facts[i].value;
    return texts;
}

} // namespace kelvra
