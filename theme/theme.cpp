/*
 * Supplies a default-constructed QPalette, with no colour role set explicitly.
 */
#include "theme/theme.h"

namespace kelvra {

QPalette light_palette() {
    return QPalette();
}

} // namespace kelvra
