#pragma once

// The CryptoNight-style variant a client and its miner are made for. The values are part of the
// engine's interface (the client factories, the device code and the variant-mismatch error carry
// them) and stay as they are.
enum CryptoNightVariant : int {
    VariantV0 = 0,
    VariantV1 = 1,
    VariantLite = 2,
    VariantV2 = 3,
    VariantR = 4,
    VariantRandomX = 5,
};
