// vxdemo: renders a small scene with the library and writes it as a PNG:
// the two-line title "Solvane" / "Quillon" in the standard font, caps and
// walls textured with the image pool's two default pictures, over a test
// pattern, with three lit cubes and shadows.
//
//   vxdemo [OUTPUT.png]     (default out/vxdemo.png)
//
// Prints the GL renderer and version the library's hidden context got.
#include <GL/gl.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "vexelgl.h"
#include "zel/zeldraw.h"
#include "zel/zelimg.h"
#include "zel/zelpanel.h"
#include "zel/zelpng.h"
#include "zel/zeltex.h"

namespace {

// Draws one frame through the library and leaves it on disk. The helpers build the inputs:
// testPattern and swatch make pictures in memory, and addCube registers a mesh and returns its
// handle. main needs the library instance first, since the GL query, textures and models all
// depend on it; it then puts pictures into textures, ties textures to models by handle, renders,
// and fetches the frame. Failures after start-up gather in one status value, so an incomplete
// scene is still rendered and, if a frame comes back, written, while the exit code reports the
// failure.
constexpr int kWidth = 720;
constexpr int kHeight = 576;

// A colour-bar test pattern with a grid, as a planar picture.
HostImage* testPattern(int w, int h) {
    HostImage* img = opAllocImage(w, h, ZEL_FORMAT_YUVA, 0);
    if (!img) return nullptr;
    // Red, green and blue sit in the upper three bytes. The low byte is zero in the table and is
    // set to 0xFF for each pixel below.
    const uint32_t bars[8] = {0xFFFFFF00, 0xFFFF0000, 0x00FFFF00, 0x00FF0000,
                              0xFF00FF00, 0xFF000000, 0x0000FF00, 0x20202000};
    auto* px = static_cast<uint32_t*>(img->plane0);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // A bar is an eighth of the width: at w = 720, x = 89 gives 712 / 720 = 0 and x = 90
            // gives 1. The last column, 719, gives 7, so the index stays inside the table.
            uint32_t rgb = bars[x * 8 / w] | 0xFF;
            if (x % 60 == 0 || y % 60 == 0) rgb = 0x404040FF;
            // Comes after the grid, so the grey ramp replaces both bars and grid: with h = 576 it
            // fills rows 433 to 575. Dividing by w - 1 lets the last column reach 255, and needs w
            // above 1.
            if (y > h * 3 / 4) {
                const auto g = static_cast<uint32_t>(x * 255 / (w - 1));
                rgb = g << 24 | g << 16 | g << 8 | 0xFF;
            }
            px[size_t(y) * w + x] = uiRGB2YUV(rgb);
        }
    return opConvertImage(img, ZEL_FORMAT_YUV420, 0);
}

// A packed picture of one colour with a lighter border.
HostImage* swatch(int size, uint32_t rgb) {
    HostImage* img = opAllocImage(size, size, ZEL_FORMAT_YUVA, 0);
    if (!img) return nullptr;
    // Fill and border both pass through uiRGB2YUV, because the picture holds YUV words and not
    // RGB.
    gxSetImage(img, uiRGB2YUV(rgb), 0);
    auto* px = static_cast<uint32_t*>(img->plane0);
    // size / 10 rounds down, so a 256-pixel picture gets a border 25 pixels wide: rows and columns
    // 0 to 24 and 231 to 255.
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x)
            if (x < size / 10 || y < size / 10 || x >= size - size / 10 || y >= size - size / 10)
                px[size_t(y) * size + x] = uiRGB2YUV(0xF0F0F0FF);
    return img;
}

// A unit cube as a caller mesh: 8 positions, 6 normals, 12 triangles.
int32_t addCube(LibraryInstance* inst) {
    // Coordinates run from -1 to 1, so an edge is 2 long before main scales it by 0.7 to 1.4.
    const float p[8][3] = {{-1, -1, 1},  {1, -1, 1},  {1, 1, 1},  {-1, 1, 1},
                           {-1, -1, -1}, {1, -1, -1}, {1, 1, -1}, {-1, 1, -1}};
    const float uv[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    const float n[6][3] = {{0, 0, 1}, {0, 0, -1}, {1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}};
    // Each side: four corners counter-clockwise seen from outside.
    const int sides[6][4] = {{1, 2, 3, 4}, {6, 5, 8, 7}, {2, 6, 7, 3},
                             {5, 1, 4, 8}, {4, 3, 7, 8}, {5, 6, 2, 1}};
    std::vector<int32_t> faces;
    for (int s = 0; s < 6; ++s) {
        const int* c = sides[s];
        // Splits a side along the diagonal from corner 0 to corner 2; both triangles keep the
        // winding of the side.
        const int tri[2][3] = {{0, 1, 2}, {2, 3, 0}};
        for (const auto& t : tri)
            for (int k : t) {
                // A triangle corner is three indices, position, texture coordinate and normal,
                // counted from 1. The sides table already counts that way; k and s need the + 1.
                // Side s = 2 begins 2,1,3 then 6,2,3 then 7,3,3: three corners with x = 1 and the
                // third normal.
                faces.push_back(c[k]);
                faces.push_back(k + 1);
                faces.push_back(s + 1);
            }
    }
    // Sizes go in as bytes: 6 sides * 2 triangles * 3 corners * 3 indices make 108 values, so 432.
    return vx3dAddSimple3DModel(inst, &p[0][0], sizeof p, &uv[0][0], sizeof uv, &n[0][0], sizeof n,
                                faces.data(), uint32_t(faces.size() * 4));
}

}  // namespace

int main(int argc, char** argv) {
    const std::string out = argc > 1 ? argv[1] : "out/vxdemo.png";
    LibraryInstance* inst = vx3dInit(kWidth, kHeight, 1000, 1);
    if (!inst) {
        std::fprintf(stderr, "vxdemo: the library could not make its GL context (see the log above)\n");
        return 1;
    }
    // glGetString needs a current GL context, so this has to follow a successful vx3dInit.
    std::printf("GL renderer: %s\nGL version: %s\n", reinterpret_cast<const char*>(glGetString(GL_RENDERER)),
                reinterpret_cast<const char*>(glGetString(GL_VERSION)));

    HostImage* pattern = testPattern(kWidth, kHeight);
    HostImage* red = swatch(256, 0xD03020FF);
    HostImage* blue = swatch(256, 0x3060D0FF);
    const int32_t bgTex = vx3dAddTexture(inst, kWidth, kHeight, 1, 0);
    const int32_t redTex = vx3dAddTexture(inst, 256, 256, 2, 0);
    const int32_t blueTex = vx3dAddTexture(inst, 256, 256, 2, 0);
    vx3dUpdateTexture(inst, bgTex, pattern);
    vx3dUpdateTexture(inst, redTex, red);
    vx3dUpdateTexture(inst, blueTex, blue);
    vx3dSetBackground(inst, 2, 0, bgTex);

    vx3dSetLightPos(inst, 4, 6, 2);
    vx3dSetLightAmbientColor(inst, 0x505050FF);
    vx3dSetLightDiffuseColor(inst, 0xC0C0C0FF);
    vx3dSetLightSpecularColor(inst, 0xFFFFFFFF);

    int status = 0;
    const float placements[3][3] = {{-2.6f, -1.5f, -7}, {0, -1.9f, -6.5f}, {2.6f, -1.4f, -7}};
    // The angles step with i: 25 and 35 for the first cube, 35 and 15 for the second, 45 and -5
    // for the third.
    for (int i = 0; i < 3; ++i) {
        const int32_t cube = addCube(inst);
        if (cube == 0) status = 1;
        vx3dSet3DModelTexture(inst, cube, 1, i == 1 ? blueTex : redTex, 1);
        vx3dSet3DModelPos(inst, cube, placements[i][0], placements[i][1], placements[i][2]);
        vx3dSet3DModelScale(inst, cube, 0.7f, 0.7f, 0.7f);
        vx3dSet3DModelLocalRot(inst, cube, 25.0f + 10.0f * float(i), 35.0f - 20.0f * float(i), 0);
        vx3dSet3DModelMaterialSpecularColor(inst, cube, 0x808080FF);
    }
    // The title: two lines, one texture spanning the caps, one the walls.
    const std::string pool = zeltexGetPoolRoot();
    HostImage* capImage = txLoadImageFile((pool + "/color/sys/colorful_plasma_smooth_w.jpg").c_str());
    HostImage* wallImage = txLoadImageFile((pool + "/grey/sys/gold_smooth.jpg").c_str());
    if (!capImage || !wallImage) {
        std::fprintf(stderr, "vxdemo: the image pool's default pictures are missing under %s\n",
                     pool.c_str());
        status = 1;
    } else {
        const int32_t capTex = vx3dAddTexture(inst, capImage->width, capImage->height, 2, 4);
        const int32_t wallTex = vx3dAddTexture(inst, wallImage->width, wallImage->height, 2, 4);
        vx3dUpdateTexture(inst, capTex, capImage);
        vx3dUpdateTexture(inst, wallTex, wallImage);
        const char16_t font[] = u"Standard";
        // The code unit E00E separates the two lines. The hex escape takes in every hex digit that
        // follows and ends here because Q is not one; a second line starting with a digit or A to
        // F would need a split literal.
        const char16_t title[] = u"Solvane\xE00EQuillon";
        const int32_t text = vx3dAdd3DModelExtrudedFont2(inst, font, 0.65f, 0.2275f, title, 1, 1, 80);
        if (text == 0) status = 1;
        // Submodels count from 1, so the loop includes the count itself.
        for (int32_t i = 1; i <= vx3DGet3DModelSubModelCount(inst, text); ++i) {
            vx3dSet3DModelTexture(inst, text, i, capTex, 1);
            vx3dSet3DModelTexture(inst, text, i, wallTex, 2);
        }
        vx3dSet3DModelPos(inst, text, 0, 0.8f, -5);
        vx3dSet3DModelLocalRot(inst, text, 12, -20, 0);
    }
    if (vx3dRenderFrame(inst) != 0) status = 1;
    HostImage* frame = vx3dGetRenderFrame(inst);
    if (!frame) status = 1;
    std::error_code ec;
    // A bare file name has an empty parent and needs no directory. The error code is not looked
    // at: if the directory can't be made, writing the PNG fails and sets the status.
    if (auto dir = std::filesystem::path(out).parent_path(); !dir.empty())
        std::filesystem::create_directories(dir, ec);
    if (frame && zelWritePng(frame, out.c_str()) == 0)
        std::printf("wrote %s (%dx%d)\n", out.c_str(), frame->width, frame->height);
    else
        status = 1;
    opFreeImage(frame);
    vx3dExit(inst);
    opFreeImage(pattern);
    opFreeImage(red);
    opFreeImage(blue);
    opFreeImage(capImage);
    opFreeImage(wallImage);
    // Can follow a "wrote" line, for example when the title's pictures are missing but the cubes
    // were rendered.
    if (status) std::fprintf(stderr, "vxdemo: rendering failed\n");
    return status;
}
