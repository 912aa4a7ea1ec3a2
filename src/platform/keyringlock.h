#pragma once

// Whether a locked keyring may hold a password that a lookup could not see.
// One implementation per system: keyringlock_win.cpp, keyringlock_unix.cpp.
namespace KeyringLock {

// Linux: whether the Secret Service has a locked collection (a lookup skips
// locked items, so a password stored there reads as absent). Windows: the
// Credential Manager has no lock, so never. Blocks without running the
// caller's event loop, up to 5 s for each D-Bus call (one for the list of
// collections, one per collection); false when nobody answers.
bool anyLocked();

} // namespace KeyringLock
