// texture.cpp: texture registry, shared GPU storage, refresh and the texture
// exports (see texture.h).
#include "scene/texture.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <utility>

#include "parallel.h"
#include "scene/mipchain.h"
#include "scene/model.h"

namespace {
constexpr const char* kLogSource = "src\\texture";
}  // namespace

namespace vx {

int mipLevels(int width, int height) {
    int levels = 1;
    for (int m = std::max(width, height); m > 1; m >>= 1) ++levels;
    return levels;
}

int32_t textureSideCap() {
    const LibraryContext& ctx = context();
    return std::max({kMaxTextureSide, ctx.width, ctx.height});
}

int32_t textureScaleFactor(int32_t width, int32_t height) {
    const int32_t cap = textureSideCap();
    const int32_t side = std::max(width, height);
    return side <= cap ? 1 : (side + cap - 1) / cap;
}

TextureEntry* lookUpTexture(LibraryInstance& inst, int32_t id) {
    for (TextureEntry* t = first<TextureEntry>(inst.textures); t; t = next(t))
        if (t->id == id) return t;
    return nullptr;
}

TextureEntry* findTexture(LibraryInstance& inst, int32_t id) {
    TextureEntry* t = lookUpTexture(inst, id);
    if (!t) VX_ERROR();
    return t;
}

namespace {

struct PlaneGeometry {
    int count;
    int width[3];
    int height[3];
    size_t bytes[3];
};

int channelsOf(const GlTextureSet& set) {
    return set.type == 1 ? 1 : 4;
}

// The planes of the images the set's textures are given.
PlaneGeometry imagePlanes(const GlTextureSet& set) {
    PlaneGeometry g{};
    if (set.type == 1) {
        g.count = 3;
        g.width[0] = set.width;
        g.height[0] = set.height;
        g.width[1] = g.width[2] = set.width / 2;
        g.height[1] = g.height[2] = set.height / 2;
        for (int k = 0; k < 3; ++k) g.bytes[k] = size_t(g.width[k]) * size_t(g.height[k]);
    } else {
        g.count = 1;
        g.width[0] = set.width;
        g.height[0] = set.height;
        g.bytes[0] = size_t(set.width) * size_t(set.height) * 4;
    }
    return g;
}

// The planes the set stores: the images' planes, each side divided by the
// factor and rounded up (a last, partial block makes one more pixel).
PlaneGeometry storedPlanes(const GlTextureSet& set) {
    PlaneGeometry g = imagePlanes(set);
    if (set.factor == 1) return g;
    for (int k = 0; k < g.count; ++k) {
        g.width[k] = (g.width[k] + set.factor - 1) / set.factor;
        g.height[k] = (g.height[k] + set.factor - 1) / set.factor;
        g.bytes[k] = size_t(g.width[k]) * size_t(g.height[k]) * size_t(channelsOf(set));
    }
    return g;
}

size_t totalBytes(const PlaneGeometry& g) {
    size_t total = 0;
    for (int k = 0; k < g.count; ++k) total += g.bytes[k];
    return total;
}

// The maximum anisotropy the driver reports, except on Mesa's CPU
// rasterizer: its anisotropic sampling can take seconds for one frame (a
// rotated title in front of a deep background plane renders at 25 s per
// field with any degree above 1), so there textures filter trilinearly.
float maxAnisotropy() {
    static const float value = [] {
        GLfloat v = 1.0f;
        glGetFloatv(GL_MAX_TEXTURE_MAX_ANISOTROPY_EXT, &v);
        const auto* renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
        if (renderer && std::strstr(renderer, "llvmpipe")) {
            debugLog("anisotropic filtering off on %s (driver maximum %.0f)", renderer, double(v));
            v = 1.0f;
        }
        return v;
    }();
    return value;
}

// Generates and allocates the GL textures of one picture of a set. False
// when a name cannot be made; the names made so far go with pic.
bool allocatePicture(const GlTextureSet& set, ResidentPicture& pic) {
    const PlaneGeometry g = storedPlanes(set);
    for (int k = 0; k < g.count; ++k) {
        pic.names[k] = GlTextureName::generate();
        if (!pic.names[k]) return false;
    }
    for (int k = 0; k < g.count; ++k) {
        glActiveTexture(GLenum(GL_TEXTURE0 + k));
        glBindTexture(GL_TEXTURE_2D, pic.names[k].get());
        const int w = std::max(g.width[k], 1), h = std::max(g.height[k], 1);
        const int levels = mipLevels(w, h);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_BASE_LEVEL, 0);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, levels - 1);
        glTexStorage2D(GL_TEXTURE_2D, levels, set.type == 1 ? GL_R8 : GL_RGBA8, w, h);
        // Sampling state lives with the texture object; it never changes.
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MAX_ANISOTROPY_EXT, maxAnisotropy());
    }
    return true;
}

const uint8_t* planeOf(const HostImage& img, int k) {
    return static_cast<const uint8_t*>(k == 0 ? img.plane0 : k == 1 ? img.plane1 : img.plane2);
}

// memcmp(a, b, n) == 0. Large equal planes (a texture checked every frame)
// are compared by several threads: one thread cannot read memory as fast as
// several. A difference in the first bytes (a new picture) is found alone.
bool sameBytes(const uint8_t* a, const uint8_t* b, size_t n) {
    constexpr size_t kHead = 4096, kChunk = 128 * 1024;
    const size_t head = std::min(n, kHead);
    if (std::memcmp(a, b, head) != 0) return false;
    const size_t rest = n - head;
    if (rest < 2 * kChunk) return std::memcmp(a + head, b + head, rest) == 0;
    std::atomic<bool> differ{false};
    parallelFor((rest + kChunk - 1) / kChunk, 1, [&](size_t i) {
        if (differ.load(std::memory_order_relaxed)) return;
        const size_t at = head + i * kChunk, len = std::min(kChunk, n - at);
        if (std::memcmp(a + at, b + at, len) != 0) differ.store(true, std::memory_order_relaxed);
    });
    return !differ.load();
}

// The planes of one picture as the set stores them.
struct PicturePlanes {
    const uint8_t* plane[3];
};

bool samePixels(const ResidentPicture& pic, const PicturePlanes& planes, const PlaneGeometry& g) {
    if (pic.planes.empty()) return false;
    size_t offset = 0;
    for (int k = 0; k < g.count; ++k) {
        if (!sameBytes(pic.planes.data() + offset, planes.plane[k], g.bytes[k])) return false;
        offset += g.bytes[k];
    }
    return true;
}

// One plane scaled down by `factor`: every output pixel is the rounded mean
// of its factor x factor block (fewer pixels in a last, partial block), per
// channel. Output rows are independent and shared out between threads.
void scalePlane(const uint8_t* src, int width, int height, int channels, int factor, uint8_t* dst,
                int outWidth, int outHeight) {
    const size_t srcStride = size_t(width) * size_t(channels);
    const size_t dstStride = size_t(outWidth) * size_t(channels);
    parallelFor(size_t(outHeight), 16, [&](size_t oy) {
        const int y0 = int(oy) * factor, y1 = std::min(height, y0 + factor);
        uint8_t* out = dst + oy * dstStride;
        for (int ox = 0; ox < outWidth; ++ox) {
            const int x0 = ox * factor, x1 = std::min(width, x0 + factor);
            uint32_t sum[4] = {0, 0, 0, 0};
            for (int y = y0; y < y1; ++y) {
                const uint8_t* p = src + size_t(y) * srcStride + size_t(x0) * size_t(channels);
                for (int x = x0; x < x1; ++x)
                    for (int c = 0; c < channels; ++c) sum[c] += *p++;
            }
            const auto count = uint32_t((y1 - y0) * (x1 - x0));
            for (int c = 0; c < channels; ++c) *out++ = uint8_t((sum[c] + count / 2) / count);
        }
    });
}

// The image's planes as the set stores them: the image's own, or scaled
// down into the set's scratch.
PicturePlanes storedPicture(GlTextureSet& set, const HostImage& img, const PlaneGeometry& stored) {
    PicturePlanes out{};
    if (set.factor == 1) {
        for (int k = 0; k < stored.count; ++k) out.plane[k] = planeOf(img, k);
        return out;
    }
    const PlaneGeometry source = imagePlanes(set);
    size_t offset = 0;
    for (int k = 0; k < stored.count; ++k) {
        uint8_t* dst = set.scaled.data() + offset;
        if (stored.bytes[k] > 0)
            scalePlane(planeOf(img, k), source.width[k], source.height[k], channelsOf(set), set.factor, dst,
                       stored.width[k], stored.height[k]);
        out.plane[k] = dst;
        offset += stored.bytes[k];
    }
    return out;
}

// [SECTION] Hashes of large images

constexpr size_t kHashChunk = 256 * 1024;
constexpr uint64_t kHashMultiplier = 0x9E3779B97F4A7C15ull;  // odd: multiplying is a bijection

inline uint64_t rotateLeft(uint64_t x, int r) {
    return (x << r) | (x >> (64 - r));
}

// Murmur's 64-bit finaliser: a bijection that spreads every bit.
inline uint64_t finish(uint64_t h) {
    h ^= h >> 33;
    h *= 0xFF51AFD7ED558CCDull;
    h ^= h >> 33;
    h *= 0xC4CEB9FE1A85EC53ull;
    return h ^ (h >> 33);
}

// Two words for n bytes: four lanes each take every fourth word (xor,
// multiply, rotate: a bijection of the lane for a given word); the tail
// bytes go into the first lane, the length into both results.
void hashChunk(const uint8_t* p, size_t n, uint64_t* out) {
    uint64_t lane[4] = {0x243F6A8885A308D3ull, 0x13198A2E03707344ull, 0xA4093822299F31D0ull,
                        0x082EFA98EC4E6C89ull};
    size_t i = 0;
    for (; i + 32 <= n; i += 32) {
        uint64_t w[4];
        std::memcpy(w, p + i, sizeof w);
        for (int k = 0; k < 4; ++k) lane[k] = rotateLeft((lane[k] ^ w[k]) * kHashMultiplier, 31);
    }
    for (; i < n; ++i) lane[0] = rotateLeft((lane[0] ^ p[i]) * kHashMultiplier, 31);
    out[0] = finish(lane[0] ^ rotateLeft(lane[1], 17) ^ n);
    out[1] = finish(lane[2] ^ rotateLeft(lane[3], 29) ^ ~uint64_t(n));
}

size_t hashWords(const PlaneGeometry& g) {
    size_t chunks = 0;
    for (int k = 0; k < g.count; ++k) chunks += (g.bytes[k] + kHashChunk - 1) / kHashChunk;
    return 2 * chunks;
}

// The hash of every plane of the image into out (hashWords words), its
// chunks shared out between threads.
void hashImage(const HostImage& img, const PlaneGeometry& g, std::vector<uint64_t>& out) {
    size_t first[4] = {0, 0, 0, 0};  // first chunk of each plane
    for (int k = 0; k < g.count; ++k) first[k + 1] = first[k] + (g.bytes[k] + kHashChunk - 1) / kHashChunk;
    parallelFor(first[g.count], 8, [&](size_t chunk) {
        int k = 0;
        while (chunk >= first[k + 1]) ++k;
        const size_t at = (chunk - first[k]) * kHashChunk;
        hashChunk(planeOf(img, k) + at, std::min(kHashChunk, g.bytes[k] - at), out.data() + 2 * chunk);
    });
}

// [SECTION] Uploads

// Uploads every mip level of every plane; keeps a copy of the pixels when
// asked (sets within the cap tell resident pictures by it).
void uploadPicture(const GlTextureSet& set, ResidentPicture& pic, const PicturePlanes& planes,
                   const PlaneGeometry& g, bool keepCopy) {
    static MipChain chain;  // reused: no allocation per upload once sized
    // A content serial, new at every upload and unique among all pictures:
    // equal serials mean equal pixels.
    static uint64_t uploads = 0;
    pic.content = ++uploads;
    pic.planes.resize(keepCopy ? totalBytes(g) : 0);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    size_t offset = 0;
    for (int k = 0; k < g.count; ++k) {
        const uint8_t* src = planes.plane[k];
        if (keepCopy) std::memcpy(pic.planes.data() + offset, src, g.bytes[k]);
        offset += g.bytes[k];
        if (g.width[k] < 1 || g.height[k] < 1) continue;
        glActiveTexture(GLenum(GL_TEXTURE0 + k));
        glBindTexture(GL_TEXTURE_2D, pic.names[k].get());
        const int channels = channelsOf(set);
        const GLenum format = set.type == 1 ? GL_RED : GL_RGBA;
        if (!chain.build(src, g.width[k], g.height[k], channels)) continue;
        for (int level = 0; level < chain.levels(); ++level)
            glTexSubImage2D(GL_TEXTURE_2D, level, 0, 0, chain.levelWidth(level), chain.levelHeight(level),
                            format, GL_UNSIGNED_BYTE, chain.level(level));
    }
}

}  // namespace

const ResidentPicture* refreshFallback(TextureEntry& entry) {
    GlTextureSet* set = entry.set;
    if (!set || set->pictures.empty()) return nullptr;
    return &set->pictures.front();
}

const ResidentPicture* refreshTexture(TextureEntry& entry, uint64_t frame) {
    GlTextureSet* set = entry.set;
    if (!set) return VX_FAIL(nullptr);
    const HostImage* img = entry.currentImage;
    if (!img) return VX_FAIL(nullptr);

    ResidentPicture* hit = nullptr;
    // An image compared earlier in this frame cannot have changed since: the
    // caller gets control back only when the frame is done. Several images
    // with equal pixels (two textures showing one picture) share a picture.
    for (ResidentPicture& p : set->pictures)
        if (p.verifiedFrame == frame &&
            std::find(p.verified.begin(), p.verified.end(), img) != p.verified.end())
            hit = &p;
    if (!hit) {
        const PlaneGeometry g = storedPlanes(*set);
        const bool scaled = set->factor > 1;
        if (scaled) hashImage(*img, imagePlanes(*set), set->hash);
        for (ResidentPicture& p : set->pictures)
            if (scaled ? p.imageHash == set->hash : samePixels(p, storedPicture(*set, *img, g), g)) {
                hit = &p;
                break;
            }
        if (!hit) {
            hit = &*std::min_element(
                set->pictures.begin(), set->pictures.end(),
                [](const ResidentPicture& a, const ResidentPicture& b) { return a.lastUse < b.lastUse; });
            const bool holds = !hit->planes.empty() || !hit->imageHash.empty();
            if (holds && int(set->pictures.size()) < kResidentPictures) {
                ResidentPicture fresh;
                if (allocatePicture(*set, fresh)) {
                    set->pictures.push_back(std::move(fresh));
                    hit = &set->pictures.back();
                }
            }
            uploadPicture(*set, *hit, storedPicture(*set, *img, g), g, !scaled);
            if (scaled) hit->imageHash = set->hash;
            // Other images may have matched the old pixels in this frame.
            hit->verified.clear();
        }
        if (hit->verifiedFrame != frame) {
            hit->verified.clear();
            hit->verifiedFrame = frame;
        }
        hit->verified.push_back(img);
    }
    hit->lastUse = frame;
    return hit;
}

namespace {

void destroySet(LibraryInstance& inst, GlTextureSet* set) {
    listUnlink(&inst.textureSets, &set->node);
    delete set;  // its pictures' names go with it
}

}  // namespace

void destroyAllTextures(LibraryInstance& inst) {
    while (ZelNode* n = listFirst(&inst.textureSets)) destroySet(inst, reinterpret_cast<GlTextureSet*>(n));
    while (ZelNode* n = listFirst(&inst.textures)) {
        listUnlink(&inst.textures, n);
        delete reinterpret_cast<TextureEntry*>(n);
    }
}

}  // namespace vx

using namespace vx;

extern "C" VX3D_API int32_t vx3dAddTexture(LibraryInstance* instance, int32_t width, int32_t height,
                                           int32_t type, int32_t flags) {
    return VX_GUARDED(instance, 0, [&](LibraryInstance& inst) {
        if (type == 1 && (flags & 1)) return VX_FAIL(0);
        const int32_t w = low16(width), h = low16(height);
        // A texture needs at least one texel: mip levels and storage are
        // undefined below that.
        if (w < 1 || h < 1) return VX_FAIL(0);
        auto entry = std::make_unique<TextureEntry>();
        entry->id = inst.nextTextureId++;
        entry->type = type;
        entry->width = w;
        entry->height = h;
        entry->alphaMode = flags & 1;
        if (flags & 2) {
            if (!(flags & 1)) return VX_FAIL(0);
            entry->hardAlpha = 1;
        }
        entry->useGlobalAlpha = (flags >> 2) & 1;
        entry->globalAlpha = 1.0f;

        const int32_t setType = type == 1 ? 1 : 2;
        for (GlTextureSet* s = first<GlTextureSet>(inst.textureSets); s; s = next(s))
            if (s->type == setType && s->width == w && s->height == h) {
                entry->set = s;
                listAppend(&inst.textures, &entry->node);
                return entry.release()->id;
            }
        auto set = std::make_unique<GlTextureSet>();
        set->type = setType;
        set->width = w;
        set->height = h;
        set->nameCount = setType == 1 ? 3 : 1;
        // Larger than the cap: stored scaled down; the scratch for an
        // image's hash and its scaled planes is sized here, not per frame.
        set->factor = textureScaleFactor(w, h);
        if (set->factor > 1) {
            set->hash.resize(hashWords(imagePlanes(*set)));
            set->scaled.resize(totalBytes(storedPlanes(*set)));
        }
        set->pictures.resize(1);
        if (!allocatePicture(*set, set->pictures.front())) return VX_FAIL(0);
        entry->set = set.get();
        listAppend(&inst.textureSets, &set.release()->node);
        listAppend(&inst.textures, &entry->node);
        return entry.release()->id;
    });
}

extern "C" VX3D_API int32_t vx3dRemoveTexture(LibraryInstance* instance, int32_t textureId) {
    return VX_GUARDED(instance, -1, [&](LibraryInstance& inst) {
        TextureEntry* entry = findTexture(inst, textureId);
        if (!entry) return VX_FAIL(-1);
        GlTextureSet* set = entry->set;
        listUnlink(&inst.textures, &entry->node);
        delete entry;
        for (TextureEntry* t = first<TextureEntry>(inst.textures); t; t = next(t))
            if (t->set == set) return 0;
        if (set) destroySet(inst, set);
        return 0;
    });
}

extern "C" VX3D_API int32_t vx3dUpdateTexture(LibraryInstance* instance, int32_t textureId,
                                              HostImage* image) {
    return VX_GUARDED(instance, -1, [&](LibraryInstance& inst) {
        TextureEntry* entry = findTexture(inst, textureId);
        if (!entry) return VX_FAIL(-1);
        if (!image) return VX_FAIL(-1);
        if (image->width != entry->width || image->height != entry->height) return VX_FAIL(-1);
        if (entry->type == 1 && image->format != ZEL_FORMAT_YUV420) return VX_FAIL(-1);
        if (entry->type != 1 && image->format != ZEL_FORMAT_YUVA) return VX_FAIL(-1);
        entry->currentImage = image;
        return 0;
    });
}

extern "C" VX3D_API int32_t vx3dSetTextureGlobalAlpha(LibraryInstance* instance, int32_t textureId,
                                                      float alpha) {
    return VX_GUARDED(instance, -1, [&](LibraryInstance& inst) {
        TextureEntry* entry = findTexture(inst, textureId);
        if (!entry) return VX_FAIL(-1);
        entry->globalAlpha = alpha;
        return 0;
    });
}

extern "C" VX3D_API int32_t vx3dGetTextureGlobalAlpha(LibraryInstance* instance, int32_t textureId,
                                                      float* alpha) {
    return VX_GUARDED(instance, -1, [&](LibraryInstance& inst) {
        TextureEntry* entry = findTexture(inst, textureId);
        if (!entry || !alpha) return VX_FAIL(-1);
        *alpha = entry->globalAlpha;
        return 0;
    });
}

extern "C" VX3D_API int32_t vx3dSet3DModelTexture(LibraryInstance* instance, int32_t modelId,
                                                  int32_t subModel, int32_t textureId, int32_t part) {
    return VX_GUARDED(instance, -1, [&](LibraryInstance& inst) {
        if (!findTexture(inst, textureId)) return VX_FAIL(-1);
        Model3D* model = findModel(inst, modelId);
        if (!model) return VX_FAIL(-1);
        SubModel3D* sub = nthSubModel(*model, subModel);
        if (!sub) return VX_FAIL(-1);
        if (part < 1 || uint32_t(part) > sub->partCount) return VX_FAIL(-1);
        sub->parts[size_t(part) - 1].textureId = textureId;
        return 0;
    });
}

extern "C" VX3D_API int32_t vx3DGet3DModelSubModelCount(LibraryInstance* instance, int32_t modelId) {
    return VX_GUARDED(instance, 0, [&](LibraryInstance& inst) {
        Model3D* model = findModel(inst, modelId);
        if (!model) return VX_FAIL(0);
        return listCount(&model->subModels);
    });
}
