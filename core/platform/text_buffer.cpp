// What the page regions do the same way on every system: ownership moves with the region.

#include "platform/text_buffer.h"

#include <utility>

namespace kelvra {

PageRegion::PageRegion(PageRegion&& other) noexcept
    : base_(std::exchange(other.base_, nullptr)), length_(std::exchange(other.length_, 0)),
      file_(std::exchange(other.file_, {})) {}

PageRegion& PageRegion::operator=(PageRegion&& other) noexcept {
    if (this != &other) {
        PageRegion old(std::move(*this));
        base_ = std::exchange(other.base_, nullptr);
        length_ = std::exchange(other.length_, 0);
        file_ = std::exchange(other.file_, {});
    }
    return *this;
}

} // namespace kelvra
