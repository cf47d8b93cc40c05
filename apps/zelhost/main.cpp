// main.cpp: zelhost, the command-line host of the title plug-in. Parses the
// command line, runs one command and turns every failure into one line on
// stderr and an exit status: 0 done, 1 the run failed, 2 a bad command
// line, 128 + signal when interrupted.
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <new>
#include <string>

#include "batch.h"
#include "commands.h"
#include "common.h"
#include "edit.h"
#include "farm.h"
#include "options.h"
#include "zel/zelimg.h"

extern "C" {
#include <libavutil/log.h>
}

#ifndef ZELHOST_VERSION
#define ZELHOST_VERSION "unknown"
#endif

namespace {

// An installed zelhost uses the image pool installed beside it, unless
// ZEL_IMAGEPOOL names another (the build's own pool is the library's default).
void useInstalledImagePool() {
#ifdef ZELHOST_INSTALLED_POOL
    if (const char* env = std::getenv("ZEL_IMAGEPOOL"); env && *env) return;
    char exe[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (n <= 0) return;
    exe[n] = '\0';
    std::error_code ec;
    const auto pool = std::filesystem::path(exe).parent_path() / ZELHOST_INSTALLED_POOL;
    if (std::filesystem::is_directory(pool, ec)) setenv("ZEL_IMAGEPOOL", pool.lexically_normal().c_str(), 1);
#endif
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        std::printf("zelhost %s\n", ZELHOST_VERSION);
        return 0;
    }
    useInstalledImagePool();
    // FFmpeg's own chatter would bury the one message a failure gets.
    av_log_set_level(AV_LOG_ERROR);
    // The GL driver's working memory of one field serves the next one.
    opKeepFreedMemory();
    try {
        if (argc > 1 && std::string(argv[1]) == "edit") return zh::runEditCommand(argc, argv);
        if (argc == 3 && std::string(argv[1]) == "help" && std::string(argv[2]) == "edit") {
            std::fputs(zh::editHelpText(), stdout);
            return 0;
        }
        // Many titles in one process, and the templates they start from (batch.h).
        if (argc > 1 && std::string(argv[1]) == "batch") return zh::runBatchCommand(argc, argv);
        if (argc == 3 && std::string(argv[1]) == "help" && std::string(argv[2]) == "batch")
            return std::fputs(zh::batchHelpText(), stdout), 0;
        if (argc == 3 && std::string(argv[1]) == "help" && std::string(argv[2]) == "templates")
            return std::fputs(zh::templatesHelpText(), stdout), 0;
        // A render split into pieces and joined again (farm.h).
        if (argc > 1 && std::string(argv[1]) == "plan") return zh::runPlanCommand(argc, argv);
        if (argc > 1 && std::string(argv[1]) == "join") return zh::runJoinCommand(argc, argv);
        if (argc == 3 && std::string(argv[1]) == "help" && std::string(argv[2]) == "plan")
            return std::fputs(zh::planHelpText(), stdout), 0;
        if (argc == 3 && std::string(argv[1]) == "help" && std::string(argv[2]) == "join")
            return std::fputs(zh::joinHelpText(), stdout), 0;
        const zh::Options options = zh::parseCommandLine(argc, argv);
        switch (options.command) {
            case zh::Command::Render:
                return zh::runRender(options);
            case zh::Command::Settings:
                return zh::runSettings(options);
            case zh::Command::Pattern:
                return zh::runPattern(options);
            case zh::Command::Probe:
                return zh::runProbe(options);
            case zh::Command::Templates:
                return zh::runTemplatesCommand();
            case zh::Command::Help:
                // Asked for, help goes to stdout; without a command it is the
                // failure message.
                std::fputs(zh::helpText(options.helpTopic).c_str(), argc < 2 ? stderr : stdout);
                return argc < 2 ? 2 : 0;
        }
    } catch (const zh::UsageError& e) {
        std::fprintf(stderr, "zelhost: %s\n", e.what());
        return 2;
    } catch (const zh::RunError& e) {
        std::fprintf(stderr, "zelhost: %s\n", e.what());
        return 1;
    } catch (const zh::Interrupted& e) {
        std::fprintf(stderr, "%szelhost: interrupted; nothing was written\n",
                     zh::openProgressLine() ? "\n" : "");
        return 128 + e.signal;
    } catch (const std::bad_alloc&) {
        std::fprintf(stderr, "zelhost: out of memory\n");
        return 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "zelhost: %s\n", e.what());
        return 1;
    }
    return 1;
}
