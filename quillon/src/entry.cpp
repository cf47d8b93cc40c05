// entry.cpp: the plug-in's two exports: the operator tag list and the one
// action entry that dispatches to prepare, finish, render and the panel.
#include <cstdint>
#include <exception>

#include "panelevents.h"
#include "quillon.h"
#include "report.h"
#include "settings.h"
#include "titlerender.h"
#include "zel/parser.h"
#include "zel/zelask.h"
#include "zel/zelassets.h"
#include "zel/zelclip.h"
#include "zel/zelfx.h"
#include "zel/zelmain.h"

namespace quillon {

namespace {

const char kIdentification[] = "quillon entry.cpp 0.1 2026-12-18";

TitleSettings zeroSettings{};
SettingsDescriptor descriptor{&zeroSettings, QUILLON_SETTINGS_SIZE, 0, 0};
const OperatorPropertyRecord propertyRecord{4, 11, 3, 0};

const OperatorTag kTags[] = {
    {OP_TAG_PROPERTY_0, 0},
    {OP_TAG_PROPERTY_1, 1},
    {OP_TAG_IDENTIFICATION, reinterpret_cast<uintptr_t>(kIdentification)},
    {OP_TAG_ACTION, reinterpret_cast<uintptr_t>(&OperatorAction)},
    {OP_TAG_PROPERTY_D, 128},
    {OP_TAG_PROPERTY_E, 128},
    {OP_TAG_PROPERTY_RECORD, reinterpret_cast<uintptr_t>(&propertyRecord)},
    {OP_TAG_SETTINGS, reinterpret_cast<uintptr_t>(&descriptor)},
    {OP_TAG_WORK_AREA_SIZE, sizeof(OperatorWorkArea)},
    {OP_TAG_END, 0},
};

// Holds the host's abort check off while an action runs.
struct AbortInhibited {
    AbortInhibited() { opInhibitChkAbort(); }
    ~AbortInhibited() { opResumeChkAbort(); }
    AbortInhibited(const AbortInhibited&) = delete;
    AbortInhibited& operator=(const AbortInhibited&) = delete;
};

// The message a panel opened on an effect of no length shows.
int32_t noLengthMessage() {
    ZelStringTable* strings = resLoadStrings("op_quillon");
    if (!strings) return (QL_ERROR(), -1);
    AskTextRecord request{};
    request.title = resGetString(strings, 10);
    request.text = resGetString(strings, 12);
    request.word2 = 0;
    request.word5 = 1;
    request.word6 = 0;
    askTextRequest(&request);
    resFreeStrings(strings);
    return -1;
}

// The plug-in's own screen: its module code plus 1.
constexpr uint32_t kPanelScreen = 0x5790001;

int32_t panel(const OperatorActionRecord& record, OperatorWorkArea& work, TitleSettings& settings) {
    validateSettings(settings, record);
    if (record.panelDisabled != 0) return 0;
    if (record.length == 0) return noLengthMessage();
    uint32_t screenA = 0, screenB = 0;
    parserGetCurrentScreen(&screenA, &screenB);
    parserSetCurrentScreen(kPanelScreen, 0);
    int32_t changed = 0;
    const int32_t result = runPanel(record, work, settings, &changed);
    parserSetCurrentScreen(screenA, screenB);
    // Nothing changed: what the host rendered for this use stays valid.
    if (changed == 0) mainDontInvalidateOperatorAfterOpactionGadgetupWithButton();
    return result;
}

int32_t dispatch(OperatorActionRecord& record) {
    void* value = nullptr;
    TitleSettings* settings = nullptr;
    if (opGetStartupTagValue(record.operatorHandle, OP_TAG_SETTINGS, &value) == 0 && value) {
        auto* desc = static_cast<SettingsDescriptor*>(value);
        if (record.workArea) record.workArea->descriptor = desc;
        settings = desc->settings;
        if (settings) {
            clampReservedDurations(*settings, record.length, cmGetFramesPerSecond(cmOpen2(0, 0, 0), 0));
            settings->reservedCount = 1;
        }
    }
    // Finishing needs no settings: whatever is held is released.
    if (record.action == OP_ACTION_FINISH) {
        AbortInhibited inhibited;
        return finish();
    }
    if (record.action < OP_ACTION_PREPARE || record.action > OP_ACTION_PANEL) return 0;
    // Every other action works on this use's settings and work area.
    if (!settings || !record.workArea) return (QL_ERROR(), -1);
    switch (record.action) {
        case OP_ACTION_PREPARE: {
            validateSettings(*settings, record);
            AbortInhibited inhibited;
            return prepare(record, *record.workArea, *settings);
        }
        case OP_ACTION_RENDER: {
            AbortInhibited inhibited;
            return renderField(record, *settings);
        }
        case OP_ACTION_PANEL:
            return panel(record, *record.workArea, *settings);
        default:
            return 0;
    }
}

}  // namespace

}  // namespace quillon

extern "C" QUILLON_API const OperatorTag* GetOperatorInfo(void) {
    return quillon::kTags;
}

extern "C" QUILLON_API int32_t OperatorAction(OperatorActionRecord* record) {
    if (!record) return (QL_ERROR(), -1);
    try {
        return quillon::dispatch(*record);
    } catch (...) {
        QL_ERROR();
        return -1;
    }
}
