// What the platform layer does the same way on every system, on top of its system calls.

#include "platform/platform.h"

#include <string>

namespace kelvra::platform {

ErrorCode InputFile::read_to_end(std::string& bytes) {
    std::size_t filled = 0;
    bytes.resize(std::size_t{64} * 1024);
    for (;;) {
        if (filled == bytes.size())
            bytes.resize(bytes.size() * 2);
        std::size_t got = 0;
        if (const ErrorCode error = read(bytes.data() + filled, bytes.size() - filled, got))
            return error;
        if (got == 0)
            break;
        filled += got;
    }
    bytes.resize(filled);
    return 0;
}

} // namespace kelvra::platform
