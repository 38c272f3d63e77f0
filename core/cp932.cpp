#include "core/cp932.h"

// Placeholder until the generated table lands: ASCII only.
namespace kelvra {

int cp932_encode_char(char32_t cp) noexcept {
    return cp < 0x80 ? static_cast<int>(cp) : -1;
}
std::int32_t cp932_decode_code(unsigned code) noexcept {
    return code < 0x80 ? static_cast<std::int32_t>(code) : -1;
}
bool cp932_decode(std::string_view bytes, std::string& out) {
    for (const char c : bytes) {
        if (static_cast<unsigned char>(c) >= 0x80)
            return false;
        out.push_back(c);
    }
    return true;
}
bool cp932_encode(std::string_view utf8, std::string& out) {
    for (const char c : utf8) {
        if (static_cast<unsigned char>(c) >= 0x80)
            return false;
        out.push_back(c);
    }
    return true;
}

} // namespace kelvra
