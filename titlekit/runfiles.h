// runfiles.h: the files a run makes: the list of what a failing run must
// not leave behind, durable outputs, and writes that replace a file whole.
//
// The leftover list holds every file and directory a run has made and not
// yet handed over: partial files, directories made for outputs, temporary
// image pools, and outputs already moved into place. Whoever ends a run
// (zelhost's signal watcher and the end of its commands, interrupt.h) holds
// the list with a LeftoverLock and either forgets it (the run succeeded) or
// removes all of it. Making, listing and renaming happen under the same
// lock, so an ending run removes a file however far its making got.
//
// Does not: watch signals or end the process; a front end without such an
// end (the frei0r filter) lets its own objects remove what they made, and
// the list only grows by what their failures leave.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

namespace zh {

// ---- Leftovers ----------------------------------------------------------------

enum class Leftover {
    File,      // unlinked
    EmptyDir,  // removed only when empty (a directory made for an output)
    Tree,      // removed with everything in it
};

// Runs make() (which makes path and returns whether it did) and lists path
// when it did, both under the list's lock. While a LeftoverLock is held
// elsewhere, waits for it (a lock held to end the process never returns).
void makeLeftover(const std::string& path, Leftover kind, const std::function<bool()>& make);
// Takes path off the list (removed by its owner, or renamed by moveLeftover).
void dropLeftover(const std::string& path);
// Renames from to to under the list's lock; to stays listed (as a File)
// until the list is forgotten. Returns the result of rename(2) (0 done, -1
// with errno set).
int moveLeftover(const std::string& from, const std::string& to);
// Where the list stands: everything listed from now on has a mark at least
// this (a renamed file keeps the mark it was listed with). A run made of
// parts (the rows of a batch) takes a part's files as those listed between
// its mark and the next part's.
uint64_t leftoverMark();

// Holds the list: nothing is listed, dropped or renamed while it lives.
class LeftoverLock {
  public:
    LeftoverLock();
    LeftoverLock(const LeftoverLock&) = delete;
    LeftoverLock& operator=(const LeftoverLock&) = delete;

    // Removes everything listed, newest first (files before the directories
    // holding them), and empties the list.
    void removeAll();
    // Empties the list; the files stay (the run has succeeded).
    void forgetAll();
    // The same for the entries listed with marks in [from, to) only.
    void removeListed(uint64_t from, uint64_t to);
    void forgetListed(uint64_t from, uint64_t to);

  private:
    std::unique_lock<std::mutex> lock_;
};

// ---- Durable outputs --------------------------------------------------------------
// A completed output reaches the disk before it gets its name: its data is
// synced (syncFile), it is renamed, and its directory is synced so that the
// rename is kept too. Both throw RunError.
void syncFile(int fd, const std::string& path);
void syncDirectoryOf(const std::string& path);

// Writes through a temporary file beside the target, so a failing write
// leaves the old file (or none) rather than a partial one; the target stays
// on the leftover list until the run is over. Throws RunError.
void writeFileAtomically(const std::string& path, const void* data, size_t size);

}  // namespace zh
