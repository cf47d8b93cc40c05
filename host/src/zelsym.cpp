// zelsym.cpp: host functions by name (documented in zel/zelsym.h).
#include "zel/zelsym.h"

#include <cstring>

#include "zel/zelask.h"

namespace {

// Finds host functions by name in a small fixed table. ldrSymFind returns the address of a match,
// or null when the name is unknown or hidden. zelsymSetHidden changes the flag in that same table,
// so it decides what later lookups see.
struct Symbol {
    const char* name;
    void* address;
    bool hidden;
};

Symbol symbols[] = {
    {"askKeyRequestExt", reinterpret_cast<void*>(&askKeyRequestExt), false},
    {"askKeyRequest", reinterpret_cast<void*>(&askKeyRequest), false},
};

Symbol* find(const char* name) {
    if (!name) return nullptr;
    for (Symbol& s : symbols)
        if (std::strcmp(s.name, name) == 0) return &s;
    return nullptr;
}

}  // namespace

extern "C" void* ldrSymFind(int32_t module, const char* name) {
    // Module 0 is the one module with symbols here.
    if (module != 0) return nullptr;
    const Symbol* s = find(name);
    return s && !s->hidden ? s->address : nullptr;
}

extern "C" int32_t zelsymSetHidden(const char* name, int32_t hidden) {
    Symbol* s = find(name);
    if (!s) return -1;
    s->hidden = hidden != 0;
    return 0;
}
