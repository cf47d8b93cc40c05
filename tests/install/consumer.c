/* consumer.c: a program built against the installed package (pkg-config
 * or find_package). It renders one frame through the library: a textured
 * rectangle filling half the view over a solid background, and checks that
 * the frame's centre shows the texture and its corner the background. It
 * also loads a default picture from the host library's default image pool
 * and prints where that pool is ("consumer: pool DIR"). Exit status 0 when
 * all of it holds. */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "vexelgl.h"
#include "zel/zelimg.h"
#include "zel/zeltex.h"

enum { kWidth = 160, kHeight = 120 };

static const uint32_t kBackground = 0x29F06EFFu; /* blue */
static const uint32_t kTexture = 0x515AF0FFu;    /* red */

static int near(uint32_t a, uint32_t b) {
    for (int shift = 8; shift < 32; shift += 8) {
        const int d = (int)((a >> shift) & 255) - (int)((b >> shift) & 255);
        if (d > 6 || d < -6) return 0;
    }
    return 1;
}

static int fail(const char* what) {
    fprintf(stderr, "consumer: %s\n", what);
    return 1;
}

int main(void) {
    printf("consumer: vexelgl %s\n", VX3D_VERSION_STRING);
    LibraryInstance* inst = vx3dInit(kWidth, kHeight, 1000, 0);
    if (!inst) return fail("vx3dInit failed");
    HostImage* picture = opAllocImage(16, 16, ZEL_FORMAT_YUVA, 0);
    if (!picture) return fail("opAllocImage failed");
    uint32_t* words = (uint32_t*)picture->plane0;
    for (int i = 0; i < 16 * 16; ++i) words[i] = kTexture;

    const int32_t texture = vx3dAddTexture(inst, 16, 16, 2, 0);
    const int32_t model = vx3dAdd3DModelVideoRectangle(inst);
    if (texture == 0 || model == 0) return fail("no texture or model");
    if (vx3dUpdateTexture(inst, texture, picture) != 0 ||
        vx3dSet3DModelTexture(inst, model, 1, texture, 1) != 0 ||
        vx3dSetBackground(inst, 1, kBackground, 0) != 0 || vx3dSet3DModelToFullView(inst, model) != 0 ||
        vx3dSet3DModelScale(inst, model, 0.5f, 0.5f, 0.5f) != 0) {
        return fail("scene set-up failed");
    }
    if (vx3dRenderFrame(inst) != 0) return fail("vx3dRenderFrame failed");
    HostImage* frame = vx3dGetRenderFrame(inst);
    if (!frame) return fail("vx3dGetRenderFrame gave no frame");

    const uint32_t* px = (const uint32_t*)frame->plane0;
    const uint32_t centre = px[(kHeight / 2) * kWidth + kWidth / 2];
    const uint32_t corner = px[2 * kWidth + 2];
    printf("consumer: rendered %dx%d, centre 0x%08X, corner 0x%08X\n", frame->width, frame->height, centre,
           corner);
    const int ok = frame->width == kWidth && frame->height == kHeight && near(centre, kTexture) &&
                   near(corner, kBackground);
    opFreeImage(frame);
    vx3dExit(inst);
    opFreeImage(picture);
    if (!ok) return fail("the frame does not show the scene");

    /* The default side picture, from the pool the library finds itself. */
    ZelTextureReference ref;
    memset(&ref, 0, sizeof ref);
    ref.kind[0] = 'X';
    ref.kind[1] = 'T';
    ref.recordSize = sizeof ref;
    strncpy(ref.path, "/imagepool/grey/sys/gold_smooth.jpg", sizeof ref.path);
    printf("consumer: pool %s\n", zeltexGetPoolRoot());
    HostImage* gold = txGetOpImage(&ref, ZEL_FORMAT_YUVA, 0);
    if (!gold) return fail("no default picture in the image pool");
    opFreeImage(gold);
    return 0;
}
