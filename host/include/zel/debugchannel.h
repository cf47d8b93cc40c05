// debugchannel.h: a developer channel on stderr, switched on by an environment
// variable (C++ only, for the host library, the rendering library and the
// plug-in; not installed).
//
// A failure is reported through return values and the log (logger.h), whose
// text is fixed; why it failed (a file that would not open, a driver's
// message) is printed here, one line "[tag] text" at a time, when the
// channel's variable switches it on. Each component keeps one channel in its
// own printf-like debugLog:
//
//   void debugLog(const char* format, ...) {
//       static const zel::DebugChannel channel("VEXELGL_DEBUG", "vexelgl");
//       std::va_list args;
//       va_start(args, format);
//       channel.print(format, args);
//       va_end(args);
//   }
//
// The variable is read once, when the channel is made.
#ifndef ZEL_DEBUGCHANNEL_H
#define ZEL_DEBUGCHANNEL_H

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace zel {

class DebugChannel {
  public:
    // What switches the channel on: the variable set to any value, or set to
    // anything but "" and "0".
    enum class Switch { anyValue, notEmptyOrZero };

    DebugChannel(const char* variable, const char* tag, Switch rule = Switch::anyValue)
        : tag_(tag), on_(switchedOn(std::getenv(variable), rule)) {}

    // Prints "[tag] ", the formatted text and a line break to stderr when on.
    __attribute__((format(printf, 2, 0))) void print(const char* format, std::va_list args) const {
        if (!on_) return;
        std::fprintf(stderr, "[%s] ", tag_);
        std::vfprintf(stderr, format, args);
        std::fputc('\n', stderr);
    }

  private:
    static bool switchedOn(const char* value, Switch rule) {
        if (!value) return false;
        switch (rule) {
            case Switch::anyValue:
                return true;
            case Switch::notEmptyOrZero:
                return *value && std::strcmp(value, "0") != 0;
        }
        return false;
    }

    const char* tag_;
    bool on_;
};

}  // namespace zel

#endif
