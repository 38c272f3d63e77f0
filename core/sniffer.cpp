#include "core/reader.h"

// Placeholder until the sniffer lands.
namespace kelvra {

char detect_delimiter(std::string_view) {
    return ',';
}

} // namespace kelvra
