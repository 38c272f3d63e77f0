#pragma once

#include <cstdint>
#include <functional>

namespace kelvra {

// Told how far a long operation (a read, an extraction, a report) has come: `done` out of a
// `total` that stays the same for the whole operation. Called now and then from the thread
// that does the work; returning false asks the work to stop at that point, leaving nothing
// behind.
using ProgressHook = std::function<bool(std::uint64_t done, std::uint64_t total)>;

} // namespace kelvra
