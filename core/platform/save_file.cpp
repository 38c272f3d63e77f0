/*
 * Runs a producer against an open file; an empty result tells the caller to go on and put the
 * content in place.
 */
#include "platform/save_file.h"

#include "platform/save_sink.h"

namespace kelvra::save_detail {

namespace {

// Writes the producer's chunks to an open file and keeps the first error.
class FileSink final : public ByteSink {
  public:
    explicit FileSink(platform::NativeHandle file) noexcept : file_(file) {}

    bool write(std::string_view bytes) override {
        // Once a write failed, later chunks are dropped, even if the producer ignores the false.
        if (error_ == 0)
            error_ = write_all(file_, bytes);
        return error_ == 0;
    }
    [[nodiscard]] platform::ErrorCode error() const noexcept { return error_; }

  private:
    platform::NativeHandle file_;
    platform::ErrorCode error_ = 0;
};

} // namespace

std::optional<SaveResult> build(platform::NativeHandle file, const ContentProducer& produce) {
    FileSink sink(file);
    const bool complete = produce(sink);
    // Tested before `complete`: a producer also returns false after a refused chunk, which must
    // count as failed, not abandoned.
    if (sink.error() != 0)
        return failure(sink.error());
    if (!complete)
        return SaveResult{SaveResult::Kind::abandoned, 0, {}};
    return std::nullopt;
}

} // namespace kelvra::save_detail
