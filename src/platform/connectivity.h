#pragma once

// Whether the operating system considers the machine connected to a network.
// One implementation per system: connectivity_win.cpp, connectivity_unix.cpp.
namespace Connectivity {

// Windows: what WinINet's connected-state query says. Elsewhere: what
// NetworkManager says when it runs, otherwise whether any network interface
// other than loopback is up, running and has an address. Throws Error when
// the question cannot be asked (no descriptor left to ask it with, say): not
// knowing is not offline.
bool isConnected();

} // namespace Connectivity
