// edit_test.cpp: zelhost edit end to end: a script that edits the title's
// settings saves what the same options give zelhost settings, and the real
// window under a virtual X server answers real input events.
#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "zel/zelimg.h"
#include "zel/zeltex.h"

// After the others: Xlib's macros (None, Bool, Status) would clash with them.
#include <X11/Xlib.h>

// Runs the host program as a child process and judges it by its exit status, its error output and
// the files it saves. start launches a child, finish waits for it or kills it, and runProgram
// joins the two for programs that should end by themselves. Each test keeps its scripts, outputs
// and results in a TempDir, which is deleted when the test returns. The first two tests drive the
// editor from a script. The last one starts a virtual X server, finds the gadgets through the
// layout file the editor writes, and sends input with xdotool.
extern char** environ;

namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;

// A directory of the test's own, removed with everything in it.
class TempDir {
  public:
    // mkdtemp writes the final name over the X characters, so it needs the string's own buffer. If
    // it fails, path_ stays empty, and the destructor then removes nothing.
    TempDir() {
        std::string t = (fs::temp_directory_path() / "panel_edit_XXXXXX").string();
        if (mkdtemp(t.data())) path_ = t;
    }
    ~TempDir() {
        // The error_code form keeps remove_all from throwing out of the destructor.
        std::error_code ec;
        if (!path_.empty()) fs::remove_all(path_, ec);
    }
    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }

  private:
    std::string path_;
};

// A file that does not exist reads as an empty string. gadgetPlace can therefore be polled before
// the layout file has been written.
std::string readFile(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void writeFile(const std::string& path, const std::string& text) {
    // The temporary stream is closed at the end of this statement, so the text is on disk before a
    // child is started to read it.
    std::ofstream(path) << text;
}

// Starts a program with extra environment words; its output goes to files.
pid_t start(const std::vector<std::string>& argv, const std::vector<std::string>& env, const std::string& out,
            const std::string& err) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Opened in the child, not here. Truncating matters for names used again: each xdotool run
    // replaces the output of the one before.
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // Both arrays only borrow pointers into the strings, which must live until posix_spawnp
    // returns, and both must end in a null pointer.
    std::vector<char*> args, envp;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    for (char** e = environ; *e; ++e) envp.push_back(*e);
    for (const std::string& e : env) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    pid_t pid = -1;
    // posix_spawnp looks up bare names such as Xvfb in PATH. It reports failure through its result
    // and may leave pid unspecified, so pid is set back to -1.
    if (posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), envp.data()) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

// The exit status of pid, waiting at most seconds; -1 when it did not end
// (it is then killed).
int finish(pid_t pid, double seconds) {
    // A steady clock keeps changes of the system time from stretching or cutting the wait.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    int status = 0;
    while (std::chrono::steady_clock::now() < deadline) {
        // WNOHANG makes waitpid return 0 while the child still runs. A child that exits with 1
        // gives 1, and one ended by a signal gives 128. The child is reaped here, so finish must
        // be called only once for a pid.
        if (waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    kill(pid, SIGKILL);
    // The killed child still has to be reaped, or it would remain as a zombie.
    waitpid(pid, &status, 0);
    return -1;
}

// Returns -1 both when the program could not be started and when it was killed after 300 seconds.
// Its output is left in name.out and name.err.
int runProgram(const std::vector<std::string>& argv, const TempDir& dir, const std::string& name,
               const std::vector<std::string>& env = {}) {
    const pid_t pid = start(argv, env, dir.file(name + ".out"), dir.file(name + ".err"));
    if (pid < 0) return -1;
    return finish(pid, 300);
}

TEST(ZelhostEdit, ScriptedEditSavesWhatTheOptionsGiveSettings) {
    TempDir dir;
    ASSERT_FALSE(dir.path().empty());
    writeFile(dir.file("edit.txt"),
              "# title, font, size, edges, a position and a fly-in, as a user would set them\n"
              "click 116\n"
              "answer \"Evening\\nNews\"\n"
              "click 102\n"
              "answer \"DejaVu Serif\" 150\n"
              "set 115 40\n"
              "set 130 6\n"
              "set 131 4\n"
              "set 132 3\n"
              "set 133 3\n"
              "click 0xE008\n"
              "set 120 250\n"
              "click 0xE008\n"
              "set 51 3\n"
              "set 53 25\n"
              "close\n");
    ASSERT_EQ(runProgram({QL_ZELHOST, "edit", "--ops", VX_OPS_DIR, "--script", dir.file("edit.txt"),
                          "--save-settings-json", dir.file("edited.json")},
                         dir, "edit"),
              0)
        << readFile(dir.file("edit.err"));
    ASSERT_EQ(runProgram({QL_ZELHOST,
                          "settings",
                          "--ops",
                          VX_OPS_DIR,
                          "--title",
                          "Evening\\nNews",
                          "--font",
                          "DejaVu Serif",
                          "--size",
                          "200",
                          "--bevel",
                          "6,4",
                          "--outline",
                          "3,#E02020",
                          "--position",
                          "2.5,0,-15",
                          "--fly-in",
                          "from-left",
                          "--fly-in-duration",
                          "1s",
                          "--save-settings-json",
                          dir.file("options.json")},
                         dir, "settings"),
              0)
        << readFile(dir.file("settings.err"));
    json edited = json::parse(readFile(dir.file("edited.json")));
    json options = json::parse(readFile(dir.file("options.json")));
    // Every action the plug-in is given stores 1 in the reserved count; a
    // record only defaulted keeps the first use's 32.
    EXPECT_EQ(edited["reserved"]["count"], 1);
    EXPECT_EQ(options["reserved"]["count"], 32);
    edited["reserved"].erase("count");
    options["reserved"].erase("count");
    EXPECT_EQ(edited, options) << edited.dump(2) << "\n" << options.dump(2);
}

TEST(ZelhostEdit, ScriptFaultsSaveNothing) {
    using namespace std::string_view_literals;
    const struct {
        std::string_view script;
        const char* why;
    } cases[] = {
        {"set 115 40\nclick 4242\nclose\n", "bad.txt:2: no gadget 4242"},
        // The script is read whole: a NUL inside a line refuses the line instead of cutting it.
        {"set 115 2\0001\nclose\n"sv, "bad.txt:1: the line holds a NUL byte"},
        // 116 opens the title's text requester.
        {"set 115 20\nclick 116\nclose\n", "bad.txt:3: close: a requester is open"},
        {"set 115 20\nclick 116\n", "bad.txt:2: the script ends with a requester open"},
        {"set 115 20\nclose\nset 115 30\n", "bad.txt:3: a line after close"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.script));
        TempDir dir;
        writeFile(dir.file("bad.txt"), std::string(c.script));
        EXPECT_EQ(runProgram({QL_ZELHOST, "edit", "--ops", VX_OPS_DIR, "--script", dir.file("bad.txt"),
                              "--save-settings-json", dir.file("out.json")},
                             dir, "bad"),
                  1);
        EXPECT_NE(readFile(dir.file("bad.err")).find(c.why), std::string::npos)
            << readFile(dir.file("bad.err"));
        EXPECT_FALSE(fs::exists(dir.file("out.json")));
    }
}

// ---- the real window -----------------------------------------------------------------------------

// "gadget ID KIND X Y W H" lines of the layout file for id, as (x, y, w, h).
bool gadgetPlace(const std::string& layout, unsigned id, int place[4]) {
    // Lines of another form fail the extraction and are passed over. Numbers are read as decimal,
    // so 0xE008 matches a line with 57352. Other gadgets' lines also write to place, so its
    // contents count only when the result is true.
    std::istringstream in(readFile(layout));
    for (std::string line; std::getline(in, line);) {
        std::istringstream words(line);
        std::string what, kind;
        unsigned gid = 0;
        if (words >> what >> gid >> kind >> place[0] >> place[1] >> place[2] >> place[3] &&
            what == "gadget" && gid == id)
            return true;
    }
    return false;
}

bool waitFor(const std::function<bool()>& done, double seconds) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < deadline) {
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

// The title field shows a line break with a mark the panel's face has: in a
// face without the return arrow (Open Sans) the panel with the title
// "Solvane\nQuillon\nNews" is, pixel for pixel, the panel with a pilcrow
// typed in the first break's place, not a missing-glyph box. (Compared: the
// panel's inner part; the preview around it differs, three lines or two.)
TEST(ZelhostEdit, TitleFieldMarksLineBreaksWithAGlyphTheFaceHas) {
    TempDir dir;
    const int found = runProgram({"fc-list", "Open Sans:style=Regular", "family"}, dir, "fc");
    if (found != 0 || readFile(dir.file("fc.out")).empty()) GTEST_SKIP() << "Open Sans is not installed";
    writeFile(dir.file("fonts.conf"),
              "<?xml version=\"1.0\"?>\n<fontconfig>\n"
              "  <include ignore_missing=\"yes\">/etc/fonts/fonts.conf</include>\n"
              "  <alias binding=\"strong\"><family>sans-serif</family>"
              "<prefer><family>Open Sans</family></prefer></alias>\n</fontconfig>\n");
    const std::string env = "FONTCONFIG_FILE=" + dir.file("fonts.conf");
    std::vector<std::vector<uint32_t>> panels;
    for (const char* title : {"Solvane\\nQuillon\\nNews", "Solvane \u00B6 Quillon\\nNews"}) {
        const std::string shot = dir.file(std::string("shot") + std::to_string(panels.size()) + ".png");
        writeFile(dir.file("t.txt"),
                  "click 116\nanswer \"" + std::string(title) + "\"\nsnapshot " + shot + "\nclose\n");
        ASSERT_EQ(runProgram({QL_ZELHOST, "edit", "--ops", VX_OPS_DIR, "--script", dir.file("t.txt")}, dir,
                             "edit", {env}),
                  0)
            << readFile(dir.file("edit.err"));
        HostImage* image = txLoadImageFile(shot.c_str());
        ASSERT_NE(image, nullptr);
        const auto* words = static_cast<const uint32_t*>(image->plane0);
        const size_t w = size_t(image->width), h = size_t(image->height);
        std::vector<uint32_t> panel;
        for (size_t y = h * 64 / 100; y < h * 95 / 100; ++y)
            panel.insert(panel.end(), words + y * w + w * 16 / 100, words + y * w + w * 80 / 100);
        panels.push_back(std::move(panel));
        opFreeImage(image);
    }
    EXPECT_TRUE(panels[0] == panels[1]) << "the line break is not drawn as the pilcrow";
}

// A virtual X server on a display number no other server holds; pid -1
// when none started.
// A virtual X server on a display it chose itself: with -displayfd the
// server takes the first free display atomically (its lock file) and writes
// the number to the descriptor, so tests that start servers at the same time
// never share one (a window search would find the other test's window).
pid_t startXvfb(const TempDir& dir, int& display) {
    const pid_t pid = start({"Xvfb", "-displayfd", "1", "-screen", "0", "1280x800x24", "-nolisten", "tcp"},
                            {}, dir.file("xvfb.out"), dir.file("xvfb.err"));
    if (pid < 0) return -1;
    std::string said;
    if (!waitFor(
            [&] {
                said = readFile(dir.file("xvfb.out"));
                return said.find('\n') != std::string::npos;
            },
            20)) {
        kill(pid, SIGTERM);
        finish(pid, 10);
        return -1;
    }
    display = std::atoi(said.c_str());
    return pid;
}

TEST(ZelhostEdit, RealWindowTakesRealInput) {
    TempDir dir;
    int display = -1;
    const pid_t xvfb = startXvfb(dir, display);
    ASSERT_GT(xvfb, 0) << "no virtual X server: " << readFile(dir.file("xvfb.err"));
    const std::string env = std::string("DISPLAY=:") + std::to_string(display);
    const std::string layout = dir.file("layout.txt");
    const pid_t edit = start({QL_ZELHOST, "edit", "--ops", VX_OPS_DIR, "--layout", layout,
                              "--save-settings-json", dir.file("out.json")},
                             {env}, dir.file("edit.out"), dir.file("edit.err"));
    ASSERT_GT(edit, 0);
    int next[4] = {0, 0, 0, 0};
    const bool shown = waitFor([&] { return gadgetPlace(layout, 0xE008, next); }, 60);
    EXPECT_TRUE(shown) << readFile(dir.file("edit.err"));
    if (shown) {
        auto xdotool = [&](std::vector<std::string> args) {
            args.insert(args.begin(), "xdotool");
            return runProgram(args, dir, "xdotool", {env});
        };
        // The window, found by its title, and a real click on "Next >".
        ASSERT_EQ(xdotool({"search", "--sync", "--name", "zelhost edit"}), 0);
        std::string window = readFile(dir.file("xdotool.out"));
        window = window.substr(0, window.find('\n'));
        EXPECT_EQ(xdotool({"mousemove", "--window", window, std::to_string(next[0] + next[2] / 2),
                           std::to_string(next[1] + next[3] / 2), "click", "1"}),
                  0);
        int x[4];
        EXPECT_TRUE(waitFor([&] { return gadgetPlace(layout, 120, x); }, 30)) << "page 2 did not appear";
        // Escape closes the panel.
        xdotool({"windowfocus", "--sync", window});
        EXPECT_EQ(xdotool({"key", "--window", window, "Escape"}), 0);
    }
    const int status = finish(edit, 60);
    EXPECT_EQ(status, 0) << readFile(dir.file("edit.err"));
    if (status == 0) {
        const json saved = json::parse(readFile(dir.file("out.json")));
        EXPECT_EQ(saved["size"], 130);
    }
    kill(xvfb, SIGTERM);
    finish(xvfb, 10);
}

// Sends a window the close request a window manager sends (a
// WM_DELETE_WINDOW client message), through the libX11 of the system.
bool sendCloseRequest(const std::string& display, const std::string& window) {
    void* x11 = dlopen("libX11.so.6", RTLD_NOW | RTLD_LOCAL);
    if (!x11) return false;
    auto open = reinterpret_cast<Display* (*)(const char*)>(dlsym(x11, "XOpenDisplay"));
    auto atom = reinterpret_cast<Atom (*)(Display*, const char*, Bool)>(dlsym(x11, "XInternAtom"));
    auto send = reinterpret_cast<Status (*)(Display*, Window, Bool, long, XEvent*)>(dlsym(x11, "XSendEvent"));
    auto sync = reinterpret_cast<int (*)(Display*, Bool)>(dlsym(x11, "XSync"));
    auto close = reinterpret_cast<int (*)(Display*)>(dlsym(x11, "XCloseDisplay"));
    bool sent = false;
    if (Display* d = open && atom && send && sync && close ? open(display.c_str()) : nullptr) {
        XEvent e{};
        e.xclient.type = ClientMessage;
        e.xclient.window = Window(std::stoul(window));
        e.xclient.message_type = atom(d, "WM_PROTOCOLS", False);
        e.xclient.format = 32;
        e.xclient.data.l[0] = long(atom(d, "WM_DELETE_WINDOW", False));
        e.xclient.data.l[1] = CurrentTime;
        sent = send(d, e.xclient.window, False, NoEventMask, &e) != 0;
        sync(d, False);
        close(d);
    }
    dlclose(x11);
    return sent;
}

// The panel's window closed from outside: a window manager's close request
// works as the Close button (the settings saved, exit 0); a window destroyed
// (xdotool windowclose) or a connection to the display killed (xdotool
// windowkill) ends the program with one line, saving nothing.
TEST(ZelhostEdit, WindowClosedFromOutside) {
    const struct {
        const char* how;
        int status;
        const char* line;  // on stderr
    } cases[] = {
        {"close request", 0, nullptr},
        {"windowclose", 1, "destroyed from outside; nothing was saved"},
        {"windowkill", 1, "lost its display; nothing was saved"},
    };
    TempDir xdir;
    int display = -1;
    const pid_t xvfb = startXvfb(xdir, display);
    ASSERT_GT(xvfb, 0) << "no virtual X server: " << readFile(xdir.file("xvfb.err"));
    const std::string env = std::string("DISPLAY=:") + std::to_string(display);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.how);
        TempDir dir;
        const std::string layout = dir.file("layout.txt");
        const pid_t edit = start({QL_ZELHOST, "edit", "--ops", VX_OPS_DIR, "--layout", layout,
                                  "--save-settings-json", dir.file("out.json")},
                                 {env}, dir.file("edit.out"), dir.file("edit.err"));
        ASSERT_GT(edit, 0);
        int next[4];
        EXPECT_TRUE(waitFor([&] { return gadgetPlace(layout, 0xE008, next); }, 60))
            << readFile(dir.file("edit.err"));
        auto xdotool = [&](std::vector<std::string> args) {
            args.insert(args.begin(), "xdotool");
            return runProgram(args, dir, "xdotool", {env});
        };
        ASSERT_EQ(xdotool({"search", "--sync", "--name", "zelhost edit"}), 0);
        std::string window = readFile(dir.file("xdotool.out"));
        window = window.substr(0, window.find('\n'));
        if (std::string(c.how) == "close request") {
            EXPECT_TRUE(sendCloseRequest(std::string(":") + std::to_string(display), window));
        } else {
            EXPECT_EQ(xdotool({c.how, window}), 0);
        }
        const int status = finish(edit, 60);
        const std::string err = readFile(dir.file("edit.err"));
        EXPECT_EQ(status, c.status) << err;
        EXPECT_EQ(fs::exists(dir.file("out.json")), c.status == 0) << err;
        if (c.line) {
            EXPECT_NE(err.find(c.line), std::string::npos) << err;
            EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
        }
    }
    kill(xvfb, SIGTERM);
    finish(xvfb, 10);
}

}  // namespace
