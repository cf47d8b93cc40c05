// binding.cpp: run-time binding of the rendering library (documented in
// binding.h).
//
// [SECTION] Name table
// [SECTION] Platform loader
// [SECTION] bindLibrary
#include "binding.h"

#include <dlfcn.h>

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <type_traits>

#include "boundentries.h"
#include "report.h"
#include "zel/zelfx.h"

namespace quillon {

namespace {

// ---- [SECTION] Name table -------------------------------------------------

struct BoundEntry {
    const char* name;
    std::size_t offset;  // of its slot in LibraryBinding
};

#define QL_ENTRY(name) {#name, offsetof(LibraryBinding, name)},
constexpr BoundEntry kEntries[] = {QL_BOUND_ENTRIES(QL_ENTRY)};
#undef QL_ENTRY

using Slot = void (*)(void);

// The table lists every slot once, in the order the slots stand.
constexpr bool entriesInSlotOrder() {
    for (std::size_t i = 0; i < std::size(kEntries); ++i) {
        if (kEntries[i].offset != i * sizeof(Slot)) return false;
    }
    return true;
}
static_assert(std::size(kEntries) == QUILLON_BINDING_SLOTS, "one name per slot");
static_assert(entriesInSlotOrder(), "names in slot order");

// ---- [SECTION] Platform loader -------------------------------------------
// Everything that differs between platforms' loaders lives here.

constexpr const char* kLibrarySuffix = ".so";

void* openLibrary(const char* path) {
    void* handle = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) debugLog("cannot load %s: %s", path, dlerror());
    return handle;
}

void* findEntry(void* handle, const char* name) {
    dlerror();
    void* entry = dlsym(handle, name);
    if (entry == nullptr) debugLog("library lacks %s", name);
    return entry;
}

void closeLibrary(void* handle) {
    dlclose(handle);
}

}  // namespace

// ---- [SECTION] bindLibrary ------------------------------------------------

namespace {

// An export that came after the table of bound entries, from the bound
// library; null when it lacks the name.
template <class Entry>
Entry laterEntry(const OperatorWorkArea& workArea, const char* name) {
    if (workArea.libraryModule == nullptr) return nullptr;
    void* address = findEntry(workArea.libraryModule, name);
    Entry entry = nullptr;
    static_assert(sizeof entry == sizeof address, "an object pointer holds an entry point");
    if (address) std::memcpy(&entry, &address, sizeof entry);
    return entry;
}

}  // namespace

SetTextEdgesEntry textEdgesEntry(const OperatorWorkArea& workArea) {
    return laterEntry<SetTextEdgesEntry>(workArea, "vx3dSetTextEdges");
}

SetSubModelAlphaEntry subModelAlphaEntry(const OperatorWorkArea& workArea) {
    return laterEntry<SetSubModelAlphaEntry>(workArea, "vx3dSet3DSubModelAlpha");
}

int32_t bindLibrary(OperatorWorkArea* workArea) {
    if (workArea == nullptr) {
        QL_ERROR();
        return -1;
    }
    workArea->libraryModule = nullptr;
    std::memset(&workArea->binding, 0, sizeof workArea->binding);

    // The directory the host names, else $ZELOPS.
    char named[2004];
    const int32_t length = opGetOperatorDirectory(named, int32_t(sizeof named));
    const char* dir = length > 0 ? named : std::getenv("ZELOPS");
    if (length < 0 || dir == nullptr) {
        QL_ERROR();
        return -1;
    }
    char path[2004];  // the path with its terminator must fit
    const int written = std::snprintf(path, sizeof path, "%s/longterm/vexelgl%s", dir, kLibrarySuffix);
    if (written < 0 || static_cast<std::size_t>(written) >= sizeof path) {
        QL_ERROR();
        return -1;
    }
    void* handle = openLibrary(path);
    if (handle == nullptr) {
        QL_ERROR();
        return -1;
    }

    // Resolve into a local table first so that a refused library leaves no
    // slot behind.
    LibraryBinding binding{};
    static_assert(sizeof(void*) == sizeof(Slot), "an object pointer holds an entry point");
    for (const BoundEntry& entry : kEntries) {
        void* address = findEntry(handle, entry.name);
        if (address == nullptr) {
            closeLibrary(handle);
            QL_ERROR();
            return -1;
        }
        std::memcpy(reinterpret_cast<unsigned char*>(&binding) + entry.offset, &address, sizeof address);
    }
    workArea->libraryModule = handle;
    workArea->binding = binding;
    return 0;
}

}  // namespace quillon
