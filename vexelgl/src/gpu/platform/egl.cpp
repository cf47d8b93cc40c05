// egl.cpp: the hidden context through EGL (documented in glcontext.h).
//
// Display: a GPU through EGL_EXT_platform_device when one renders, else
// Mesa's surfaceless platform, else the default display. No surface is made:
// the context is current without one and all drawing goes to framebuffer
// objects.
#include <GL/glew.h>
// GLEW first: it must see the GL headers before anybody else.
#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <dlfcn.h>
#include <link.h>

#include <cstring>

#include "gpu/platform/glcontext.h"
#include "log.h"

namespace vx::platform {

namespace {

constexpr const char* kLogSource = "src\\3dlib";

const char* eglErrorName(EGLint e) {
    switch (e) {
        case EGL_SUCCESS:
            return "EGL_SUCCESS";
        case EGL_NOT_INITIALIZED:
            return "EGL_NOT_INITIALIZED";
        case EGL_BAD_ACCESS:
            return "EGL_BAD_ACCESS";
        case EGL_BAD_ALLOC:
            return "EGL_BAD_ALLOC";
        case EGL_BAD_ATTRIBUTE:
            return "EGL_BAD_ATTRIBUTE";
        case EGL_BAD_CONFIG:
            return "EGL_BAD_CONFIG";
        case EGL_BAD_CONTEXT:
            return "EGL_BAD_CONTEXT";
        case EGL_BAD_DISPLAY:
            return "EGL_BAD_DISPLAY";
        case EGL_BAD_MATCH:
            return "EGL_BAD_MATCH";
        case EGL_BAD_PARAMETER:
            return "EGL_BAD_PARAMETER";
        case EGL_BAD_SURFACE:
            return "EGL_BAD_SURFACE";
        default:
            return "EGL error";
    }
}

bool hasExtension(const char* list, const char* name) {
    if (!list) return false;
    const size_t n = std::strlen(name);
    for (const char* p = list; (p = std::strstr(p, name)) != nullptr; p += n)
        if ((p == list || p[-1] == ' ') && (p[n] == ' ' || p[n] == '\0')) return true;
    return false;
}

// Tries the displays in order of preference; returns an initialised display.
EGLDisplay openDisplay() {
    const char* clientExt = eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
    auto getPlatformDisplay =
        reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));

    auto tryInit = [](EGLDisplay d, const char* what) -> EGLDisplay {
        if (d == EGL_NO_DISPLAY) return EGL_NO_DISPLAY;
        EGLint major = 0, minor = 0;
        if (eglInitialize(d, &major, &minor)) {
            debugLog("EGL %d.%d on the %s display", major, minor, what);
            return d;
        }
        debugLog("eglInitialize on the %s display: %s", what, eglErrorName(eglGetError()));
        return EGL_NO_DISPLAY;
    };

    if (getPlatformDisplay && hasExtension(clientExt, "EGL_EXT_platform_device")) {
        auto queryDevices =
            reinterpret_cast<PFNEGLQUERYDEVICESEXTPROC>(eglGetProcAddress("eglQueryDevicesEXT"));
        auto queryDeviceString =
            reinterpret_cast<PFNEGLQUERYDEVICESTRINGEXTPROC>(eglGetProcAddress("eglQueryDeviceStringEXT"));
        EGLDeviceEXT devices[8];
        EGLint count = 0;
        if (queryDevices && queryDevices(8, devices, &count)) {
            for (EGLint i = 0; i < count; ++i) {
                // Mesa lists its software renderer as a device too; only a
                // device with a DRM node is a GPU worth preferring.
                const char* ext = queryDeviceString ? queryDeviceString(devices[i], EGL_EXTENSIONS) : nullptr;
                if (!hasExtension(ext, "EGL_EXT_device_drm")) continue;
                EGLDisplay d =
                    tryInit(getPlatformDisplay(EGL_PLATFORM_DEVICE_EXT, devices[i], nullptr), "device");
                if (d != EGL_NO_DISPLAY) return d;
            }
        }
    }
    if (getPlatformDisplay && hasExtension(clientExt, "EGL_MESA_platform_surfaceless")) {
        EGLDisplay d = tryInit(
            getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr), "surfaceless");
        if (d != EGL_NO_DISPLAY) return d;
    }
    return tryInit(eglGetDisplay(EGL_DEFAULT_DISPLAY), "default");
}

class EglContext final : public HiddenContext {
  public:
    EGLDisplay display = EGL_NO_DISPLAY;
    EGLContext context = EGL_NO_CONTEXT;
    bool current = false;

    ~EglContext() override {
        if (current) eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        if (context != EGL_NO_CONTEXT) eglDestroyContext(display, context);
        // The display is process-wide and this was its only context: its
        // rendering threads end here. The driver's code stays mapped
        // (keepDriversLoaded).
        if (display != EGL_NO_DISPLAY) eglTerminate(display);
        eglReleaseThread();
    }
    const char* renderer() const override { return reinterpret_cast<const char*>(glGetString(GL_RENDERER)); }
    const char* version() const override { return reinterpret_cast<const char*>(glGetString(GL_VERSION)); }
};

// Marks every loaded GL driver (Mesa's "*_dri.so") as never to be unloaded.
// Terminating the display would otherwise unmap the driver with every last
// instance: the next creation would load it again, and the few records the
// driver keeps for the process would point into code that is gone.
int markDriver(dl_phdr_info* info, size_t, void*) {
    const char* name = info->dlpi_name;
    const size_t n = name ? std::strlen(name) : 0;
    if (n > 7 && std::strcmp(name + n - 7, "_dri.so") == 0)
        if (void* h = dlopen(name, RTLD_LAZY | RTLD_NOLOAD | RTLD_NODELETE)) dlclose(h);
    return 0;
}

void keepDriversLoaded() {
    dl_iterate_phdr(markDriver, nullptr);
}

}  // namespace

std::unique_ptr<HiddenContext> createHiddenContext() {
    auto ctx = std::make_unique<EglContext>();
    ctx->display = openDisplay();
    if (ctx->display == EGL_NO_DISPLAY) {
        VX_ERROR();
        return nullptr;
    }
    if (!eglBindAPI(EGL_OPENGL_API)) {
        debugLog("eglBindAPI: %s", eglErrorName(eglGetError()));
        VX_ERROR();
        return nullptr;
    }
    const EGLint configAttributes[] = {EGL_SURFACE_TYPE,
                                       EGL_PBUFFER_BIT,
                                       EGL_RENDERABLE_TYPE,
                                       EGL_OPENGL_BIT,
                                       EGL_RED_SIZE,
                                       8,
                                       EGL_GREEN_SIZE,
                                       8,
                                       EGL_BLUE_SIZE,
                                       8,
                                       EGL_ALPHA_SIZE,
                                       8,
                                       EGL_DEPTH_SIZE,
                                       24,
                                       EGL_STENCIL_SIZE,
                                       8,
                                       EGL_NONE};
    EGLConfig config = nullptr;
    EGLint configs = 0;
    if (!eglChooseConfig(ctx->display, configAttributes, &config, 1, &configs) || configs < 1) {
        debugLog("eglChooseConfig: %s", eglErrorName(eglGetError()));
        VX_ERROR();
        return nullptr;
    }
    const EGLint contextAttributes[] = {EGL_CONTEXT_MAJOR_VERSION,
                                        3,
                                        EGL_CONTEXT_MINOR_VERSION,
                                        3,
                                        EGL_CONTEXT_OPENGL_PROFILE_MASK,
                                        EGL_CONTEXT_OPENGL_COMPATIBILITY_PROFILE_BIT,
                                        EGL_NONE};
    ctx->context = eglCreateContext(ctx->display, config, EGL_NO_CONTEXT, contextAttributes);
    if (ctx->context == EGL_NO_CONTEXT) {
        debugLog("eglCreateContext: %s", eglErrorName(eglGetError()));
        VX_ERROR();
        return nullptr;
    }
    if (!eglMakeCurrent(ctx->display, EGL_NO_SURFACE, EGL_NO_SURFACE, ctx->context)) {
        debugLog("eglMakeCurrent: %s", eglErrorName(eglGetError()));
        VX_ERROR();
        return nullptr;
    }
    ctx->current = true;
    keepDriversLoaded();

    glewExperimental = GL_TRUE;
    const GLenum glew = glewInit();
    // GLEW looks for a GLX display first; under EGL that lookup fails with
    // exactly this code although every GL entry point has loaded.
    if (glew != GLEW_OK && glew != GLEW_ERROR_NO_GLX_DISPLAY) {
        debugLog("glewInit: %u", glew);
        VX_ERROR();
        return nullptr;
    }
    while (glGetError() != GL_NO_ERROR) {
    }
    if (!glewIsSupported("GL_VERSION_3_3")) {
        VX_ERROR();
        return nullptr;
    }
    debugLog("GL %s on %s", ctx->version(), ctx->renderer());
    return ctx;
}

}  // namespace vx::platform
