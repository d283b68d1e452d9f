#pragma once

namespace OrvantaTest {

// A disk whose syncs (the record of sends among them) wait while it is held, at most 5 s each: a
// slow disk under a send, for as long as a test needs it.
void holdDisk(); // puts it in place and holds it
void letDiskGo(); // lets the waiting syncs and every later one through; it stays in place
void removeHeldDisk(); // lets go, waits for the record's writes and puts the real disk back

// Holds the disk until released or the scope ends.
struct HeldDisk
{
    HeldDisk() { holdDisk(); }
    HeldDisk(const HeldDisk&) = delete;
    HeldDisk& operator=(const HeldDisk&) = delete;
    void release() { letDiskGo(); }
    ~HeldDisk() { removeHeldDisk(); }
};

} // namespace OrvantaTest
