// filelog.cpp: a library the tests preload into zelhost. It writes one line
// per fsync and rename into the file $ZH_FILELOG ("fsync PATH", "rename FROM
// TO"), so that a test sees in which order outputs reach the disk.
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

void note(const std::string& line) {
    const char* path = std::getenv("ZH_FILELOG");
    if (!path) return;
    const int fd = ::open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0) return;
    const std::string text = line + "\n";
    (void)!::write(fd, text.data(), text.size());
    ::close(fd);
}

std::string pathOf(int fd) {
    char link[64], target[PATH_MAX];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    const ssize_t n = ::readlink(link, target, sizeof target - 1);
    return n > 0 ? std::string(target, size_t(n)) : "?";
}

template <typename F>
F next(const char* name) {
    return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" __attribute__((visibility("default"))) int fsync(int fd) {
    static const auto real = next<int (*)(int)>("fsync");
    note("fsync " + pathOf(fd));
    return real(fd);
}

extern "C" __attribute__((visibility("default"))) int rename(const char* from, const char* to) {
    static const auto real = next<int (*)(const char*, const char*)>("rename");
    // Both names as absolute paths, as the fsync lines have them.
    char a[PATH_MAX], b[PATH_MAX];
    const bool relative = from[0] != '/' || to[0] != '/';
    std::string cwd;
    if (relative) {
        char buf[PATH_MAX];
        if (::getcwd(buf, sizeof buf)) cwd = buf;
    }
    std::snprintf(a, sizeof a, "%s%s%s", from[0] == '/' ? "" : cwd.c_str(), from[0] == '/' ? "" : "/", from);
    std::snprintf(b, sizeof b, "%s%s%s", to[0] == '/' ? "" : cwd.c_str(), to[0] == '/' ? "" : "/", to);
    const int r = real(from, to);
    if (r == 0) note(std::string("rename ") + a + " " + b);
    return r;
}
