// partialfiles.h: how the writer keeps anything from appearing under a
// final name before it is complete. Every output is written under a hidden
// partial name beside its target (".NAME.zelhost-PID.partial"), synced to
// the disk, then renamed into place with its directory synced; each file
// and directory made is on the run's leftover list (interrupt.h) from the
// moment it exists, so that a failed or stopped run takes it away again.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace zh::video {

// The hidden partial name of target, in target's directory.
std::string partialName(const std::filesystem::path& target);

// Makes dir with its missing parents and notes each one made (also on the
// run's leftover list), so that a run that fails can take them away again.
// Throws RunError.
void makeDirs(const std::filesystem::path& dir, std::vector<std::filesystem::path>& made);

// Writes a whole file, synced to the disk (it is renamed into place later).
// Throws RunError, leaving nothing behind.
void writeWholeFile(const std::string& path, const std::vector<uint8_t>& bytes);

// Syncs a file closed earlier by its writer. Throws RunError.
void syncClosedFile(const std::string& path);

// Gives a complete, synced file its name, durably. Throws RunError (the
// partial file is removed).
void publish(const std::string& partial, const std::string& target);

}  // namespace zh::video
