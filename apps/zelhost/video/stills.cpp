// stills.cpp: PNG frames and the contact sheet (see stills.h).
#include "video/stills.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "interrupt.h"
#include "video/partialfiles.h"
#include "video/weave.h"

namespace zh::video {

namespace fs = std::filesystem;

// Turns video frames into PNG pictures, both one file per frame and a single sheet of small tiles.
// PngMaker converts and encodes, and keeps its scaler, encoder and buffers from call to call;
// PngFrames and ContactSheet hand it frames through add and pass the encoded bytes to
// writeWholeFile. Results reach their final names only in finish, which must therefore follow the
// last add.
void PngMaker::toRgb(const AVFrame* frame, uint8_t* rgb, int rgbStride) {
    const int w = frame->width, h = frame->height;
    if (!format_.interlaced()) {
        convert(frame->data, frame->linesize, w, h, 1, rgb, rgbStride);
        return;
    }
    for (int parity = 0; parity < 2; ++parity) {
        uint8_t* src[4];
        int srcStride[4];
        fieldView(frame, parity, src, srcStride);
        // Each field is converted as a picture of its own, because its chroma rows belong to that
        // field alone. Starting at row 0 or 1 with a doubled stride puts its rows back on
        // alternate frame rows.
        convert(src, srcStride, w, h / 2, 1, rgb + ptrdiff_t(parity) * rgbStride, rgbStride * 2);
    }
}

void PngMaker::toTile(const AVFrame* frame, uint8_t* rgb, int rgbStride, int tileW, int tileH) {
    uint8_t* src[4];
    int srcStride[4];
    int h = frame->height;
    if (format_.interlaced()) {
        // An interlaced tile shows just the field that comes first in time, so moving edges do not
        // comb. Its half height is made up for by the scaling to tileH.
        fieldView(frame, format_.scan == Scan::TopFieldFirst ? 0 : 1, src, srcStride);
        h /= 2;
    } else {
        for (int k = 0; k < 4; ++k) src[k] = frame->data[k], srcStride[k] = frame->linesize[k];
    }
    if (!tile_ || tile_->width != tileW || tile_->height != tileH)
        tile_ = allocFrame(AV_PIX_FMT_YUV444P, tileW, tileH);
    // At equal size only the chroma needs enlarging to 4:4:4, so no luma filter is wanted;
    // otherwise area averaging keeps fine detail from aliasing as the picture shrinks.
    const int flags = (frame->width == tileW && h == tileH) ? SWS_POINT : SWS_AREA;
    // sws_getCachedContext either returns the old context or frees it and makes another. Ownership
    // has to be released first, or scaler_ would free it a second time.
    scaler_.reset(sws_getCachedContext(scaler_.release(), frame->width, h, AV_PIX_FMT_YUV420P, tileW, tileH,
                                       AV_PIX_FMT_YUV444P, flags | SWS_ACCURATE_RND, nullptr, nullptr,
                                       nullptr));
    if (!scaler_) throw RunError("cannot scale frames for the contact sheet");
    sws_scale(scaler_.get(), src, srcStride, 0, h, tile_->data, tile_->linesize);
    convert(tile_->data, tile_->linesize, tileW, tileH, 0, rgb, rgbStride);
}

std::vector<uint8_t> PngMaker::encode(const AVFrame* rgb) {
    // An open encoder is tied to one size and pixel format, so it is built anew when a picture
    // differs, as when the sheet follows full frames.
    if (!png_ || png_->width != rgb->width || png_->height != rgb->height || png_->pix_fmt != rgb->format) {
        const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_PNG);
        if (!codec) throw RunError("this FFmpeg has no PNG encoder");
        png_.reset(avcodec_alloc_context3(codec));
        if (!png_) throw RunError("out of memory");
        png_->width = rgb->width;
        png_->height = rgb->height;
        png_->pix_fmt = AVPixelFormat(rgb->format);
        png_->time_base = {1, 25};
        png_->compression_level = 3;  // fast; PNG stays lossless
        const int r = avcodec_open2(png_.get(), codec, nullptr);
        if (r < 0) throw RunError("cannot start the PNG encoder: " + errorText(r));
        if (!packet_) packet_ = newPacket();
    }
    int r = avcodec_send_frame(png_.get(), rgb);
    if (r >= 0) r = avcodec_receive_packet(png_.get(), packet_.get());
    if (r < 0) throw RunError("cannot encode a PNG picture: " + errorText(r));
    // The bytes are copied out before the unref, which gives up the packet's data; the packet
    // itself is used again for the next picture.
    std::vector<uint8_t> bytes(packet_->data, packet_->data + packet_->size);
    av_packet_unref(packet_.get());
    return bytes;
}

void PngMaker::convert(uint8_t* const src[4], const int srcStride[4], int w, int h, int chromaShift,
                       uint8_t* rgb, int rgbStride) {
    const ZelPlanes planes{src[0], src[1], src[2], srcStride[0], srcStride[1], w, h, chromaShift};
    // The buffer only grows, so switching between tiles and full frames does not shrink it and
    // fill it out again.
    rgba_.resize(std::max(rgba_.size(), size_t(w) * size_t(h) * 4));
    if (zelPlanesToRgba(&planes, rgba_.data(), 4 * w, colour_) != 0)
        throw RunError("cannot convert frames to RGB");
    for (int r = 0; r < h; ++r) {
        const uint8_t* in = rgba_.data() + size_t(r) * size_t(w) * 4;
        uint8_t* out = rgb + ptrdiff_t(r) * rgbStride;
        for (int x = 0; x < w; ++x, in += 4, out += 3) out[0] = in[0], out[1] = in[1], out[2] = in[2];
    }
}

PngFrames::PngFrames(const std::string& dir, const VideoFormat& format, std::vector<fs::path>& madeDirs)
    : dir_(dir) {
    std::error_code ec;
    makeDirs(dir_, madeDirs);
    if (!fs::is_directory(dir_, ec)) throw RunError("cannot make the PNG directory " + dir);
    // The working directory lies inside the target directory, so finish can move files by renaming
    // within one file system.
    const fs::path partial = dir_ / (".zelhost-" + std::to_string(getpid()) + ".partial");
    makeLeftover(partial.string(), Leftover::Tree, [&] { return fs::create_directory(partial, ec); });
    if (ec) throw RunError("cannot write into the PNG directory " + dir + ": " + ec.message());
    partial_ = partial;
    rgb_ = allocFrame(AV_PIX_FMT_RGB24, format.width, format.height);
}

PngFrames::~PngFrames() {
    std::error_code ec;
    // An empty path means finish has completed and there is nothing to take away. Otherwise the
    // unfinished pictures go with the whole directory, and the error code form of remove_all
    // reports failure without throwing from a destructor.
    if (partial_.empty()) return;
    fs::remove_all(partial_, ec);
    dropLeftover(partial_.string());
}

void PngFrames::add(PngMaker& maker, const AVFrame* frame, int64_t number) {
    maker.toRgb(frame, rgb_->data[0], rgb_->linesize[0]);
    addPicture(maker, rgb_.get(), number);
}

void PngFrames::addPicture(PngMaker& maker, const AVFrame* picture, int64_t number) {
    char name[64];
    // Six digits are a minimum: 42 gives frame_000042.png, and numbers above 999999 simply get
    // longer names.
    std::snprintf(name, sizeof name, "frame_%06lld.png", static_cast<long long>(number));
    writeWholeFile((partial_ / name).string(), maker.encode(picture));
    names_.emplace_back(name);
}

void PngFrames::finish() {
    // All the pictures share one directory, so syncing it through the first name covers every
    // entry before the moves begin.
    if (!names_.empty()) syncDirectoryOf((partial_ / names_.front()).string());
    for (const std::string& name : names_) {
        const std::string from = (partial_ / name).string(), to = (dir_ / name).string();
        if (moveLeftover(from, to) != 0) {
            throw RunError("cannot move " + name + " into " + dir_.string() + ": " + std::strerror(errno));
        }
    }
    if (!names_.empty()) syncDirectoryOf((dir_ / names_.front()).string());
    std::error_code ec;
    fs::remove(partial_, ec);
    dropLeftover(partial_.string());
    // Clearing the path tells the destructor that the work is done. If a move throws before this,
    // the path is still set and the destructor removes the pictures not yet moved.
    partial_.clear();
}

ContactSheet::ContactSheet(const std::string& path, const VideoFormat& format, AVRational sampleAspect,
                           int64_t firstFrame, int64_t endFrame, std::vector<fs::path>& madeDirs)
    : path_(path) {
    makeDirs(path_.parent_path(), madeDirs);
    const int64_t count = endFrame - firstFrame;
    const int tiles = int(std::min<int64_t>(kTiles, count));
    for (int i = 0; i < tiles; ++i) {
        // Spreads the tiles evenly with the first and last frames included: 100 frames from 10
        // with 4 tiles give 10, 43, 76 and 109. A single tile takes the first frame, which also
        // avoids dividing by zero.
        frames_.push_back(firstFrame + (tiles > 1 ? (count - 1) * i / (tiles - 1) : 0));
    }
    const double displayAspect = double(format.width) * av_q2d(sampleAspect) / format.height;
    tileW_ = std::min(kMaxTileWidth, format.width) & ~1;
    // The height follows the shape as displayed, pixel aspect included, so 720x576 with 16:15
    // pixels counts as 4:3 and a tile 320 wide would be 240 high.
    tileH_ = std::max(2, int(tileW_ / displayAspect + 0.5) & ~1);
    // Rows are rounded up so that a part-filled last row still gets its space: 7 tiles in 3
    // columns need 3 rows.
    const int cols = std::min(kColumns, tiles), rows = (tiles + cols - 1) / cols;
    sheet_ = allocFrame(AV_PIX_FMT_RGB24, kGap + cols * (tileW_ + kGap), kGap + rows * (tileH_ + kGap));
    // Fills the sheet with dark grey, which stays visible in the gaps and in tiles that are never
    // added. It goes row by row because linesize may be wider than the pixels.
    for (int r = 0; r < sheet_->height; ++r)
        std::memset(sheet_->data[0] + ptrdiff_t(r) * sheet_->linesize[0], 32, size_t(sheet_->width) * 3);
}

void ContactSheet::add(PngMaker& maker, const AVFrame* frame, int64_t number) {
    for (size_t i = 0; i < frames_.size(); ++i) {
        if (frames_[i] != number) continue;
        // Dividing by kColumns is right for a narrower sheet too: with fewer tiles than columns,
        // every tile falls in row 0.
        const int col = int(i) % kColumns, row = int(i) / kColumns;
        uint8_t* at = sheet_->data[0] + ptrdiff_t(kGap + row * (tileH_ + kGap)) * sheet_->linesize[0] +
                      ptrdiff_t(kGap + col * (tileW_ + kGap)) * 3;
        maker.toTile(frame, at, sheet_->linesize[0], tileW_, tileH_);
    }
}

void ContactSheet::finish(PngMaker& maker) {
    const std::string partial = partialName(path_);
    writeWholeFile(partial, maker.encode(sheet_.get()));
    publish(partial, path_.string());
}

}  // namespace zh::video
