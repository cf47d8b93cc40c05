// edit.cpp: zelhost edit (see edit.h).
//
// The command line is that of zelhost settings (the same title options and
// settings files, parsed by the same table) plus the options of its own
// below, which are taken off first. The host then stands in for the editor
// around the plug-in's panel action: a project of the clip's format, a
// storyboard of one scene (the whole clip) whose long effect is the title,
// a clip service that holds the still the panel shows, the GUI toolkit's
// screen in a window or under a script, and a preview that plays the effect
// through the plug-in's own actions.
//
// [SECTION] Options
// [SECTION] The host around the panel
// [SECTION] runEditCommand
#include "edit.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "commands.h"
#include "common.h"
#include "options.h"
#include "session.h"
#include "titleoperator.h"
#include "titlesettings.h"
#include "video/source.h"
#include "zel/logger.h"
#include "zel/zelboard.h"
#include "zel/zelclip.h"
#include "zel/zelcolour.h"
#include "zel/zelfx.h"
#include "zel/zelpanel.h"
#include "zel/zelproject.h"

namespace zh {

namespace {

// ---- [SECTION] Options --------------------------------------------------------------

constexpr size_t kMaxScriptBytes = size_t(1) << 20;

// An empty optional means the option was not given, and each has its own fallback: no input shows
// the test pattern, no time takes frame 0, no script opens a window, no layout writes no trace.
// The screen size starts at its default, so it needs no such state.
struct EditOptions {
    std::optional<std::string> input;
    std::optional<Duration> at;
    std::optional<std::string> script;
    std::optional<std::string> layout;
    bool monitor = false;
    int screenWidth = 1280, screenHeight = 720;
};

// Printed whole for --help and handed out by editHelpText. The option names repeat those matched
// in takeEditOptions and the default screen size repeats EditOptions, so a change to either must
// be made here too.
const char kEditHelp[] = R"(usage: zelhost edit [--in FILE] [--at TIME] [--script FILE] [--monitor] [options]

Opens the title plug-in's control panel over a still of the input clip (or
of the moving test pattern) and lets you edit the title's settings: in a
window (mouse and keys; Escape or the window's close button closes the
panel), or driven by a script of user actions without any display. When the
panel closes, the edited settings are saved where --save-settings or
--save-settings-json say, and printed as JSON otherwise.

Options of edit
  --in FILE           video to show under the title (default: the test pattern)
  --at TIME           the moment of the still (default 0; TIME as below)
  --script FILE       work the panel from a script instead of a window: one
                      action per line (click ID, set ID VALUE, key CODE,
                      close, answer ..., ok, cancel, snapshot FILE,
                      snapshot-output FILE, hover ID, click-at X Y)
  --monitor           simulate an external video monitor (its picture can be
                      saved with snapshot-output)
  --screen WxH        size of the screen (default 1280x720)
  --layout FILE       keep FILE up to date with every panel and gadget on the
                      screen ("gadget ID KIND X Y W H" lines), for driving the
                      window with other programs

Every option of zelhost settings applies too: --format and --duration for
the test pattern, --settings, --settings-json, --save-settings,
--save-settings-json, --ops and the title options (zelhost help settings).
)";

// Reads WxH and stores it only once the whole value has passed, so a bad value leaves e unchanged.
void parseScreen(const std::string& v, EditOptions& e) {
    int w = 0, h = 0;
    char x = 0, extra = 0;
    // Exactly three conversions must succeed: "1280x720" gives 3, "1280" stops at 1, and
    // "1280x720p" fills extra and gives 4, so trailing text is refused.
    if (std::sscanf(v.c_str(), "%d%c%d%c", &w, &x, &h, &extra) != 3 || (x != 'x' && x != 'X') || w < 320 ||
        h < 240 || w > 8192 || h > 8192)
        throw UsageError("bad value '" + v + "' for --screen: expected WxH, 320x240 to 8192x8192");
    e.screenWidth = w;
    e.screenHeight = h;
}

// Takes the options of edit off argv; what is left is a settings command line.
std::vector<std::string> takeEditOptions(int argc, char** argv, EditOptions& e, bool& help) {
    // The parser is given a command line of the usual shape: the program name, then "settings" in
    // place of the command word in argv[1]. That is why the scan below starts at 2.
    std::vector<std::string> rest{argv[0], "settings"};
    for (int i = 2; i < argc; ++i) {
        std::string arg = argv[i], value;
        if (arg == "--help" || arg == "-h") {
            // The scan goes on after --help, so an option of edit with a missing or bad value
            // still throws UsageError even when help was asked for.
            help = true;
            continue;
        }
        // Only the first '=' splits the argument: "--in=a=b.mov" gives the name "--in" and the
        // value "a=b.mov". With no '=', substr up to npos makes the name the whole argument.
        const size_t eq = arg.find('=');
        const std::string name = arg.substr(0, eq);
        const bool inline_ = eq != std::string::npos;
        // Gives the value after '=' if there is one, else the next argument. In the second case it
        // moves the loop's own i forward, so the value is not scanned again as an option; call it
        // once per option.
        auto takeValue = [&]() {
            if (inline_) return arg.substr(eq + 1);
            if (i + 1 >= argc) throw UsageError(name + " needs a value");
            return std::string(argv[++i]);
        };
        if (name == "--in") {
            e.input = takeValue();
        } else if (name == "--at") {
            e.at = parseDuration("--at", takeValue());
        } else if (name == "--script") {
            e.script = takeValue();
        } else if (name == "--layout") {
            e.layout = takeValue();
        } else if (name == "--screen") {
            parseScreen(takeValue(), e);
        } else if (arg == "--monitor") {
            e.monitor = true;
        } else {
            // Anything not matched above is passed on untouched and in order, including the
            // separate values of settings options, so that the settings parser sees them next to
            // their names.
            rest.push_back(arg);
        }
    }
    return rest;
}

// Parses what takeEditOptions left over. The argument pointers refer straight into the strings of
// rest, so rest must stay alive and unchanged during the call.
Options parseRest(const std::vector<std::string>& rest) {
    std::vector<char*> args;
    for (const std::string& a : rest) args.push_back(const_cast<char*>(a.c_str()));
    try {
        return parseCommandLine(int(args.size()), args.data());
    } catch (const UsageError& e) {
        // The options were checked as those of settings; say edit.
        std::string text = e.what();
        // Replaces every mention, not just the first. The loop ends because the new text does not
        // contain the searched one; 16 is the length of "zelhost settings".
        for (size_t at; (at = text.find("zelhost settings")) != std::string::npos;)
            text.replace(at, 16, "zelhost edit");
        throw UsageError(text);
    }
}

// Reads the script in one go, as raw bytes, and refuses one over the limit instead of cutting it
// short.
std::string readScript(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw RunError("cannot read the script " + path);
    std::string text;
    // One byte more than the limit is asked for, so a file that is too long shows itself: 1048576
    // bytes pass, while 1048577 or more fill the buffer and are refused below.
    text.resize(kMaxScriptBytes + 1);
    in.read(text.data(), std::streamsize(text.size()));
    text.resize(size_t(in.gcount()));
    if (text.size() > kMaxScriptBytes) throw RunError("the script " + path + " is larger than 1 MiB");
    return text;
}

// ---- [SECTION] The host around the panel -------------------------------------------------

// The clip of the panel: --in of edit, else the test pattern.
std::unique_ptr<VideoSource> openClip(Options o, const std::optional<std::string>& input) {
    // o is a copy, so setting the input here does not alter the caller's options. runEditCommand
    // opens the clip for the still this way, and each preview opens another of its own.
    o.input = input;
    return openSource(o);
}

// Frame k of the clip woven from its fields (format 7), or null.
HostImage* decodeFrame(VideoSource& source, int64_t k) {
    // The caller owns the returned image and must free it. Null means that the source delivered no
    // picture for frame k.
    const VideoFormat& f = source.format();
    HostImage* frame = opAllocImage(f.width, f.height, ZEL_FORMAT_YUV420, 0);
    if (!frame) throw RunError("out of memory");
    bool got = false;
    std::atomic<bool> stop{false};
    source.run(
        k, k + 1,
        [&](FieldPicture p) {
            // Says which lines of the frame the field fills: 0 the even ones, 1 the odd ones, -1
            // all of them for progressive video. With the top field first, field 4 fills the even
            // lines and field 5 the odd; otherwise it is the other way round.
            const int parity = !f.interlaced()                 ? -1
                               : f.scan == Scan::TopFieldFirst ? int(p.field % 2)
                                                               : 1 - int(p.field % 2);
            for (int plane = 0; plane < 3; ++plane) {
                // In 4:2:0 the two colour planes have half the width and half the height of the
                // first. For an interlaced 1920x1080 frame, a field has 540 rows of 1920 bytes in
                // plane 0 and 270 rows of 960 in planes 1 and 2.
                const int div = plane == 0 ? 1 : 2;
                const int w = f.width / div, rows = p.image->height / div;
                const auto* src = static_cast<const uint8_t*>(plane == 0   ? p.image->plane0
                                                              : plane == 1 ? p.image->plane1
                                                                           : p.image->plane2);
                auto* dst = static_cast<uint8_t*>(plane == 0   ? frame->plane0
                                                  : plane == 1 ? frame->plane1
                                                               : frame->plane2);
                for (int r = 0; r < rows; ++r) {
                    // With parity 1, row 3 of the field lands on row 7 of the frame. Rows are
                    // packed at exactly w bytes in both images, so w also serves as the stride.
                    const int to = parity < 0 ? r : 2 * r + parity;
                    std::memcpy(dst + size_t(to) * w, src + size_t(r) * w, size_t(w));
                }
            }
            // The callback owns each picture it is given, as the one below owns each packet, and
            // frees it once copied.
            opFreeImage(p.image);
            got = true;
            return true;
        },
        [](AVPacket* a) {
            av_packet_free(&a);
            return true;
        },
        stop);
    if (!got) {
        opFreeImage(frame);
        return nullptr;
    }
    return frame;
}

// The clip service's picture: the still the panel shows (frame `frame`).
struct Still {
    HostImage* image = nullptr;
    int64_t frame = 0;
    // The callback gets the Still through user and answers for its one frame only; any other
    // number yields null. The image stays owned by the Still's guard in runEditCommand.
    static const HostImage* get(void* user, int32_t k) {
        auto* s = static_cast<Still*>(user);
        return k == s->frame ? s->image : nullptr;
    }
};

// What the host puts around one panel session and takes away after it.
class EditHost {
  public:
    // Keeps references to op, o and e, which must outlive the host; of clip only the format and
    // the length are taken. The panel needs the scene and the screen in place before op.panel is
    // called.
    EditHost(TitleOperator& op, const Options& o, const EditOptions& e, const VideoSource& clip,
             uint32_t length, uint32_t flags)
        : op_(op), options_(o), edit_(e), length_(length), flags_(flags), format_(clip.format()) {
        zelboardClear();
        // The narrowing cannot overflow, because runEditCommand has already refused clips with
        // more than INT32_MAX fields.
        const int32_t frames = int32_t(clip.frameCount());
        ZelBoardScene scene{0, frames, 0, op.handle(), 0, frames};
        zelboardAddScene(&scene);
        if (zeluiOpen(e.screenWidth, e.screenHeight) != 0) throw RunError("cannot open the panel's screen");
        zelfxSetPreviewHandler(&EditHost::preview, this);
    }
    // The callbacks hold a pointer to this object, so they are taken back before it goes. The
    // field source and sink are cleared here as well because a play() left by an exception does
    // not reach its own clearing. The same pointer is why copying is forbidden.
    ~EditHost() {
        zelfxSetPreviewHandler(nullptr, nullptr);
        zelfxSetFieldSource(nullptr, nullptr);
        zelfxSetFieldSink(nullptr, nullptr);
        zeluiClose();
        zelboardClear();
    }
    EditHost(const EditHost&) = delete;
    EditHost& operator=(const EditHost&) = delete;

  private:
    // The host's own preview: the effect played over the whole clip through
    // the operator's actions (re-entered inside its panel action), each
    // rendered field shown on the screen, which is given back afterwards.
    static int32_t preview(void* user, int32_t) {
        auto* self = static_cast<EditHost*>(user);
        // The call comes in through the plug-in's panel action, so an exception is turned into a
        // message and -1 here instead of travelling up through the plug-in's frames.
        try {
            return self->play();
        } catch (const std::exception& e) {
            std::fprintf(stderr, "zelhost: the preview stopped: %s\n", e.what());
            return -1;
        }
    }

    int32_t play() {
        const int32_t sw = uiGetScreenWidth(), sh = uiGetScreenHeight();
        uint32_t* screen = uiGetVGAScreenAddress();
        // A copy of the whole screen, one 32-bit word per pixel, taken before the first field is
        // drawn over the panel. It is put back at the end.
        std::vector<uint32_t> saved(screen, screen + size_t(sw) * size_t(sh));
        std::unique_ptr<VideoSource> clip = openClip(options_, edit_.input);
        pending_ = nullptr;
        // Hands the waiting field over at most once: pending_ is emptied first, so ownership
        // passes with the returned pointer. A request for a field number other than the waiting
        // one gets null, and the waiting image is freed.
        zelfxSetFieldSource(
            [](void* u, int32_t, uint32_t n) -> HostImage* {
                auto* h = static_cast<EditHost*>(u);
                HostImage* img = h->pending_;
                h->pending_ = nullptr;
                return img && h->pendingNumber_ == n ? img : (opFreeImage(img), nullptr);
            },
            this);
        // The sink owns the rendered field, so it frees it after show(), which only reads it.
        zelfxSetFieldSink(
            [](void* u, HostImage* img) {
                static_cast<EditHost*>(u)->show(img);
                opFreeImage(img);
                return 0;
            },
            this);
        int32_t result = op_.prepare(length_, flags_);
        if (result == 0) {
            std::atomic<bool> stop{false};
            clip->run(
                0, clip->frameCount(),
                [&](FieldPicture p) {
                    // One field at a time goes round: it is parked in pending_, op_.render fetches
                    // it through the field source and delivers its result to the sink. pending_ is
                    // still set afterwards only if the field was not fetched, and then it is freed
                    // here.
                    pending_ = p.image;
                    pendingNumber_ = p.field;
                    const bool ok = op_.render(p.field, length_, flags_) == 0;
                    if (pending_) opFreeImage(pending_);
                    pending_ = nullptr;
                    return ok;
                },
                [](AVPacket* a) {
                    av_packet_free(&a);
                    return true;
                },
                stop);
        }
        op_.finish(length_, flags_);
        zelfxSetFieldSource(nullptr, nullptr);
        zelfxSetFieldSink(nullptr, nullptr);
        std::copy(saved.begin(), saved.end(), screen);
        uiRefresh(uiGetDefaultMonitor(), 0, 0, sw - 1, sh - 1);
        return result;
    }

    // A rendered field, at the frame's shape, fitted to the screen.
    void show(const HostImage* field) {
        // A field has half the lines of its frame, so its height is doubled before fitting: a
        // 1920x540 field is treated as 1920x1080 and keeps the right shape.
        int32_t w = field->width, h = format_.interlaced() ? 2 * field->height : field->height;
        opCalcDims(&w, &h, 1000, uiGetScreenWidth(), uiGetScreenHeight(), 1000, ZEL_DIMS_FIT);
        HostImage* shown = opAllocImage(w, h, ZEL_FORMAT_YUVA, 0);
        // Without memory for the scaled copy this field is just not shown; the sink still reports
        // success and the preview plays on.
        if (!shown) return;
        opScaleImage(field, shown, 0);
        auto* words = static_cast<uint32_t*>(shown->plane0);
        // Converted in place, as one run of w * h pixels, which relies on the scaled image having
        // no padding between its rows.
        uiYUV2ARGBRowExt(words, words, w * h, 1);
        const int32_t sw = uiGetScreenWidth(), sh = uiGetScreenHeight();
        // Centres the picture: one 960 wide on a 1280 wide screen starts at x 160. The bars beside
        // it keep what was on the screen before.
        const int32_t x0 = (sw - w) / 2, y0 = (sh - h) / 2;
        uint32_t* screen = uiGetVGAScreenAddress();
        for (int32_t r = 0; r < h && y0 + r < sh; ++r)
            if (y0 + r >= 0)
                std::memcpy(screen + size_t(y0 + r) * sw + x0, words + size_t(r) * w, size_t(w) * 4);
        uiRefresh(uiGetDefaultMonitor(), x0, y0, x0 + w - 1, y0 + h - 1);
        opFreeImage(shown);
    }

    TitleOperator& op_;
    const Options& options_;
    const EditOptions& edit_;
    uint32_t length_, flags_;
    VideoFormat format_;
    HostImage* pending_ = nullptr;
    uint32_t pendingNumber_ = 0;
};

// The length is bounded by the array, so a path that fills it without a closing NUL is still read
// correctly.
std::string poolPath(const TextureReference& r) {
    return std::string(r.path, strnlen(r.path, sizeof r.path));
}

}  // namespace

// ---- [SECTION] runEditCommand --------------------------------------------------------------

const char* editHelpText() {
    return kEditHelp;
}

int runEditCommand(int argc, char** argv) {
    EditOptions e;
    bool help = false;
    const std::vector<std::string> rest = takeEditOptions(argc, argv, e, help);
    if (help) {
        std::fputs(kEditHelp, stdout);
        return 0;
    }
    Options o = parseRest(rest);
    // Help can also be recognised by the settings parser, so it is answered a second time here,
    // with edit's own text.
    if (o.command == Command::Help) {
        std::fputs(kEditHelp, stdout);
        return 0;
    }
    if (e.input && (o.format || o.duration))
        throw UsageError(std::string(o.format ? "--format" : "--duration") +
                         " is for the test pattern; the input file has its own");

    std::unique_ptr<VideoSource> clip = openClip(o, e.input);
    const VideoFormat f = clip->format();
    // The effect's length counts fields, not frames: 250 interlaced frames make 500. The limit
    // keeps the count within a signed 32-bit number as well as the unsigned one used below.
    const int64_t totalFields = clip->frameCount() * f.fieldsPerFrame();
    if (totalFields > int64_t(INT32_MAX)) throw RunError("the input is too long for one effect");
    const auto length = uint32_t(totalFields);
    // The division rounds down, so a time that falls on the second field of a frame still picks
    // that frame: field 51 of interlaced video gives frame 25.
    const int64_t frame = e.at ? durationFields(*e.at, f) / f.fieldsPerFrame() : 0;
    if (frame >= clip->frameCount())
        throw UsageError("--at " + e.at->text + " lies past the end of the video (" +
                         std::to_string(clip->frameCount()) + " frames)");
    const uint32_t flags = f.interlaced() ? OP_FLAG_FIELD_ASPECT : OP_FLAG_PROGRESSIVE;
    // Frame pixels are square: the panel's preview sizes by the frame pixel.
    setProject(f, clip->colour().convention, 1000);

    std::unique_ptr<TitleOperator> op =
        TitleOperator::load(operatorDirectory(o.opsDir.value_or("")), kOperatorDirectoryHint);
    const std::optional<TitleTemplate> tmpl = loadTemplate(o);
    TextureFiles files;
    buildSettings(*op, o, f, length, files, tmpl ? &*tmpl : nullptr);
    checkFont(op->settings());
    RunImagePool pool(files, op->settings());
    checkTextures(op->settings(), files);
    // Where the run's pool put picture files: a texture the panel leaves
    // there is still that file.
    const std::string facePath = poolPath(op->settings().faceTexture);
    const std::string sidePath = poolPath(op->settings().sideTexture);

    Still still;
    still.frame = frame;
    still.image = decodeFrame(*clip, frame);
    if (!still.image) throw RunError("cannot read frame " + std::to_string(frame) + " of the video");
    // Unhooks the clip service before freeing the image, so the service never holds a freed
    // picture. Being declared before the host's block, it outlives the host and the panel session.
    struct StillGuard {
        Still& s;
        ~StillGuard() {
            zelclipSetFrameSource(nullptr, nullptr);
            opFreeImage(s.image);
        }
    } stillGuard{still};
    zelclipSetFrameSource(&Still::get, &still);

    int32_t result = 0;
    std::string scriptError;
    {
        // The block ends the host, and with it the screen and the storyboard, before any result is
        // judged or saved.
        EditHost host(*op, o, e, *clip, length, flags);
        if (e.layout) zeluiSetTraceFile(e.layout->c_str());
        if (e.monitor && zeluiSetExternalMonitor(f.width, f.height) != 0)
            throw RunError("cannot simulate the external monitor");
        if (e.script) {
            // The whole text with its length: a NUL inside a line is refused there, not a cut.
            const std::string text = readScript(*e.script);
            if (zeluiRunScriptText(text.data(), text.size(), e.script->c_str()) != 0)
                throw RunError("cannot run the script " + *e.script);
        } else if (zeluiAttachWindow("zelhost edit") != 0) {
            throw RunError("cannot open a window for the panel (no display?); use --script FILE");
        }
        loggerClear();
        result = op->panel(length, uint32_t(2 * frame), flags, 0);
        // Copied into a string of our own while the screen is still open, since the host closes it
        // at the end of this block.
        if (const char* why = zeluiScriptError()) scriptError = why;
    }
    // Checked before the panel's result, so a script failure is the one reported. Both throws come
    // ahead of saveSettings, which leaves the files to be saved unwritten.
    if (!scriptError.empty()) throw RunError("the script stopped at " + scriptError + "; nothing was saved");
    if (result != 0) throw RunError("the title's control panel could not open" + takePluginReports());

    // A changed path means another picture was chosen in the panel. The file remembered from the
    // command line or template no longer belongs to that texture, so it is dropped before the
    // settings are written.
    if (files.face && poolPath(op->settings().faceTexture) != facePath) files.face.reset();
    if (files.side && poolPath(op->settings().sideTexture) != sidePath) files.side.reset();
    saveSettings(o, op->settings(), files);
    // With neither save option given, the settings go to standard output as JSON, so the edit is
    // not lost.
    if (!o.saveSettings && !o.saveSettingsJson) saveJsonSettings("-", op->settings(), files);
    return 0;
}

}  // namespace zh
