// uiscript.cpp: the scripted event source: one user action per line, for
// tests and for hosts without a display (documented in zel/zelpanelui.h,
// zeluiRunScript).
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sstream>

#include "uitoolkit.h"

namespace zel::ui {

// Plays a text script as if a user were at the controls. zeluiRunScriptText cuts the text into
// lines and installs a ScriptSource as the toolkit's event source; the lines themselves run later,
// when pump is called. A pump passes over blank and comment lines, splits the next line into
// words, carries out that one action through the toolkit's input functions and returns. A line
// that fails is recorded in scriptError with its number, open requesters are cancelled and the
// rest of the script is dropped.
bool splitWords(const std::string& line, std::vector<std::string>& words, std::string& why) {
    words.clear();
    size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t' || line[i] == '\r')) ++i;
        if (i >= line.size()) break;
        std::string w;
        // Quotes count only at the start of a word: ab"c" keeps its quote marks, while "a b"c
        // gives the two words a b and c. An empty pair of quotes gives an empty word.
        if (line[i] == '"') {
            ++i;
            bool closed = false;
            while (i < line.size()) {
                const char c = line[i++];
                if (c == '"') {
                    closed = true;
                    break;
                }
                // After a backslash, n becomes a newline and another character stands for itself.
                // A backslash at the very end of the line has nothing to escape and is kept, but
                // the quote is then unclosed and the line fails.
                if (c == '\\' && i < line.size()) {
                    const char e = line[i++];
                    w += e == 'n' ? '\n' : e;
                } else {
                    w += c;
                }
            }
            if (!closed) {
                why = "a quoted argument is not closed";
                return false;
            }
        } else {
            while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r') w += line[i++];
        }
        words.push_back(std::move(w));
    }
    return true;
}

// The word must be a number to its last character. The base is chosen here and not by strtoll, so
// 010 is ten and not octal eight. A bare 0x is read as decimal, stops at the x and is refused, as
// is -0x10. Values beyond 64 bits set errno and fail too; out may have been written even then.
bool parseNumber(const std::string& word, int64_t& out) {
    if (word.empty()) return false;
    errno = 0;
    char* end = nullptr;
    const bool hex = word.size() > 2 && word[0] == '0' && (word[1] == 'x' || word[1] == 'X');
    out = std::strtoll(word.c_str(), &end, hex ? 16 : 10);
    return errno == 0 && end && *end == '\0';
}

namespace {

class ScriptSource : public EventSource {
  public:
    ScriptSource(Toolkit& tk, std::string name, std::vector<std::string> lines)
        : tk_(tk), name_(std::move(name)), lines_(std::move(lines)) {}

    bool pump() override {
        while (next_ < lines_.size()) {
            // Taken before the line runs, so a line is not repeated; the result is the line's
            // number counted from 1, as error messages show it.
            const size_t number = ++next_;
            std::vector<std::string> words;
            std::string why;
            if (!lineWords(number, words, why)) return fail(number, why);
            if (words.empty()) continue;
            if (!run(words, why)) return fail(number, why);
            // Nothing may follow close: a line after it would never run.
            if (words[0] == "close")
                for (size_t later = next_ + 1; later <= lines_.size(); ++later)
                    if (!lineWords(later, words, why) || !words.empty())
                        return fail(later, "a line after close (close ends the script)");
            return true;
        }
        // A requester the script left open would be cancelled unseen.
        if (!tk_.dialogs.empty() && tk_.scriptError.empty())
            return fail(lines_.size(), "the script ends with a requester open (answer, ok or cancel it)");
        return false;
    }

  private:
    // The words of line `number` (none for a blank line or a comment).
    bool lineWords(size_t number, std::vector<std::string>& words, std::string& why) const {
        const std::string& line = lines_[number - 1];
        // Later steps pass words on as C strings, which end at a NUL: a number followed by a NUL
        // and more text would pass parseNumber as if it were whole.
        if (line.find('\0') != std::string::npos) return (why = "the line holds a NUL byte", false);
        if (!splitWords(line, words, why)) return false;
        if (!words.empty() && words[0][0] == '#') words.clear();
        return true;
    }

    // Returns false so that pump can end with it directly. A message reads like "script:3: unknown
    // command 'foo'". Moving next_ to the end makes later pumps find no more lines.
    bool fail(size_t line, const std::string& why) {
        tk_.scriptError = name_ + ":" + std::to_string(line) + ": " + why;
        next_ = lines_.size();
        // Whatever is open is left without a choice, and the panels are closed.
        for (Dialog* d : tk_.dialogs) d->cancel();
        return false;
    }

    UiGadget* gadget(const std::string& word, std::string& why) {
        int64_t id = 0;
        if (!parseNumber(word, id)) {
            why = "'" + word + "' is no gadget id";
            return nullptr;
        }
        UiGadget* g = zeluiFindGadget(uint32_t(id));
        if (!g) why = "no gadget " + word + " on the screen";
        return g;
    }

    // The order of the tests is the rule for what works when. Snapshots, click-at, key and hook
    // run whether or not a requester is open. With one open, the remaining commands go to the
    // topmost box; only without one are the panel commands below reached. A false return leaves
    // the reason in why.
    bool run(const std::vector<std::string>& w, std::string& why) {
        const std::string& c = w[0];
        // A tooltip stays on screen only until the next action.
        if (c != "snapshot" && c != "snapshot-output" && c != "hook") hideTooltip(tk_);
        // The count leaves out the command word itself, so "click 5" passes args(1).
        auto args = [&](size_t n) {
            if (w.size() == n + 1) return true;
            why = c + " takes " + std::to_string(n) + " argument" + (n == 1 ? "" : "s");
            return false;
        };
        if (c == "snapshot") {
            if (!args(1)) return false;
            if (zeluiSnapshot(w[1].c_str()) != 0) return (why = "cannot write " + w[1], false);
            return true;
        }
        if (c == "snapshot-output") {
            if (!args(1)) return false;
            if (zeluiSnapshotOutput(w[1].c_str()) != 0)
                return (why = "no external monitor, or cannot write " + w[1], false);
            return true;
        }
        if (c == "click-at") {
            int64_t x = 0, y = 0;
            if (!args(2) || !parseNumber(w[1], x) || !parseNumber(w[2], y))
                return (why = "click-at takes two numbers X Y", false);
            pointerDown(tk_, int(x), int(y));
            pointerUp(tk_, int(x), int(y));
            return true;
        }
        if (c == "key") {
            int64_t code = 0, qualifier = 0;
            // The range is tested before the code is narrowed to 16 bits, where 0x10001 would
            // otherwise turn into 1. Without a third word the qualifier is 0.
            if (w.size() < 2 || w.size() > 3 || !parseNumber(w[1], code) ||
                (w.size() == 3 && !parseNumber(w[2], qualifier)) || code < 0 || code > 0xFFFF)
                return (why = "key takes a code (0 to 0xFFFF) and an optional qualifier", false);
            keyDown(tk_, uint16_t(code), uint32_t(qualifier), false);
            return true;
        }
        if (c == "hook") {
            if (!args(1)) return false;
            if (!tk_.scriptHook) return (why = "the host has no hook", false);
            tk_.scriptHook(tk_.scriptHookUser, w[1].c_str());
            return true;
        }
        if (!tk_.dialogs.empty()) {
            // These act on panels, which a modal box blocks, so they are refused here with a clear
            // reason and not handed to the box.
            if (c == "click" || c == "set" || c == "hover" || c == "close")
                return (why = c + ": a requester is open (answer, ok or cancel it)", false);
            return tk_.dialogs.back()->script(w, why);
        }
        if (c == "answer" || c == "ok" || c == "cancel" || c == "type")
            return (why = c + ": no requester is open", false);
        if (c == "close") {
            if (!args(0)) return false;
            closeRequested(tk_);
            return true;
        }
        if (c == "click") {
            if (!args(1)) return false;
            UiGadget* g = gadget(w[1], why);
            if (!g) return false;
            // Tested before interactive() so that the message can name the command that does work
            // on a slider.
            if (g->kind == Kind::Slider) return (why = "a slider is moved with set, not clicked", false);
            if (!g->interactive()) return (why = "gadget " + w[1] + " cannot be clicked", false);
            clickGadget(tk_, *g);
            return true;
        }
        if (c == "set") {
            if (!args(2)) return false;
            UiGadget* g = gadget(w[1], why);
            if (!g) return false;
            int64_t v = 0;
            // Checked before the cast to 32 bits, which would turn 4294967297 into 1.
            if (!parseNumber(w[2], v) || v < INT32_MIN || v > INT32_MAX)
                return (why = "bad value " + w[2], false);
            // Between them the two tests close whichever menu is open, another gadget's or this
            // one's own, before the value changes.
            if (tk_.menu && tk_.menu != g) closeMenu(tk_);
            if (tk_.menu == g) closeMenu(tk_);
            if (!userSetValue(tk_, *g, int32_t(v)))
                return (why = "gadget " + w[1] + " cannot take the value " + w[2], false);
            return true;
        }
        if (c == "hover") {
            if (!args(1)) return false;
            UiGadget* g = gadget(w[1], why);
            if (!g) return false;
            showTooltip(tk_, *g);
            return true;
        }
        why = "unknown command '" + c + "'";
        return false;
    }

    // The toolkit owns this source and zeluiClose destroys it before the toolkit, so the reference
    // stays good.
    Toolkit& tk_;
    std::string name_;
    std::vector<std::string> lines_;
    // The number of lines taken so far, which is also the index of the next one.
    size_t next_ = 0;
};

}  // namespace

}  // namespace zel::ui

using namespace zel::ui;

// strlen stops at the first NUL, so only zeluiRunScriptText can pass on text that contains one.
extern "C" int32_t zeluiRunScript(const char* text, const char* name) {
    return text ? zeluiRunScriptText(text, std::strlen(text), name) : -1;
}

extern "C" int32_t zeluiRunScriptText(const char* text, size_t size, const char* name) {
    Toolkit* tk = toolkit();
    if (!tk || !text) return -1;
    try {
        std::vector<std::string> lines;
        std::istringstream in(std::string(text, size));
        // getline removes the newline only; a carriage return left before it counts as a blank in
        // splitWords, so both kinds of line ending work.
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        // The new source is complete before it replaces the former one, so a failed allocation
        // leaves that one in place. Clearing sourceEnded and the error then gives the script a
        // fresh start.
        tk->source = std::make_unique<ScriptSource>(*tk, name ? name : "script", std::move(lines));
        tk->sourceEnded = false;
        tk->scriptError.clear();
        return 0;
    } catch (...) {
        return -1;
    }
}

extern "C" void zeluiSetScriptHook(ZelUiScriptHook hook, void* user) {
    Toolkit* tk = toolkit();
    if (!tk) return;
    tk->scriptHook = hook;
    // Without a hook the user pointer is dropped as well, so no stale one is kept.
    tk->scriptHookUser = hook ? user : nullptr;
}
