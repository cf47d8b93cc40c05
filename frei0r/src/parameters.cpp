// parameters.cpp: the parameter table and reading host strings (see
// parameters.h).
#include "parameters.h"

#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

namespace f0r {

namespace {

const ParamInfo kTable[kParamCount] = {
    {"settings", ParamKind::Text,
     "Title settings file: a 2524-byte settings record or JSON, as zelhost settings writes them; empty: the "
     "plug-in's defaults",
     0, ""},
    {"time-unit", ParamKind::Number,
     "Seconds per unit of the host's time: 1 for MLT and GStreamer, 0.001 for ffmpeg (milliseconds); 0 "
     "counts "
     "frames instead",
     1.0, nullptr},
    {"start", ParamKind::Text,
     "Where the effect starts on the host's clock: 2.5 or 2.5s (seconds), 50f (frames)", 0, "0"},
    {"length", ParamKind::Text,
     "Length of the effect, as start; the fly-out and fade-out end there; empty: no end", 0, ""},
    {"frame-rate", ParamKind::Text, "Frames per second of the video: 25, 29.97 or 30000/1001", 0, "25"},
    {"field-order", ParamKind::Text,
     "Scan of the frames: tff or bff (interlaced, both fields rendered in that order), progressive, or "
     "fields "
     "(each picture one field, as ffmpeg's separatefields gives)",
     0, "progressive"},
    {"title", ParamKind::Text, "Title text over the settings' (\\n starts a new line); empty keeps it", 0,
     ""},
    {"font", ParamKind::Text, "Font family, Standard or a font file; empty keeps the settings'", 0, ""},
    {"size", ParamKind::Number, "Text size against the settings': 0.5 as set, 1 twice, 0.25 half", 0.5,
     nullptr},
    {"fly-in", ParamKind::Text,
     "Entry: none, up, right, ..., or from-left, from-top-right, ...; empty keeps it", 0, ""},
    {"fly-in-duration", ParamKind::Text, "Length of the entry: 2s, 50f or 100fields; empty keeps it", 0, ""},
    {"fly-out", ParamKind::Text,
     "Exit: none, up, left, ..., or to-left, to-bottom-right, ...; empty keeps it", 0, ""},
    {"fly-out-duration", ParamKind::Text, "Length of the exit, as fly-in-duration", 0, ""},
    {"spin", ParamKind::Text, "Spin axes: none, x, y, z, xy, yz, xz, xyz; empty keeps them", 0, ""},
    {"fade-in", ParamKind::Text, "Fade-in length, as fly-in-duration", 0, ""},
    {"fade-out", ParamKind::Text, "Fade-out length, as fly-in-duration", 0, ""},
    {"bevel", ParamKind::Text,
     "Bevelled edges: width in 1/200 scene units, then 1 flat or 2 to 8 round segments (4 or 3,6), none; "
     "empty keeps the settings'",
     0, ""},
    {"outline", ParamKind::Text,
     "A band around the letters' faces: width in 1/200 scene units, then a colour (3 or 3,#202020), none; "
     "empty keeps the settings'",
     0, ""},
};

// Copies n bytes from a host's address without touching it directly: the
// kernel reports an unreadable address instead of the process faulting.
// The source is split at page boundaries, so a partial copy stops at the
// first unreadable page. Returns the number of bytes copied.
size_t checkedCopy(void* to, const void* from, size_t n) {
    static const size_t page = [] {
        const long p = sysconf(_SC_PAGESIZE);
        return p > 0 ? size_t(p) : size_t(4096);
    }();
    iovec local{to, n};
    iovec remote[3];
    int count = 0;
    auto address = reinterpret_cast<uintptr_t>(from);
    size_t left = n;
    while (left > 0 && count < 3) {
        const size_t inPage = page - address % page;
        const size_t take = left < inPage ? left : inPage;
        remote[count++] = {reinterpret_cast<void*>(address), take};
        address += take;
        left -= take;
    }
    const ssize_t got = process_vm_readv(getpid(), &local, 1, remote, unsigned(count), 0);
    if (got >= 0) return size_t(got);
    // Without the call (a sandbox may refuse it) trust the frei0r kind.
    if (errno == ENOSYS || errno == EPERM) {
        std::memcpy(to, from, n);
        return n;
    }
    return 0;
}

// The terminated text at address, if it is one.
bool readText(const void* address, std::string& out) {
    if (address == nullptr) return false;
    char buffer[kMaxParamTextBytes + 1];
    // Read in two steps so a short text at the end of a page is still read.
    size_t got = checkedCopy(buffer, address, 64);
    if (got == 64 && std::memchr(buffer, 0, got) == nullptr)
        got += checkedCopy(buffer + 64, static_cast<const char*>(address) + 64, sizeof buffer - 64);
    const void* end = std::memchr(buffer, 0, got);
    if (end == nullptr) return false;
    const size_t length = size_t(static_cast<const char*>(end) - buffer);
    for (size_t i = 0; i < length; ++i) {
        const auto c = static_cast<unsigned char>(buffer[i]);
        if (c < 0x20 && c != '\t' && c != '\n' && c != '\r') return false;
        if (c == 0x7F) return false;
    }
    out.assign(buffer, length);
    return true;
}

}  // namespace

const ParamInfo& paramInfo(int index) {
    return kTable[index];
}

ParamValues::ParamValues() {
    for (int i = 0; i < kParamCount; ++i) {
        number[size_t(i)] = kTable[i].defaultNumber;
        if (kTable[i].defaultText) text[size_t(i)] = kTable[i].defaultText;
    }
}

bool ParamValues::operator==(const ParamValues& other) const {
    return std::memcmp(number.data(), other.number.data(), sizeof(double) * number.size()) == 0 &&
           text == other.text;
}

bool readHostString(const void* argument, std::string& out) {
    if (argument == nullptr) return false;
    // The frei0r kind: a pointer to the char*.
    const char* pointed = nullptr;
    // Fewer readable bytes than a pointer: a short bare text at the end of
    // its memory, or nothing.
    if (checkedCopy(&pointed, argument, sizeof pointed) != sizeof pointed) return readText(argument, out);
    if (pointed == nullptr) {
        out.clear();
        return true;
    }
    // An address of readable memory makes it the frei0r kind, whatever the
    // text there; the first bytes of a text are no such address (a text of
    // more than five characters is not even a canonical one).
    char probe;
    if (checkedCopy(&probe, pointed, 1) == 1) return readText(pointed, out);
    // The bare char*.
    return readText(argument, out);
}

}  // namespace f0r
