// exports.cpp: the frei0r entry points of the filter module. Each forwards
// to the instance or the parameter table inside a catch-all: nothing
// escapes to the host, and a frame that fails is passed through unchanged.
#include <cstring>
#include <exception>
#include <new>

extern "C" {
#include "frei0r.h"
}
#include "instance.h"
#include "messages.h"
#include "parameters.h"
#include "renderer.h"

#ifndef F0R_VERSION
#define F0R_VERSION "0.1.0"
#endif

#define F0R_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

f0r::FilterInstance* asInstance(f0r_instance_t instance) {
    return static_cast<f0r::FilterInstance*>(instance);
}

void reportException(const char* where) {
    try {
        throw;
    } catch (const std::exception& e) {
        f0r::reportProblem(std::string(where) + ": " + e.what());
    } catch (...) {
        f0r::reportProblem(std::string(where) + ": unknown failure");
    }
}

}  // namespace

F0R_EXPORT int f0r_init(void) {
    return 1;
}

// MLT deinitialises whenever one of its filters goes, while others may
// live on: the render thread stops only when no instance is left.
F0R_EXPORT void f0r_deinit(void) {
    try {
        if (f0r::FilterInstance::liveCount() == 0) f0r::Renderer::stop();
    } catch (...) {
        reportException("deinit");
    }
}

F0R_EXPORT void f0r_get_plugin_info(f0r_plugin_info_t* info) {
    if (!info) return;
    info->name = "quillon";
    info->author = "vexel3d";
    info->plugin_type = F0R_PLUGIN_TYPE_FILTER;
    info->color_model = F0R_COLOR_MODEL_RGBA8888;
    info->frei0r_version = FREI0R_MAJOR_VERSION;
    info->major_version = 0;
    info->minor_version = 1;
    info->num_params = f0r::kParamCount;
    info->explanation = "Animated 3D title (vexel3d " F0R_VERSION "): flies in, stands, spins and flies out";
}

F0R_EXPORT void f0r_get_param_info(f0r_param_info_t* info, int index) {
    if (!info || index < 0 || index >= f0r::kParamCount) return;
    const f0r::ParamInfo& p = f0r::paramInfo(index);
    info->name = p.name;
    info->type = p.kind == f0r::ParamKind::Number ? F0R_PARAM_DOUBLE : F0R_PARAM_STRING;
    info->explanation = p.explanation;
}

F0R_EXPORT f0r_instance_t f0r_construct(unsigned int width, unsigned int height) {
    try {
        return new f0r::FilterInstance(width, height);
    } catch (...) {
        reportException("construct");
        return nullptr;
    }
}

F0R_EXPORT void f0r_destruct(f0r_instance_t instance) {
    delete asInstance(instance);
}

F0R_EXPORT void f0r_set_param_value(f0r_instance_t instance, f0r_param_t param, int index) {
    if (!instance) return;
    try {
        asInstance(instance)->setParam(index, param);
    } catch (...) {
        reportException("set_param_value");
    }
}

F0R_EXPORT void f0r_get_param_value(f0r_instance_t instance, f0r_param_t param, int index) {
    if (!instance) return;
    try {
        asInstance(instance)->getParam(index, param);
    } catch (...) {
        reportException("get_param_value");
    }
}

F0R_EXPORT void f0r_update(f0r_instance_t instance, double time, const uint32_t* inframe,
                           uint32_t* outframe) {
    if (!instance) return;
    try {
        asInstance(instance)->update(time, inframe, outframe);
    } catch (...) {
        reportException("update");
    }
}
