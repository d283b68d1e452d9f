#pragma once

namespace CryptoNight {

// Blocks every asynchronous signal in the calling thread; every mining worker calls it when it
// starts. The generated CryptonightR loop keeps hash data in the stack-pointer register, so a
// handler run on such a thread would push its frame to wherever that data points.
// Returns false when the mask could not be changed.
bool blockAsyncSignals();

} // namespace CryptoNight
