// settings_fuzz.cpp: libFuzzer target for stored title settings.
//
// An input is a TitleSettings record (its first 2524 bytes; a shorter input
// is zero-filled, as the host creates records) followed by a few bytes that
// play the host's part:
//   bytes 0-3    the effect's length in fields (little-endian; absent: 100)
//   byte  4      the font (below)
//   byte  5      bit 0: the field-aspect flag of the action record;
//                bit 1: keep the record's own texture references (most name
//                no picture, so prepare fails early) instead of the defaults
//   bytes 6-17   three field numbers to render; the first two are taken
//                modulo length + 1, the third as it is
//
// Each input goes through validation on its own first: afterwards every
// field is within the panel's range, and a second validation changes no
// byte and reports nothing. Then the record runs through the plug-in's
// action entry as the editor runs it: prepare (which validates again),
// three rendered fields, finish, with the real rendering library loaded
// from the operator directory. A prepare that succeeds must render every
// field as a picture of the field's size, and after finish no image the
// plug-in took from the host may still be held.
//
// Fonts: the record's font name is replaced by one of a small fixed set of
// installed families, chosen by byte 4. The work of extruding glyphs of
// arbitrary font files is bounded elsewhere (per glyph); what this target
// explores is the record.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "quillon.h"
#include "settings.h"
#include "zel/logger.h"
#include "zel/zelfx.h"
#include "zel/zelimg.h"
#include "zel/zelproject.h"

namespace {

// A small field keeps each input's rendering cheap.
constexpr int kFieldW = 192;
constexpr int kFieldH = 80;
constexpr uint32_t kDefaultLength = 100;
constexpr int32_t kWarning = 3;

const char16_t* const kFonts[] = {u"Standard", u"", u"DejaVu Serif", u"DejaVu Sans Mono", u"FreeSerif"};

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "settings_fuzz: %s\n", what);
    __builtin_trap();
}

uint32_t readWord(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

int countWarnings() {
    int n = 0;
    for (int32_t i = 0; i < loggerRecordCount(); ++i) {
        LoggerRecord r;
        if (loggerRecordAt(i, &r) == 0 && r.level == kWarning) ++n;
    }
    return n;
}

HostImage* greyField(void*, int32_t, uint32_t n) {
    HostImage* img = opAllocImage(kFieldW, kFieldH, ZEL_FORMAT_YUV420, 0);
    if (!img) return nullptr;
    std::memset(img->plane0, int(40 + n % 64), size_t(kFieldW) * kFieldH);
    std::memset(img->plane1, 128, size_t(kFieldW / 2) * (kFieldH / 2));
    std::memset(img->plane2, 128, size_t(kFieldW / 2) * (kFieldH / 2));
    return img;
}

// The pictures the plug-in hands back: checked, then freed.
struct Sink {
    int received = 0;
    bool wrongShape = false;
};

int32_t takeField(void* user, HostImage* img) {
    auto* sink = static_cast<Sink*>(user);
    ++sink->received;
    if (!img || img->format != ZEL_FORMAT_YUVA || img->width != kFieldW || img->height != kFieldH)
        sink->wrongShape = true;
    opFreeImage(img);
    return 0;
}

// The editor's side of one use of the effect.
struct Host {
    TitleSettings settings{};
    SettingsDescriptor descriptor{&settings, QUILLON_SETTINGS_SIZE, 0, 0};
    int operatorHandle = 0;
    std::vector<unsigned char> workArea;
    Sink sink;

    Host() {
        for (const OperatorTag* t = GetOperatorInfo(); t->tag != OP_TAG_END; ++t)
            if (t->tag == OP_TAG_WORK_AREA_SIZE) workArea.assign(t->value, 0);
        zelfxSetStartupTag(&operatorHandle, OP_TAG_SETTINGS, &descriptor);
        zelfxSetFieldSource(greyField, nullptr);
        zelfxSetFieldSink(takeField, &sink);
    }
    OperatorWorkArea& work() { return *reinterpret_cast<OperatorWorkArea*>(workArea.data()); }
    int32_t run(uint16_t action, uint32_t length, uint32_t flags, uint32_t field = 0) {
        OperatorActionRecord r{};
        r.action = action;
        r.panelDisabled = 1;
        r.flags = flags;
        r.length = length;
        r.fieldNumber = field;
        r.operatorHandle = &operatorHandle;
        r.workArea = &work();
        return OperatorAction(&r);
    }
};

Host* host = nullptr;
TitleSettings defaults{};

// The ranges the panel offers, stated here on their own rather than through
// the validation's constants.
void checkRanges(const TitleSettings& s, uint32_t length) {
    if (quillon::boundedLength(s.titleText, QUILLON_TITLE_CHARS) > 1000) fail("title longer than 1000");
    if (quillon::boundedLength(s.fontName, QUILLON_FONT_CHARS) > 80) fail("font name longer than 80");
    if (s.textSize < 10 || s.textSize > 500) fail("text size");
    if (s.depthTenths > 20) fail("depth");
    if (s.alignment < 0 || s.alignment > 2) fail("alignment");
    if (s.lineSpacing < 20 || s.lineSpacing > 200) fail("line spacing");
    for (int i = 0; i < 3; ++i) {
        const float p = s.restPosition[i];
        if (!(p >= (i < 2 ? -10.0f : -100.0f) && p <= (i < 2 ? 10.0f : 0.0f))) fail("rest position");
        if (!(s.restRotation[i] >= 0.0f && s.restRotation[i] < 360.0f)) fail("rest rotation");
    }
    for (int32_t v : {s.flyInDirection, s.flyOutDirection})
        if (v < 0 || v > 8) fail("direction");
    for (int32_t v : {s.flyInDepth, s.flyOutDepth})
        if (v < 0 || v > 2) fail("depth mode");
    if (s.spinAxes < 0 || s.spinAxes > 7) fail("spin axes");
    if (s.spinSpeed < 0 || s.spinSpeed > 2) fail("spin speed");
    if (s.spinReverse < 0 || s.spinReverse > 1) fail("spin reverse");
    const int64_t room = std::max<int64_t>(int32_t(length), 0);
    for (int32_t d : {s.flyInFields, s.flyOutFields, s.fadeInFields, s.fadeOutFields})
        if (d < 0 || d > room) fail("duration outside the effect");
    if (int64_t{s.flyInFields} + s.flyOutFields > room) fail("fly-in and fly-out longer than the effect");
    if (int64_t{s.fadeInFields} + s.fadeOutFields > room) fail("fades longer than the effect");
}

}  // namespace

// This LeakSanitizer (LLVM 14 on glibc 2.36) crashes while it scans the
// dynamic TLS of the rendering threads, so thread-local storage is not
// scanned; what the system's libraries then seem to leak (per-thread and
// per-process records reachable only from there) is suppressed by library
// name (fuzz/lsan.supp, each with its reason). Leaks of our own code are
// still reported.
extern "C" const char* __lsan_default_options() {
    return "use_tls=0";
}

extern "C" const char* __lsan_default_suppressions() {
    return
#include "lsan_suppressions.inc"
        ;
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // Two rendering threads: the machine is shared, and each input draws
    // only a few small fields.
    setenv("LP_NUM_THREADS", "2", 0);
    setenv("ZELOPS", VX_FUZZ_OPS_DIR, 1);
    unsetenv("ZEL_LOG_LEVEL");
    ZelProject project{kFieldW, kFieldH, 1000, 25, 0, ZEL_MATRIX_BT601, ZEL_RANGE_LIMITED};
    zelProjectSet(&project);
    host = new Host;

    // The plug-in's defaults, written through its panel action.
    if (host->run(OP_ACTION_PANEL, kDefaultLength, 0) != 0) fail("no defaults");
    defaults = host->settings;
    // One instance of the library lives for the whole run, so the GL
    // context is built once rather than for every input.
    if (host->run(OP_ACTION_PREPARE, kDefaultLength, 0) != 0) fail("the default title does not prepare");
    // (Its pixel aspect is a field's, twice the project's, as the plug-in asks.)
    static LibraryInstance* keeper = host->work().binding.vx3dInit(kFieldW, kFieldH, 2000, 0);
    if (!keeper) fail("no library instance");
    host->run(OP_ACTION_FINISH, kDefaultLength, 0);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    loggerClear();
    TitleSettings record{};
    std::memcpy(&record, data, std::min(size, sizeof record));
    const uint8_t* tail = data + std::min(size, sizeof record);
    const size_t tailSize = size > sizeof record ? size - sizeof record : 0;
    uint8_t control[18] = {};
    std::memcpy(control, tail, std::min(tailSize, sizeof control));
    const uint32_t length = tailSize >= 4 ? readWord(control) : kDefaultLength;
    const uint32_t flags = control[5] & 1 ? OP_FLAG_FIELD_ASPECT : 0;
    const bool ownTextures = (control[5] & 2) != 0;
    const uint64_t span = uint64_t{length} + 1;
    const uint32_t fields[] = {uint32_t(readWord(control + 6) % span),
                               uint32_t(readWord(control + 10) % span), readWord(control + 14)};

    // Validation alone.
    OperatorActionRecord action{};
    action.length = length;
    TitleSettings once = record;
    quillon::validateSettings(once, action);
    checkRanges(once, length);
    TitleSettings twice = once;
    loggerClear();
    quillon::validateSettings(twice, action);
    if (std::memcmp(&once, &twice, sizeof once) != 0) fail("a validated record changes again");
    if (countWarnings() != 0) fail("a validated record is reported again");

    // The whole effect. The font is one of the fixed set; both texture
    // references are the defaults unless the input keeps its own.
    TitleSettings& s = host->settings;
    s = record;
    const char16_t* font = kFonts[control[4] % std::size(kFonts)];
    std::fill(std::begin(s.fontName), std::end(s.fontName), u'\0');
    std::copy(font, font + std::char_traits<char16_t>::length(font), s.fontName);
    if (!ownTextures) {
        s.faceTexture = defaults.faceTexture;
        s.sideTexture = defaults.sideTexture;
    }
    const int32_t imagesBefore = opLiveImageCount();
    host->sink = Sink{};
    loggerClear();
    if (host->run(OP_ACTION_PREPARE, length, flags) == 0) {
        checkRanges(s, length);
        for (uint32_t n : fields)
            if (host->run(OP_ACTION_RENDER, length, flags, n) != 0) fail("a prepared field does not render");
        if (host->sink.received != int(std::size(fields)) || host->sink.wrongShape)
            fail("rendered fields are not the field's pictures");
    }
    if (host->run(OP_ACTION_FINISH, length, flags) != 0) fail("finish failed");
    if (opLiveImageCount() != imagesBefore) fail("images held after finish");
    return 0;
}
