// titlerecord.cpp: the record's image-pool paths (see titlerecord.h).
#include "titlerecord.h"

#include "common.h"

namespace zh {

// The path may fill the whole field with no terminator, so strnlen stops at the field's end.
std::string poolPathOf(const TextureReference& ref) {
    return std::string(ref.path, strnlen(ref.path, sizeof ref.path));
}

bool isPoolPath(const std::string& s) {
    return s.rfind(kPoolPrefix, 0) == 0;
}

void setPoolPath(TextureReference& ref, const std::string& path, const std::string& what) {
    if (path.size() > sizeof ref.path) {
        throw UsageError("the image-pool path '" + path + "' for " + what + " is longer than " +
                         std::to_string(sizeof ref.path) + " bytes");
    }
    // Clears the tail of a longer old path. A path of exactly the field's size is stored without a
    // terminator, which poolPathOf allows for.
    std::memset(ref.path, 0, sizeof ref.path);
    std::memcpy(ref.path, path.data(), path.size());
}

}  // namespace zh
