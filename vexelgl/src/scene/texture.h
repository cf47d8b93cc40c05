// texture.h: the texture registry of an instance and its GPU storage.
//
// A texture does not copy its image: vx3dUpdateTexture records which host
// image it shows, and the pixels are taken right before each draw (refresh).
// All textures of one type and size share one GlTextureSet. A set keeps up
// to kResidentPictures pictures on the GPU together with a copy of their
// planes, so a picture the GPU already holds is bound, not uploaded again:
// a cap and a wall texture of one size can alternate draw by draw. Whether
// a picture is resident is decided on the pixels themselves (once per frame
// per image), so an image changed in place between frames is seen.
//
// A texture's size is checked once, in vx3dAddTexture, before any record or
// storage is made; everything later (sets, pictures, uploads, the kept
// copies) is sized from the entry. A texture larger than the texture cap
// (textureSideCap) keeps its size for the images it is given, but its set
// stores pictures scaled down by a whole factor: the GPU storage and the
// uploads are those of the smaller picture. Such a set keeps no copy of the
// large pixels: it tells a resident picture by a 128-bit hash per 256 KB of
// the image it was made from (every step of the hash is a bijection of its
// state for a given word, so a change to any one word of a chunk always
// shows), and scales an image down only when it is not resident.
#pragma once

#include <GL/glew.h>

#include <cstdint>
#include <vector>

#include "3dlib.h"
#include "gpu/glname.h"

namespace vx {

constexpr int kResidentPictures = 4;

// Documented in vexelgl.h: sides up to this (or up to the output's larger
// side) are stored as they are.
constexpr int32_t kMaxTextureSide = VX3D_MAX_TEXTURE_SIDE;

struct ResidentPicture {
    GlTextureName names[3];                  // Y, U, V; or the packed one
    std::vector<uint8_t> planes;             // copy of the pixels uploaded last
    std::vector<uint64_t> imageHash;         // scaled sets instead: the hash of the image
    std::vector<const HostImage*> verified;  // images found equal to them in verifiedFrame
    uint64_t verifiedFrame = 0;
    uint64_t lastUse = 0;
    uint64_t content = 0;  // changes with every upload, unique among all pictures
};

struct GlTextureSet {
    ZelNode node;  // first: sets are nodes of LibraryInstance::textureSets
    int32_t type = 0;
    int32_t width = 0;
    int32_t height = 0;
    int nameCount = 1;  // 3 (Y, U, V) for planar sets, else 1
    // Pictures are stored at 1 / factor of the size in each direction, every
    // factor x factor block of pixels averaged; 1 for sizes within the cap.
    int32_t factor = 1;
    std::vector<ResidentPicture> pictures;
    // Scratch of sets with factor > 1, sized when the set is made: the
    // current image's hash, and the image scaled down for an upload.
    std::vector<uint64_t> hash;
    std::vector<uint8_t> scaled;
};

struct TextureEntry {
    ZelNode node;  // first: entries are nodes of LibraryInstance::textures
    int32_t id = 0;
    int32_t type = 0;
    int32_t width = 0;
    int32_t height = 0;
    int32_t alphaMode = 0;
    int32_t hardAlpha = 0;
    int32_t useGlobalAlpha = 0;
    float globalAlpha = 1.0f;
    GlTextureSet* set = nullptr;
    HostImage* currentImage = nullptr;
};

// The entry with that id, or null after an error report.
TextureEntry* findTexture(LibraryInstance& inst, int32_t id);
// The entry with that id, or null without a report.
TextureEntry* lookUpTexture(LibraryInstance& inst, int32_t id);

// Makes the texture's current picture resident and returns the picture whose
// names to bind, uploading only when the GPU does not hold these pixels yet.
// frame identifies the render call. Returns null after a report when the
// entry or its image is missing; the draw then goes ahead with what the
// set's first picture holds (refreshFallback).
const ResidentPicture* refreshTexture(TextureEntry& entry, uint64_t frame);
const ResidentPicture* refreshFallback(TextureEntry& entry);

void destroyAllTextures(LibraryInstance& inst);

// Mip levels of a w x h texture: floor(log2(max(w, h))) + 1.
int mipLevels(int width, int height);

// The largest side a texture is stored with: kMaxTextureSide, or the
// output's larger side when that is larger (with a context).
int32_t textureSideCap();
// The smallest whole factor that brings both sides within the cap.
int32_t textureScaleFactor(int32_t width, int32_t height);

}  // namespace vx
