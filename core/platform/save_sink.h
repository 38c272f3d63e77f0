#pragma once

// What every system's save shares (save_file.cpp): the producer's chunks written
// to an open file, the first refusal kept. Each system's save_file_*.cpp gives the two calls
// that differ. For the save routines only.

#include "platform/platform.h"
#include "platform/save_file.h"

#include <optional>
#include <string_view>

namespace kelvra::save_detail {

// Writes all of `bytes` at the file's position; returns 0 or the system's code that stopped it.
[[nodiscard]] platform::ErrorCode write_all(platform::NativeHandle file,
                                            std::string_view bytes) noexcept;

// A failed save with the system's description of `code`.
[[nodiscard]] SaveResult failure(platform::ErrorCode code);

// Runs the producer into `file`. Returns how the save ends when the content is not complete,
// nullopt when it is.
[[nodiscard]] std::optional<SaveResult> build(platform::NativeHandle file,
                                              const ContentProducer& produce);

} // namespace kelvra::save_detail
