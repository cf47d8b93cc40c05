// titleoperator.h: one use of the title effect, driven the way the host
// editor drives an operator.
//
// load() opens <ops>/quillon.so with dlopen and reads its tag list
// (GetOperatorInfo): the action entry, the settings descriptor and the size
// of the work area. The host then keeps, for this one use of the effect, a
// copy of the plug-in's settings record (handed back through
// opGetStartupTagValue with the settings tag) and a zeroed work area of the
// size the tag gives. Everything afterwards goes through the action entry:
//   loadDefaults(L)         a panel action with the panel disabled: the
//                           plug-in validates and defaults the record
//   prepare(L, flags)       action 1
//   render(n, L, flags)     action 3, once per field
//   finish()                action 2
//   panel(...)              action 4, the control panel
//   call(c)                 any action with the record's words as given
//                           (a test host's unknown actions, say)
// Nothing else of the plug-in is called; ZELOPS is set to the operator
// directory so the plug-in finds its rendering library there. The module
// stays loaded for the life of the process, as a host keeps its operators.
//
// One thread: the one that calls prepare must make every later call.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "quillon.h"

namespace zh {

class TitleOperator {
  public:
    // Opens the plug-in in dir (which becomes ZELOPS). Throws RunError;
    // when dir holds no plug-in, its message ends with hint, the front end's
    // way to name another directory ("use --ops DIR or ZELOPS").
    static std::unique_ptr<TitleOperator> load(const std::string& dir, const std::string& hint = {});

    ~TitleOperator();
    TitleOperator(const TitleOperator&) = delete;
    TitleOperator& operator=(const TitleOperator&) = delete;

    // The record of this use; the plug-in reads and writes it in place.
    TitleSettings& settings() { return *settings_; }

    // Starts from a fresh record and lets the plug-in fill in its defaults
    // (validated against an effect of length fields). Throws RunError.
    void loadDefaults(uint32_t length);

    int32_t prepare(uint32_t length, uint32_t flags);
    int32_t render(uint32_t field, uint32_t length, uint32_t flags);
    int32_t finish(uint32_t length, uint32_t flags);
    // Action 4: the control panel, showing field. Its record is its own, so
    // the host may call the other actions while the panel is open.
    int32_t panel(uint32_t length, uint32_t field, uint32_t flags, int32_t previewSource);

    // The words of an action record the host chooses; the handle and the
    // work area are this use's.
    struct Call {
        uint16_t action = 0;
        uint16_t panelDisabled = 0;
        uint32_t flags = 0;
        uint32_t length = 0;
        uint32_t field = 0;
        int32_t previewSource = 0;
    };
    // Calls the action entry with a record of its own (so an action may run
    // inside another one, as the panel's preview runs prepare and render).
    int32_t call(const Call& c);

    // The work area of this use, as the plug-in keeps it.
    OperatorWorkArea& workArea() { return *reinterpret_cast<OperatorWorkArea*>(workArea_.get()); }
    // The plug-in's tag list (GetOperatorInfo), as loaded.
    const OperatorTag* tags() const { return tags_; }
    // This use's operator handle, as the storyboard names the effect.
    void* handle() { return &handle_; }

    const std::string& path() const { return path_; }

  private:
    TitleOperator() = default;
    int32_t act(uint16_t action, uint16_t word2, uint32_t length, uint32_t field, uint32_t flags);

    std::string path_;
    void* module_ = nullptr;
    const OperatorTag* tags_ = nullptr;
    int32_t (*action_)(OperatorActionRecord*) = nullptr;
    TitleSettings initial_{};  // the plug-in's own record, as its tag list gave it
    std::unique_ptr<TitleSettings> settings_;
    SettingsDescriptor descriptor_{};
    std::unique_ptr<std::max_align_t[]> workArea_;
    size_t workAreaBytes_ = 0;
    OperatorActionRecord record_{};
    char handle_ = 0;  // its address is this use's operator handle
};

// The plug-in's log records since the last call, as "src\x:123, ..." for a
// message; empty when it logged nothing. Clears them.
std::string takePluginReports();

}  // namespace zh
