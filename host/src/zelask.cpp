// zelask.cpp: the host's requesters: the full-screen requester, messages,
// title texts and fonts (documented in zel/zelask.h). The boxes themselves
// are the toolkit's (uidialogs.cpp).
#include "zel/zelask.h"

#include <algorithm>
#include <cstdio>
#include <deque>
#include <memory>
#include <string>

#include "toolkit/uitoolkit.h"
#include "utf16.h"
#include "zel/zelwide.h"

namespace {

// The limit, in 16-bit units, on each text that bounded copies; a longer one is cut there without
// an error.
constexpr size_t kMaxMessageUnits = 4096;

struct Message {
    std::u16string title;
    std::u16string text;
};

// A deque keeps earlier messages in place while later ones are added, so the
// texts handed out stay valid.
std::deque<Message>& messages() {
    static std::deque<Message> list;
    return list;
}

// Null becomes an empty string, so the callers need no null checks of their own.
std::u16string bounded(const char16_t* s) {
    return s ? std::u16string(s, xcsnlen(s, kMaxMessageUnits)) : u"";
}

}  // namespace

// Returns -1 only for a null record. Shown in a box or printed to stderr, the message counts as
// delivered and the result is 0.
extern "C" int32_t askTextRequest(const AskTextRecord* record) {
    if (!record) return -1;
    try {
        Message m{bounded(record->title), bounded(record->text)};
        // The list gets its own copy, and before the box opens. The box works from the local m, so
        // clearing the list meanwhile cannot pull the texts from under it.
        messages().push_back(m);
        zel::ui::Toolkit* tk = zel::ui::toolkit();
        if (!tk || !zel::ui::showMessage(*tk, m.title, m.text)) {
            std::string title, text;
            // The extra unit is the terminator that c_str() guarantees: a two-unit title passes 3,
            // and the conversion stops at index 2.
            zel::utf16ToUtf8(m.title.c_str(), m.title.size() + 1, title, zel::Utf16Errors::kReplace);
            zel::utf16ToUtf8(m.text.c_str(), m.text.size() + 1, text, zel::Utf16Errors::kReplace);
            std::fprintf(stderr, "[message] %s: %s\n", title.c_str(), text.c_str());
        }
    } catch (...) {
        // The message was shown as far as memory allowed; the user dismissed it.
    }
    return 0;
}

// Counts shown and printed messages alike, since the last clear.
extern "C" int32_t zelaskMessageCount(void) {
    return static_cast<int32_t>(messages().size());
}

// Index 0 is the oldest message. The pointer belongs to the list and lasts until
// zelaskClearMessages.
extern "C" const char16_t* zelaskMessageTitle(int32_t i) {
    if (i < 0 || static_cast<size_t>(i) >= messages().size()) return nullptr;
    return messages()[static_cast<size_t>(i)].title.c_str();
}

extern "C" const char16_t* zelaskMessageText(int32_t i) {
    if (i < 0 || static_cast<size_t>(i) >= messages().size()) return nullptr;
    return messages()[static_cast<size_t>(i)].text.c_str();
}

extern "C" void zelaskClearMessages(void) {
    messages().clear();
}

// ---- the full-screen requester ---------------------------------------------------------

extern "C" int32_t askCreateRequest(AskRequestRecord* record) {
    zel::ui::Toolkit* tk = zel::ui::toolkit();
    if (!tk || !record || !record->queue) return -1;
    try {
        auto r = std::make_unique<zel::ui::Requester>();
        r->queue = record->queue;
        // The record only borrows this pointer; the toolkit's list owns the requester. Moving the
        // unique_ptr into the list leaves the object at the same address, so the pointer stays
        // good.
        record->requester = r.get();
        tk->requesters.push_back(std::move(r));
    } catch (...) {
        return -1;
    }
    return 0;
}

extern "C" void askDeleteRequest(AskRequestRecord* record) {
    zel::ui::Toolkit* tk = zel::ui::toolkit();
    if (!tk || !record) return;
    auto& list = tk->requesters;
    auto it = std::find_if(list.begin(), list.end(), [&](const std::unique_ptr<zel::ui::Requester>& r) {
        // Compares addresses only, so a record whose requester is no longer listed is never
        // followed and the call does nothing.
        return r.get() == record->requester;
    });
    if (it == list.end()) return;
    // The panels go first, while the requester they belong to still exists; the screen is
    // presented once both are gone.
    zel::ui::removePanelsOf(*tk, it->get());
    list.erase(it);
    zel::ui::present(*tk);
}

extern "C" int32_t zelaskOpenRequests(void) {
    zel::ui::Toolkit* tk = zel::ui::toolkit();
    return tk ? int32_t(tk->requesters.size()) : 0;
}

// ---- text and font ------------------------------------------------------------------------

namespace {

// The text requester's work for both records: result 1 and the buffer
// rewritten (at most maxChars characters and the terminator) when accepted.
uint32_t editBuffer(char16_t* buffer, uint16_t maxChars, const char16_t* font) {
    zel::ui::Toolkit* tk = zel::ui::toolkit();
    if (!tk) return 0;
    try {
        std::u16string text(buffer, xcsnlen(buffer, maxChars));
        bool accepted = false;
        // A cancelled or failed edit leaves the caller's buffer as it was.
        if (!zel::ui::editText(*tk, text, maxChars, font, accepted) || !accepted) return 0;
        const size_t n = std::min(text.size(), size_t(maxChars));
        std::copy_n(text.data(), n, buffer);
        // The buffer needs room for maxChars + 1 units: with maxChars 8 and a ten-unit text, units
        // 0 to 7 are copied and the terminator lands at index 8.
        buffer[n] = 0;
        return 1;
    } catch (...) {
        return 0;
    }
}

}  // namespace

// A cancelled edit still returns 0; the caller tells it from an accepted one by record->result.
extern "C" int32_t askKeyRequest(AskKeyRecord* record) {
    if (!record || !record->buffer) return -1;
    record->result = editBuffer(record->buffer, record->maxChars, nullptr);
    return 0;
}

extern "C" int32_t askKeyRequestExt(AskKeyRecordExt* record) {
    if (!record || !record->buffer) return -1;
    record->result = editBuffer(record->buffer, record->maxChars, record->font);
    return 0;
}

extern "C" int32_t askFontRequestExt(AskFontRecord* record, int32_t) {
    if (!record || !record->output || record->capacity < 1) return -1;
    record->result = 0;
    zel::ui::Toolkit* tk = zel::ui::toolkit();
    if (!tk) return 0;
    try {
        std::u16string family = bounded(record->current);
        int32_t size = record->size;
        bool accepted = false;
        if (!zel::ui::chooseFont(*tk, family, size, accepted) || !accepted) return 0;
        // Here capacity includes the terminator, unlike maxChars above: a capacity of 32 keeps at
        // most 31 units, and a capacity of 1 gives an empty name.
        const size_t n = std::min(family.size(), size_t(record->capacity - 1));
        std::copy_n(family.data(), n, record->output);
        record->output[n] = 0;
        record->size = uint16_t(size);
        record->result = 1;
    } catch (...) {
        record->result = 0;
    }
    return 0;
}
