#pragma once

#include <string>
#include <string_view>

namespace kelvra {

// Receives the bytes of a file being written, in order and in chunks of the producer's choice.
class ByteSink {
  public:
    virtual ~ByteSink() = default;
    // Returns false when the bytes could not be taken; the write stops there.
    [[nodiscard]] virtual bool write(std::string_view bytes) = 0;
};

// Collects the bytes in a string: for text a caller shows or copies rather than saves.
class StringSink final : public ByteSink {
  public:
    explicit StringSink(std::string& out) : out_(out) {}
    bool write(std::string_view bytes) override {
        out_.append(bytes);
        return true;
    }

  private:
    std::string& out_;
};

} // namespace kelvra
