#pragma once

#include <filesystem>

// Puts a freshly written file in the place of another in one step, so a reader
// sees either the old file or the new one, never a half-written one.
// One implementation per system: filereplace_win.cpp, filereplace_unix.cpp.
namespace FileReplace {

// Moves replacement over target (both on the same volume). The new file keeps
// what protects the old one: on Unix its mode and, where allowed, its owner; on
// Windows its security descriptor and attributes. A missing target is simply
// created. Returns false, leaving target as it was, when the move fails.
bool replace(const std::filesystem::path& replacement, const std::filesystem::path& target);

} // namespace FileReplace
