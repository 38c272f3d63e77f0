#pragma once

#include <string_view>

namespace kelvra {

// Receives the bytes of a file being written, in order and in chunks of the producer's choice.
class ByteSink {
  public:
    virtual ~ByteSink() = default;
    // Returns false when the bytes could not be taken; the write stops there.
    [[nodiscard]] virtual bool write(std::string_view bytes) = 0;
};

} // namespace kelvra
