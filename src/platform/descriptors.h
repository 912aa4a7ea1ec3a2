#pragma once

// How many files (sockets, pipes and the like included) the process may hold
// open at once. One implementation per system: descriptors_unix.cpp,
// descriptors_win.cpp.
namespace Descriptors {

// Makes sure the process may hold at least needed open files, raising its own
// soft limit to needed (no further than the hard limit) when it is lower, and
// returns the limit it then has: below needed only when the hard limit is. Windows sets no such
// limit on a process: there it returns needed.
long long ensure(long long needed);

} // namespace Descriptors
