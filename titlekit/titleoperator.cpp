// titleoperator.cpp: loading the title plug-in and calling its actions (see
// titleoperator.h).
#include "titleoperator.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "common.h"
#include "zel/logger.h"
#include "zel/zelfx.h"

namespace zh {

namespace {

constexpr size_t kMaxWorkArea = size_t(1) << 20;

}  // namespace

std::unique_ptr<TitleOperator> TitleOperator::load(const std::string& dir, const std::string& hint) {
    std::error_code ec;
    const std::filesystem::path ops = std::filesystem::absolute(dir, ec);
    const std::filesystem::path file = ops / "quillon.so";
    if (ec || !std::filesystem::is_regular_file(file, ec)) {
        throw RunError("no title plug-in in the operator directory " + dir + " (expected " + file.string() +
                       (hint.empty() ? "" : "; " + hint) + ")");
    }
    // The plug-in loads its rendering library from the operator directory's
    // longterm/, named to it as a value: the host may run threads by now
    // (decoders, the filter host's own), so the environment is not written.
    zelfxSetOperatorDirectory(ops.string().c_str());

    std::unique_ptr<TitleOperator> op(new TitleOperator);
    op->path_ = file.string();
    op->module_ = dlopen(op->path_.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!op->module_) throw RunError("cannot load the title plug-in " + op->path_ + ": " + dlerror());

    using InfoFn = const OperatorTag* (*)();
    auto info = reinterpret_cast<InfoFn>(dlsym(op->module_, "GetOperatorInfo"));
    if (!info) throw RunError(op->path_ + " is not an operator: it has no GetOperatorInfo");
    const SettingsDescriptor* pluginDescriptor = nullptr;
    op->tags_ = info();
    for (const OperatorTag* tag = op->tags_; tag && tag->tag != OP_TAG_END; ++tag) {
        switch (tag->tag) {
            case OP_TAG_ACTION:
                op->action_ = reinterpret_cast<int32_t (*)(OperatorActionRecord*)>(tag->value);
                break;
            case OP_TAG_SETTINGS:
                pluginDescriptor = reinterpret_cast<const SettingsDescriptor*>(tag->value);
                break;
            case OP_TAG_WORK_AREA_SIZE:
                op->workAreaBytes_ = size_t(tag->value);
                break;
            default:
                break;  // properties a command-line host has no use for
        }
    }
    // A tag list without the action entry still has the exported one.
    if (!op->action_) {
        op->action_ =
            reinterpret_cast<int32_t (*)(OperatorActionRecord*)>(dlsym(op->module_, "OperatorAction"));
    }
    if (!op->action_) throw RunError(op->path_ + " has no action entry");
    if (!pluginDescriptor || pluginDescriptor->size != QUILLON_SETTINGS_SIZE) {
        throw RunError(op->path_ + " does not describe a " + std::to_string(QUILLON_SETTINGS_SIZE) +
                       "-byte settings record");
    }
    if (op->workAreaBytes_ == 0 || op->workAreaBytes_ > kMaxWorkArea) {
        throw RunError(op->path_ + " gives no usable work area size");
    }
    if (pluginDescriptor->settings)
        std::memcpy(&op->initial_, pluginDescriptor->settings, sizeof op->initial_);

    op->settings_ = std::make_unique<TitleSettings>(op->initial_);
    op->descriptor_ = {op->settings_.get(), QUILLON_SETTINGS_SIZE, 0, 0};
    const size_t slots = (op->workAreaBytes_ + sizeof(std::max_align_t) - 1) / sizeof(std::max_align_t);
    op->workArea_ = std::make_unique<std::max_align_t[]>(slots);  // value-initialised: zero
    zelfxSetStartupTag(&op->handle_, OP_TAG_SETTINGS, &op->descriptor_);
    return op;
}

TitleOperator::~TitleOperator() {
    zelfxSetStartupTag(&handle_, OP_TAG_SETTINGS, nullptr);
    // The plug-in stays loaded: its rendering library may still hold the
    // process's GL context, which is released at exit.
}

int32_t TitleOperator::act(uint16_t action, uint16_t word2, uint32_t length, uint32_t field, uint32_t flags) {
    record_ = OperatorActionRecord{};
    record_.action = action;
    record_.panelDisabled = word2;
    record_.flags = flags;
    record_.length = length;
    record_.fieldNumber = field;
    record_.operatorHandle = &handle_;
    record_.workArea = reinterpret_cast<OperatorWorkArea*>(workArea_.get());
    return action_(&record_);
}

void TitleOperator::loadDefaults(uint32_t length) {
    *settings_ = initial_;
    // A panel action whose panel is switched off only validates the record;
    // on a record never written that means the plug-in's defaults.
    if (act(OP_ACTION_PANEL, 1, length, 0, 0) != 0) {
        throw RunError("the title plug-in did not supply its default settings" + takePluginReports());
    }
}

int32_t TitleOperator::prepare(uint32_t length, uint32_t flags) {
    return act(OP_ACTION_PREPARE, 0, length, 0, flags);
}

int32_t TitleOperator::render(uint32_t field, uint32_t length, uint32_t flags) {
    return act(OP_ACTION_RENDER, 0, length, field, flags);
}

int32_t TitleOperator::finish(uint32_t length, uint32_t flags) {
    return act(OP_ACTION_FINISH, 0, length, 0, flags);
}

int32_t TitleOperator::panel(uint32_t length, uint32_t field, uint32_t flags, int32_t previewSource) {
    return call({.action = OP_ACTION_PANEL,
                 .flags = flags,
                 .length = length,
                 .field = field,
                 .previewSource = previewSource});
}

int32_t TitleOperator::call(const Call& c) {
    OperatorActionRecord r{};
    r.action = c.action;
    r.panelDisabled = c.panelDisabled;
    r.flags = c.flags;
    r.length = c.length;
    r.fieldNumber = c.field;
    r.operatorHandle = &handle_;
    r.previewSource = c.previewSource;
    r.workArea = reinterpret_cast<OperatorWorkArea*>(workArea_.get());
    return action_(&r);
}

std::string takePluginReports() {
    std::string out;
    const int32_t n = loggerRecordCount();
    for (int32_t i = 0; i < n && i < 6; ++i) {
        LoggerRecord r;
        if (loggerRecordAt(i, &r) != 0) continue;
        out += (out.empty() ? " (reports: " : ", ") + std::string(r.source) + ":" + std::to_string(r.line);
    }
    if (n > 6) out += ", ...";
    if (!out.empty()) out += ")";
    loggerClear();
    return out;
}

}  // namespace zh
