// standin_operator.cpp: a tiny title operator for the host's tests. It has
// the plug-in's two exports and the tags a host needs, renders nothing 3D,
// and makes every call it gets visible:
//   - action 4 with the panel switched off writes a small default record;
//   - action 1 probes the project's field size;
//   - action 3 takes field n (opGetField(0, n)), converts it to packed YUVA
//     and draws a white bar at x = barX(n) over the lower half of its rows,
//     so a test can read the field number back from every output field;
//   - every action appends one line to the file $ZH_STANDIN_LOG.
// $ZH_STANDIN_FAIL_AT=n makes action 3 fail on field n; $ZH_STANDIN_DELAY_MS
// slows every field down (sleeping) and $ZH_STANDIN_PREPARE_MS the prepare
// action (busy, as a long title build is: no signal cuts it short), for
// interrupting a run.
#include <unistd.h>

#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "quillon.h"
#include "standin.h"
#include "zel/zelfx.h"
#include "zel/zelimg.h"

extern "C" QUILLON_API int32_t OperatorAction(OperatorActionRecord* record);

namespace {

TitleSettings zeroRecord{};
SettingsDescriptor descriptor{&zeroRecord, QUILLON_SETTINGS_SIZE, 0, 0};
constexpr uint32_t kWorkAreaBytes = 440;
constexpr uint8_t kWorkAreaMark = 0x5A;

const OperatorTag kTags[] = {
    {OP_TAG_PROPERTY_0, 0},
    {OP_TAG_ACTION, reinterpret_cast<uintptr_t>(&OperatorAction)},
    {OP_TAG_SETTINGS, reinterpret_cast<uintptr_t>(&descriptor)},
    {OP_TAG_WORK_AREA_SIZE, kWorkAreaBytes},
    {OP_TAG_END, 0},
};

void logLine(const char* format, ...) __attribute__((format(printf, 1, 2)));
void logLine(const char* format, ...) {
    const char* path = std::getenv("ZH_STANDIN_LOG");
    if (!path) return;
    FILE* f = std::fopen(path, "a");
    if (!f) return;
    va_list args;
    va_start(args, format);
    std::vfprintf(f, format, args);
    va_end(args);
    std::fputc('\n', f);
    std::fclose(f);
}

long envNumber(const char* name, long fallback) {
    const char* v = std::getenv(name);
    return v && *v ? std::strtol(v, nullptr, 10) : fallback;
}

void putText(char16_t* dst, const char* text) {
    for (; *text; ++text) *dst++ = char16_t(*text);
    *dst = 0;
}

void putPath(TextureReference& ref, const char* path) {
    std::memset(&ref, 0, sizeof ref);
    ref.tag[0] = 'X';
    ref.tag[1] = 'T';
    ref.recordSize = 112;
    std::strncpy(ref.path, path, sizeof ref.path);
}

void writeDefaults(TitleSettings& s) {
    s = TitleSettings{};
    putText(s.titleText, "Stand-in");
    putText(s.fontName, "Standard");
    s.textSize = 130;
    putPath(s.faceTexture, "/imagepool/color/sys/colorful_plasma_smooth_w.jpg");
    putPath(s.sideTexture, "/imagepool/grey/sys/gold_smooth.jpg");
    s.depthTenths = 7;
    s.alignment = 1;
    s.lineSpacing = 80;
    s.restPosition[2] = -15.0f;
    s.spinSpeed = 1;
}

}  // namespace

extern "C" QUILLON_API const OperatorTag* GetOperatorInfo(void) {
    return kTags;
}

extern "C" QUILLON_API int32_t OperatorAction(OperatorActionRecord* record) {
    void* value = nullptr;
    if (opGetStartupTagValue(record->operatorHandle, OP_TAG_SETTINGS, &value) != 0 || !value) {
        logLine("no settings");
        return -1;
    }
    TitleSettings& settings = *static_cast<SettingsDescriptor*>(value)->settings;
    auto* work = reinterpret_cast<uint8_t*>(record->workArea);
    switch (record->action) {
        case OP_ACTION_PANEL:
            if (record->panelDisabled && settings.titleText[0] == 0) writeDefaults(settings);
            logLine("panel disabled=%u", record->panelDisabled);
            return 0;
        case OP_ACTION_PREPARE: {
            HostImage* probe = opAllocImage(-1, -1, ZEL_FORMAT_YUVA, 0);
            if (!probe) return -1;
            logLine("prepare length=%u flags=%u size=%dx%d aspect=%u textSize=%u", record->length,
                    record->flags, probe->width, probe->height, probe->pixelAspect, settings.textSize);
            opFreeImage(probe);
            if (const long ms = envNumber("ZH_STANDIN_PREPARE_MS", 0); ms > 0) {
                const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
                while (std::chrono::steady_clock::now() < until) {
                }
            }
            work[kWorkAreaBytes - 1] = kWorkAreaMark;  // the host keeps its work area
            return 0;
        }
        case OP_ACTION_RENDER: {
            const uint32_t n = record->fieldNumber;
            if (work[kWorkAreaBytes - 1] != kWorkAreaMark) logLine("work area lost");
            if (long(n) == envNumber("ZH_STANDIN_FAIL_AT", -1)) {
                logLine("render %u failed", n);
                return -1;
            }
            if (const long ms = envNumber("ZH_STANDIN_DELAY_MS", 0); ms > 0) usleep(useconds_t(ms) * 1000);
            HostImage* field = opGetField(0, n);
            if (!field || field->format != ZEL_FORMAT_YUV420) {
                logLine("render %u without a planar field", n);
                return -1;
            }
            HostImage* out = opConvertImage(field, ZEL_FORMAT_YUVA, 0);
            if (!out) return -1;
            const int x0 = standin::barX(n, out->width);
            auto* words = static_cast<uint32_t*>(out->plane0);
            for (int r = out->height / 2; r < out->height; ++r) {
                for (int x = x0; x < x0 + standin::kBarWidth; ++x) {
                    words[size_t(r) * size_t(out->width) + size_t(x)] =
                        uint32_t(standin::kBarY) << 24 | 0x8080FFu;
                }
            }
            logLine("render %u", n);
            return opPutField(out);
        }
        case OP_ACTION_FINISH:
            logLine("finish");
            return 0;
        default:
            return 0;
    }
}
