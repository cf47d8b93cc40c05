// edit_test.cpp: zelhost edit end to end: a script that edits the title's
// settings saves what the same options give zelhost settings, and the real
// window under a virtual X server answers real input events.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;

// A directory of the test's own, removed with everything in it.
class TempDir {
  public:
    TempDir() {
        std::string t = (fs::temp_directory_path() / "panel_edit_XXXXXX").string();
        if (mkdtemp(t.data())) path_ = t;
    }
    ~TempDir() {
        std::error_code ec;
        if (!path_.empty()) fs::remove_all(path_, ec);
    }
    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }

  private:
    std::string path_;
};

std::string readFile(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void writeFile(const std::string& path, const std::string& text) {
    std::ofstream(path) << text;
}

// Starts a program with extra environment words; its output goes to files.
pid_t start(const std::vector<std::string>& argv, const std::vector<std::string>& env, const std::string& out,
            const std::string& err) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::vector<char*> args, envp;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    for (char** e = environ; *e; ++e) envp.push_back(*e);
    for (const std::string& e : env) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), envp.data()) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

// The exit status of pid, waiting at most seconds; -1 when it did not end
// (it is then killed).
int finish(pid_t pid, double seconds) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    int status = 0;
    while (std::chrono::steady_clock::now() < deadline) {
        if (waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    return -1;
}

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
              "# title, font, size, a position and a fly-in, as a user would set them\n"
              "click 116\n"
              "answer \"Evening\\nNews\"\n"
              "click 102\n"
              "answer \"DejaVu Serif\" 150\n"
              "set 115 40\n"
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
    ASSERT_EQ(runProgram({QL_ZELHOST, "settings", "--ops", VX_OPS_DIR, "--title", "Evening\\nNews", "--font",
                          "DejaVu Serif", "--size", "200", "--position", "2.5,0,-15", "--fly-in", "from-left",
                          "--fly-in-duration", "1s", "--save-settings-json", dir.file("options.json")},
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
    TempDir dir;
    writeFile(dir.file("bad.txt"), "set 115 40\nclick 4242\nclose\n");
    EXPECT_EQ(runProgram({QL_ZELHOST, "edit", "--ops", VX_OPS_DIR, "--script", dir.file("bad.txt"),
                          "--save-settings-json", dir.file("out.json")},
                         dir, "bad"),
              1);
    EXPECT_NE(readFile(dir.file("bad.err")).find("bad.txt:2: no gadget 4242"), std::string::npos)
        << readFile(dir.file("bad.err"));
    EXPECT_FALSE(fs::exists(dir.file("out.json")));
}

// ---- the real window -----------------------------------------------------------------------------

// "gadget ID KIND X Y W H" lines of the layout file for id, as (x, y, w, h).
bool gadgetPlace(const std::string& layout, unsigned id, int place[4]) {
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

TEST(ZelhostEdit, RealWindowTakesRealInput) {
    TempDir dir;
    // A virtual X server on a display number no other server holds.
    int display = -1;
    pid_t xvfb = -1;
    for (int n = 77; n < 99 && xvfb < 0; ++n) {
        if (fs::exists(std::string("/tmp/.X11-unix/X") + std::to_string(n)) ||
            fs::exists(std::string("/tmp/.X") + std::to_string(n) + "-lock"))
            continue;
        const pid_t pid = start(
            {"Xvfb", std::string(":") + std::to_string(n), "-screen", "0", "1280x800x24", "-nolisten", "tcp"},
            {}, dir.file("xvfb.out"), dir.file("xvfb.err"));
        if (pid < 0) break;
        if (waitFor([&] { return fs::exists(std::string("/tmp/.X11-unix/X") + std::to_string(n)); }, 10)) {
            xvfb = pid;
            display = n;
        } else {
            finish(pid, 0);
        }
    }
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

}  // namespace
