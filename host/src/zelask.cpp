// zelask.cpp: the message requester (documented in zel/zelask.h).
#include "zel/zelask.h"

#include <cstdio>
#include <deque>
#include <string>

#include "utf16.h"
#include "zel/zelwide.h"

namespace {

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

std::u16string bounded(const char16_t* s) {
    return s ? std::u16string(s, xcsnlen(s, kMaxMessageUnits)) : u"";
}

}  // namespace

extern "C" int32_t askTextRequest(const AskTextRecord* record) {
    if (!record) return -1;
    try {
        Message m{bounded(record->title), bounded(record->text)};
        std::string title, text;
        zel::utf16ToUtf8(m.title.c_str(), m.title.size() + 1, title, zel::Utf16Errors::kReplace);
        zel::utf16ToUtf8(m.text.c_str(), m.text.size() + 1, text, zel::Utf16Errors::kReplace);
        std::fprintf(stderr, "[message] %s: %s\n", title.c_str(), text.c_str());
        messages().push_back(std::move(m));
    } catch (...) {
        // The message was shown as far as memory allowed; the user dismissed it.
    }
    return 0;
}

extern "C" int32_t zelaskMessageCount(void) {
    return static_cast<int32_t>(messages().size());
}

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
