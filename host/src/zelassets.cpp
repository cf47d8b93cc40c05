// zelassets.cpp: resource strings and images (documented in zel/zelassets.h).
#include "zel/zelassets.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <iterator>
#include <map>
#include <mutex>
#include <new>
#include <unordered_set>

#include "toolkit/uitoolkit.h"

namespace {

// The texts are literals that live as long as the program, so a string handed out stays valid
// after its table is freed.
struct NumberedString {
    int32_t number;
    const char16_t* text;
};

// The title effect's wording, ordered by number.
constexpr NumberedString kQuillonStrings[] = {
    {10, u"3D Title"},
    {12,
     u"This effect has no length yet. Give it a duration on the storyboard, then open its settings again."},
    {13, u"Preview"},
    {14, u"Next >"},
    {15, u"< Back"},
    {17, u"Close"},
    {18, u"Reset the settings on this page"},
    {30, u"Text"},
    {31, u"Title"},
    {32, u"Font..."},
    {33, u"Size"},
    {34, u"Depth"},
    {35, u"Face texture..."},
    {36, u"Side texture..."},
    {37, u"Alignment"},
    {38, u"Left"},
    {39, u"Centre"},
    {40, u"Right"},
    {41, u"Alignment applies to titles of more than one line; a single line is always centred."},
    {42, u"Line spacing"},
    {43, u"The chosen font gives this title no 3D shape, so the standard font is used instead."},
    {44, u"Bevel"},
    {45, u"Segments"},
    {46, u"Outline"},
    {47, u"Colour"},
    {48, u"Dark grey"},
    {49, u"Black"},
    {50, u"White"},
    {51, u"Red"},
    {52, u"Yellow"},
    {53, u"Blue"},
    {60, u"Placement"},
    {61, u"Position X"},
    {62, u"Position Y"},
    {63, u"Position Z"},
    {64, u"Rotation X"},
    {65, u"Rotation Y"},
    {66, u"Rotation Z"},
    {80, u"Animation"},
    {81, u"Fly in"},
    {82, u"Fly-in depth"},
    {83, u"Fly out"},
    {84, u"Fly-out depth"},
    {85, u"Spin"},
    {86, u"No spin"},
    {87, u"All axes"},
    {88, u"X axis"},
    {89, u"Y axis"},
    {90, u"Z axis"},
    {91, u"X and Y"},
    {92, u"Y and Z"},
    {93, u"X and Z"},
    {94, u"Slow"},
    {95, u"Normal"},
    {96, u"Fast"},
    {97, u"Fade in"},
    {98, u"Fade out"},
    {99, u"Spin the other way round"},
    {100, u"Reverse"},
    {101, u"Letters"},
    {102, u"Whole title"},
    {103, u"Cascade"},
    {104, u"Typewriter"},
    {105, u"Wave"},
    {106, u"Wave (turn)"},
    {107, u"First to last"},
    {108, u"Last to first"},
    {109, u"Centre out"},
    {110, u"Shuffled"},
    {111, u"Delay"},
    {112, u"Wave height"},
    {113, u"Period"},
};

// Checked at compile time, so an entry added out of order stops the build instead of making
// lookups miss.
static_assert(std::is_sorted(std::begin(kQuillonStrings), std::end(kQuillonStrings),
                             [](const NumberedString& a, const NumberedString& b) {
                                 return a.number < b.number;
                             }),
              "strings are looked up by binary search");

// Read only by the two load functions; tables loaded earlier keep answering after it is switched
// off.
std::atomic<bool> available{true};

// The addresses of the string tables handed out and not yet freed. A caller's pointer is looked up
// here before it is followed; the mutex guards the set.
struct Tables {
    std::mutex mutex;
    std::unordered_set<const ZelStringTable*> live;
};

Tables& tables() {
    static Tables t;
    return t;
}

}  // namespace

// A half-open range over the constant array. The table owns no strings, so freeing it releases
// just this pair of pointers.
struct ZelStringTable {
    const NumberedString* begin;
    const NumberedString* end;
};

// Each successful call makes a new table, to be given back with resFreeStrings.
extern "C" ZelStringTable* resLoadStrings(const char* setName) {
    if (!setName || !available.load() || std::strcmp(setName, "op_quillon") != 0) return nullptr;
    auto* table = new (std::nothrow) ZelStringTable{std::begin(kQuillonStrings), std::end(kQuillonStrings)};
    if (!table) return nullptr;
    try {
        std::lock_guard lock(tables().mutex);
        tables().live.insert(table);
    } catch (...) {
        // The table could not be registered, and an unregistered one would be refused by every
        // lookup, so the load fails as a whole.
        delete table;
        return nullptr;
    }
    return table;
}

// Never returns null: an unknown table, a missing number or a failed lock gives an empty string.
extern "C" const char16_t* resGetString(const ZelStringTable* table, int32_t number) {
    try {
        std::lock_guard lock(tables().mutex);
        if (!table || !tables().live.count(table)) return u"";
    } catch (...) {
        return u"";
    }
    // Finds the first entry not below number. Asking for 16 lands on 17, which does not match, so
    // the result is empty; asking for 200 lands on end, which is tested before it is read.
    const NumberedString* it = std::lower_bound(
        table->begin, table->end, number, [](const NumberedString& s, int32_t n) { return s.number < n; });
    return (it != table->end && it->number == number) ? it->text : u"";
}

extern "C" void resFreeStrings(ZelStringTable* table) {
    if (!table) return;
    try {
        std::lock_guard lock(tables().mutex);
        // Erasing doubles as the check: a pointer not in the set, such as one already freed,
        // removes nothing and is left alone.
        if (tables().live.erase(table) == 0) return;
    } catch (...) {
        return;
    }
    delete table;
}

extern "C" int32_t zelassetsOpenStringTables(void) {
    try {
        std::lock_guard lock(tables().mutex);
        return static_cast<int32_t>(tables().live.size());
    } catch (...) {
        return 0;
    }
}

extern "C" void zelassetsSetAvailable(int32_t on) {
    available = on != 0;
}

// ---- images ----------------------------------------------------------------------------------

struct ZelImageTable {
    // The table owns these images; callers of resGetImage only borrow them.
    std::map<int32_t, UiImage*> images;
    bool gui = false;
};

namespace {

// Guards the set below and also the map inside the GUI table, which grows during lookups.
std::mutex imageMutex;
std::unordered_set<const ZelImageTable*> liveImageTables;

// Call it only for a table that is not in liveImageTables, or lookups could still reach the freed
// memory.
void freeTable(ZelImageTable* t) {
    for (auto& [number, image] : t->images) uiFreeImage(image);
    delete t;
}

// The host GUI's pictures, drawn when first asked for and kept for the
// process (not counted as live images).
ZelImageTable& guiTable() {
    struct Owner {
        ZelImageTable table{{}, true};
        ~Owner() {
            for (auto& [number, image] : table.images) uiFreeImage(image);
        }
    };
    // Built on the first call and destroyed at normal process exit, when Owner frees the pictures
    // drawn so far.
    static Owner owner;
    return owner.table;
}

}  // namespace

extern "C" ZelImageTable* resLoadImages(const char* setName) {
    if (!setName || !available.load() || std::strcmp(setName, "op_quillon") != 0) return nullptr;
    auto* table = new (std::nothrow) ZelImageTable;
    if (!table) return nullptr;
    try {
        UiImage* reset = zel::ui::drawResourcePicture(11);
        if (!reset) {
            delete table;
            return nullptr;
        }
        table->images[11] = reset;
        std::lock_guard lock(imageMutex);
        // Registration is the last step that can throw, so the handler below never frees a table
        // that is still listed.
        liveImageTables.insert(table);
    } catch (...) {
        freeTable(table);
        return nullptr;
    }
    return table;
}

extern "C" const UiImage* resGetImage(const ZelImageTable* table, int32_t number) {
    if (!table) return nullptr;
    // Held through the drawing too, so two threads asking for the same GUI picture cannot both
    // draw it.
    std::lock_guard lock(imageMutex);
    // The GUI table is never in liveImageTables, so it has to be recognised by address before that
    // check.
    if (table == &guiTable()) {
        ZelImageTable& gui = guiTable();
        auto it = gui.images.find(number);
        if (it != gui.images.end()) return it->second;
        UiImage* img = zel::ui::drawGuiPicture(number);
        // A failed drawing is not stored, so the next request for the number tries again.
        if (!img) return nullptr;
        // Takes the picture out of the live image count, as it is kept for the process. If storing
        // it fails, the count is put back before the picture is freed.
        zel::ui::countImage(-1);
        try {
            gui.images[number] = img;
        } catch (...) {
            zel::ui::countImage(1);
            uiFreeImage(img);
            return nullptr;
        }
        return img;
    }
    if (!liveImageTables.count(table)) return nullptr;
    auto it = table->images.find(number);
    return it == table->images.end() ? nullptr : it->second;
}

extern "C" void resFreeImages(ZelImageTable* table) {
    if (!table) return;
    {
        std::lock_guard lock(imageMutex);
        // The GUI table is not in the set, so passing it here has no effect. For a listed table,
        // once it is erased no new lookup can find it, and the freeing can run outside the lock.
        if (liveImageTables.erase(table) == 0) return;
    }
    freeTable(table);
}

extern "C" const ZelImageTable* uiGetGuiResource(int32_t number, int32_t, int32_t) {
    // Accepts 20 to 28, 33 and 43. Each gives the same shared table, so the caller still passes
    // the number to resGetImage, which draws the picture.
    const bool known = number == 20 || number == 33 || number == 43 || (number >= 21 && number <= 28);
    return known ? &guiTable() : nullptr;
}

extern "C" int32_t zelassetsOpenImageTables(void) {
    std::lock_guard lock(imageMutex);
    return static_cast<int32_t>(liveImageTables.size());
}
