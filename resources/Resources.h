#pragma once

namespace Orvanta {

// Registers the compiled-in resources (style sheet, fonts, images). The library is static, so
// its resource data is only linked and registered when this is called; repeated calls are harmless.
void initResources();

} // namespace Orvanta
