#pragma once

// What the basic information panel shows for a record.

#include "read/csv_data.h"
#include "results/facts.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kelvra {

// The seven keys in panel order; the key at position p sits in column p mod 3.
inline constexpr auto INFO_KEYS = BASIC_FACT_LABELS;
inline constexpr int INFO_COLUMNS = 3;

// A label's text before any file is loaded: the key and the full-width colon.
[[nodiscard]] std::string info_start_text(std::string_view key);

// The seven label texts for `data`, in INFO_KEYS order. `file_size` is the file's size as the
// file system reports it now; nullopt when it cannot tell (the file vanished after the read).
[[nodiscard]] std::array<std::string, 7> info_texts(const CsvData& data,
                                                    std::optional<std::uint64_t> file_size);

} // namespace kelvra
