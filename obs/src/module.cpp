// module.cpp: the OBS module's entry points: it registers the "3D Title"
// source and stops the render thread when OBS unloads it.
#include <obs/obs-module.h>

#include "engine.h"
#include "source.h"

OBS_DECLARE_MODULE()
OBS_MODULE_USE_DEFAULT_LOCALE("vexel3d-title", "en-US")

MODULE_EXPORT const char* obs_module_description(void) {
    return "An animated 3D title, rendered off screen on a thread of its own";
}

bool obs_module_load(void) {
    obs_register_source(&vxobs::titleSourceInfo());
    return true;
}

void obs_module_unload(void) {
    vxobs::Engine::stop();
}
