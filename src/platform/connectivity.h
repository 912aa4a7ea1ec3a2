#pragma once

// Whether the operating system considers the machine connected to a network.
// One implementation per system: connectivity_win.cpp, connectivity_unix.cpp.
namespace Connectivity {

bool isConnected();

} // namespace Connectivity
