// videowriter.cpp: weaving, encoding, muxing and the PNG outputs (see
// videowriter.h).
//
// [SECTION] Partial files
// [SECTION] Weaving fields into frames
// [SECTION] PNG pictures
// [SECTION] Encoder and container
// [SECTION] VideoWriter
#include "videowriter.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <vector>

#include "farm.h"
#include "interrupt.h"
#include "media.h"

extern "C" {
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
}

namespace zh {

namespace fs = std::filesystem;

namespace {

// ---- [SECTION] Partial files ----------------------------------------------------

std::string partialName(const fs::path& target) {
    // The hidden name stays in the target's own directory, so the later rename never crosses file
    // systems, and the process id keeps runs side by side apart. With process 4711, out/title.mp4
    // becomes out/.title.mp4.zelhost-4711.partial.
    return (target.parent_path() /
            ("." + target.filename().string() + ".zelhost-" + std::to_string(getpid()) + ".partial"))
        .string();
}

// Makes dir with its missing parents and notes each one made (also on the
// run's leftover list), so that a run that fails can take them away again.
void makeDirs(const fs::path& dir, std::vector<fs::path>& made) {
    // A bare file name such as title.mp4 has an empty parent path. That means the current
    // directory, where there is nothing to make.
    if (dir.empty()) return;
    std::error_code ec;
    std::vector<fs::path> missing;
    // Walks up from dir to the nearest ancestor that exists, so missing runs from the deepest
    // directory upwards; the loop below takes it backwards to make parents first. For a/b/c with
    // only a present it collects c, then b, and makes b before c.
    for (fs::path p = fs::absolute(dir, ec); !p.empty() && !fs::exists(p, ec); p = p.parent_path()) {
        missing.push_back(p);
        // The root is its own parent, so without this the walk would never end if even the root
        // failed the test.
        if (p == p.parent_path()) break;
    }
    for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
        // Another run (a farm job next to this one) may make it first.
        makeLeftover(it->string(), Leftover::EmptyDir, [&] {
            // create_directory returns false without an error when the directory is already there.
            // Such a directory is left out of made, so this run will not remove one that belongs
            // to another.
            if (fs::create_directory(*it, ec)) {
                made.push_back(*it);
                return true;
            }
            if (ec || !fs::is_directory(*it, ec)) {
                throw RunError("cannot make the directory " + it->string() +
                               (ec ? ": " + ec.message() : std::string()));
            }
            return false;
        });
    }
}

// Writes a whole file, synced to the disk (it is renamed into place later).
void writeWholeFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    FILE* f = nullptr;
    makeLeftover(path, Leftover::File, [&] {
        f = std::fopen(path.c_str(), "wb");
        return f != nullptr;
    });
    if (!f) throw RunError("cannot write " + path + ": " + std::strerror(errno));
    // The flush has to come before the fsync below, which only covers data that has left the C
    // library's buffer. An empty byte list passes too, as zero bytes written equals the size asked
    // for.
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size() && std::fflush(f) == 0;
    int err = errno;
    if (ok && ::fsync(fileno(f)) != 0) ok = false, err = errno;
    // The stream is closed in every case, but a close error counts only when nothing failed before
    // it, so err keeps the first cause for the message.
    if (std::fclose(f) != 0 && ok) ok = false, err = errno;
    if (!ok) {
        std::remove(path.c_str());
        dropLeftover(path);
        throw RunError("cannot write " + path + ": " + std::strerror(err));
    }
}

// Syncs a file closed earlier by its writer.
void syncClosedFile(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw RunError("cannot write " + path + ": " + std::strerror(errno));
    // syncFile reports failure by throwing, so the descriptor is closed here on that path and
    // after the block on the good one.
    try {
        syncFile(fd, path);
    } catch (...) {
        ::close(fd);
        throw;
    }
    ::close(fd);
}

// Gives a complete, synced file its name, durably.
void publish(const std::string& partial, const std::string& target) {
    // The directory is synced once before the rename and once after it, so that first the partial
    // file's entry and then its final name are on the disk.
    syncDirectoryOf(partial);
    if (moveLeftover(partial, target) != 0) {
        // errno is saved at once because the clean-up calls that follow may overwrite it.
        const int err = errno;
        std::remove(partial.c_str());
        dropLeftover(partial);
        throw RunError("cannot write " + target + ": " + std::strerror(err));
    }
    syncDirectoryOf(target);
}

// ---- [SECTION] Weaving fields into frames -----------------------------------------

// Writes a packed YUVA field into the rows of its parity of an 8-bit 4:2:0
// frame (parity -1: the whole progressive frame). Chroma is the mean of each
// 2 x 2 block of the field, so interlaced chroma stays with its field.
void weaveField(const HostImage* field, AVFrame* frame, int parity) {
    // Each 32-bit pixel holds Y in the top byte, then U, then V; the lowest byte is not used here.
    // Field rows lie back to back, w pixels each, while the frame's rows are linesize bytes apart.
    const int w = field->width, h = field->height;
    const auto* src = static_cast<const uint32_t*>(field->plane0);
    // A field fills every second row from its parity on: with parity 1, field row 3 lands on frame
    // row 0 + 1 + 3 * 2 = 7. A progressive frame has offset 0 and step 1, so rows map one to one.
    const int step = parity < 0 ? 1 : 2, offset = parity < 0 ? 0 : parity;
    for (int r = 0; r < h; ++r) {
        uint8_t* y = frame->data[0] + ptrdiff_t(offset + r * step) * frame->linesize[0];
        const uint32_t* s = src + size_t(r) * w;
        for (int x = 0; x < w; ++x) y[x] = uint8_t(s[x] >> 24);
    }
    // Chroma row r comes from field rows 2r and 2r + 1 and goes to every second chroma row of the
    // frame. A field of 540 rows with parity 0 thus fills chroma rows 0, 2, up to 538 of 540.
    for (int r = 0; r < h / 2; ++r) {
        uint8_t* u = frame->data[1] + ptrdiff_t(offset + r * step) * frame->linesize[1];
        uint8_t* v = frame->data[2] + ptrdiff_t(offset + r * step) * frame->linesize[2];
        const uint32_t* s0 = src + size_t(2 * r) * w;
        const uint32_t* s1 = s0 + w;
        for (int x = 0; x < w / 2; ++x) {
            const uint32_t a = s0[2 * x], b = s0[2 * x + 1], c = s1[2 * x], d = s1[2 * x + 1];
            // Adding 2 before the shift rounds to the nearest value: 100, 101, 101 and 101 sum to
            // 403, and (403 + 2) >> 2 gives 101, where plain truncation would give 100.
            u[x] = uint8_t(
                (((a >> 16) & 255) + ((b >> 16) & 255) + ((c >> 16) & 255) + ((d >> 16) & 255) + 2) >> 2);
            v[x] =
                uint8_t((((a >> 8) & 255) + ((b >> 8) & 255) + ((c >> 8) & 255) + ((d >> 8) & 255) + 2) >> 2);
        }
    }
}

// Alignment 0 lets FFmpeg pick the row padding, so linesize can be larger than the row's pixels
// and callers must step by it. The buffer is reference counted, which is why frames that an
// encoder may still hold go through av_frame_make_writable before reuse.
FramePtr allocFrame(AVPixelFormat fmt, int w, int h) {
    FramePtr f = newFrame();
    f->format = fmt;
    f->width = w;
    f->height = h;
    if (av_frame_get_buffer(f.get(), 0) < 0) throw RunError("out of memory for a video frame");
    return f;
}

// ---- [SECTION] PNG pictures ---------------------------------------------------------

// RGB pictures of woven frames as players show them: decoded with the
// video's matrix and range (zelcolour.h) and encoded as PNG with FFmpeg's
// encoder.
class PngMaker {
  public:
    PngMaker(const VideoFormat& format, ZelColourConvention colour) : format_(format), colour_(colour) {}

    // Converts frame (8-bit 4:2:0) into RGB24 rows of its size; an
    // interlaced frame field by field, so that each keeps its own chroma.
    void toRgb(const AVFrame* frame, uint8_t* rgb, int rgbStride) {
        const int w = frame->width, h = frame->height;
        if (!format_.interlaced()) {
            convert(frame->data, frame->linesize, w, h, 1, rgb, rgbStride);
            return;
        }
        // Each field is converted as a picture of half height and written to every second RGB row,
        // by starting at row parity and doubling the stride. In a 1080-row frame, parity 1 fills
        // rows 1, 3, up to 1079.
        for (int parity = 0; parity < 2; ++parity) {
            uint8_t* src[4];
            int srcStride[4];
            fieldView(frame, parity, src, srcStride);
            convert(src, srcStride, w, h / 2, 1, rgb + ptrdiff_t(parity) * rgbStride, rgbStride * 2);
        }
    }

    // The frame scaled down into tileW x tileH RGB24 pixels: an interlaced
    // frame by its first field only, which shows no combing when scaled.
    // The picture is scaled as Y'CbCr and then converted.
    void toTile(const AVFrame* frame, uint8_t* rgb, int rgbStride, int tileW, int tileH) {
        uint8_t* src[4];
        int srcStride[4];
        int h = frame->height;
        if (format_.interlaced()) {
            // The first field in time sits on the even rows when the top field leads and on the
            // odd rows otherwise. The picture to scale is then only half the frame's rows high,
            // hence the halving of h.
            fieldView(frame, format_.scan == Scan::TopFieldFirst ? 0 : 1, src, srcStride);
            h /= 2;
        } else {
            for (int k = 0; k < 4; ++k) src[k] = frame->data[k], srcStride[k] = frame->linesize[k];
        }
        if (!tile_ || tile_->width != tileW || tile_->height != tileH)
            tile_ = allocFrame(AV_PIX_FMT_YUV444P, tileW, tileH);
        // At equal size the luma needs no filtering, so point sampling just copies it; any real
        // change of size averages over the area each output pixel covers.
        const int flags = (frame->width == tileW && h == tileH) ? SWS_POINT : SWS_AREA;
        // sws_getCachedContext either returns the context it is given or frees it and makes
        // another. Ownership is therefore given up with release() first; otherwise the smart
        // pointer would free the old context a second time.
        scaler_.reset(sws_getCachedContext(scaler_.release(), frame->width, h, AV_PIX_FMT_YUV420P, tileW,
                                           tileH, AV_PIX_FMT_YUV444P, flags | SWS_ACCURATE_RND, nullptr,
                                           nullptr, nullptr));
        if (!scaler_) throw RunError("cannot scale frames for the contact sheet");
        sws_scale(scaler_.get(), src, srcStride, 0, h, tile_->data, tile_->linesize);
        // The tile is 4:4:4, so the chroma shift is 0 here, whereas toRgb passes 1 for its 4:2:0
        // planes.
        convert(tile_->data, tile_->linesize, tileW, tileH, 0, rgb, rgbStride);
    }

    std::vector<uint8_t> encode(const AVFrame* rgb) {
        // The encoder is fixed to one picture size, so it is kept while sizes match and rebuilt
        // when they change. With both PNG frames and a contact sheet, it is set up for the frames
        // first and again for the sheet at the end.
        if (!png_ || png_->width != rgb->width || png_->height != rgb->height) {
            const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_PNG);
            if (!codec) throw RunError("this FFmpeg has no PNG encoder");
            png_.reset(avcodec_alloc_context3(codec));
            if (!png_) throw RunError("out of memory");
            png_->width = rgb->width;
            png_->height = rgb->height;
            png_->pix_fmt = AV_PIX_FMT_RGB24;
            // A still picture has no timing, but FFmpeg wants a time base on a video encoder
            // before it opens.
            png_->time_base = {1, 25};
            png_->compression_level = 3;  // fast; PNG stays lossless
            const int r = avcodec_open2(png_.get(), codec, nullptr);
            if (r < 0) throw RunError("cannot start the PNG encoder: " + errorText(r));
            if (!packet_) packet_ = newPacket();
        }
        // The PNG encoder has no delay: each frame sent gives its packet at once, so one send and
        // one receive are enough and the encoder needs no flushing between pictures.
        int r = avcodec_send_frame(png_.get(), rgb);
        if (r >= 0) r = avcodec_receive_packet(png_.get(), packet_.get());
        if (r < 0) throw RunError("cannot encode a PNG picture: " + errorText(r));
        // The bytes are copied out because the packet is emptied and used again for the next
        // picture.
        std::vector<uint8_t> bytes(packet_->data, packet_->data + packet_->size);
        av_packet_unref(packet_.get());
        return bytes;
    }

  private:
    // Planes of w x h (chroma halved when chromaShift is 1) into RGB24 rows,
    // through an RGBA picture kept from one call to the next.
    void convert(uint8_t* const src[4], const int srcStride[4], int w, int h, int chromaShift, uint8_t* rgb,
                 int rgbStride) {
        const ZelPlanes planes{src[0], src[1], src[2], srcStride[0], srcStride[1], w, h, chromaShift};
        // The buffer only ever grows, so switching between full fields and small tiles does not
        // allocate again. Its rows are always packed at 4 * w bytes for the current w, whatever
        // its total size.
        rgba_.resize(std::max(rgba_.size(), size_t(w) * size_t(h) * 4));
        if (zelPlanesToRgba(&planes, rgba_.data(), 4 * w, colour_) != 0)
            throw RunError("cannot convert frames to RGB");
        for (int r = 0; r < h; ++r) {
            const uint8_t* in = rgba_.data() + size_t(r) * size_t(w) * 4;
            uint8_t* out = rgb + ptrdiff_t(r) * rgbStride;
            // Drops the fourth byte of each RGBA pixel, since the PNG pictures carry no alpha.
            for (int x = 0; x < w; ++x, in += 4, out += 3) out[0] = in[0], out[1] = in[1], out[2] = in[2];
        }
    }

    VideoFormat format_;
    ZelColourConvention colour_;
    ScalerPtr scaler_;
    FramePtr tile_;
    std::vector<uint8_t> rgba_;
    CodecPtr png_;
    PacketPtr packet_;
};

// --png DIR: every frame, into a hidden directory first.
class PngFrames {
  public:
    PngFrames(const std::string& dir, const VideoFormat& format, std::vector<fs::path>& madeDirs)
        : dir_(dir) {
        std::error_code ec;
        makeDirs(dir_, madeDirs);
        if (!fs::is_directory(dir_, ec)) throw RunError("cannot make the PNG directory " + dir);
        const fs::path partial = dir_ / (".zelhost-" + std::to_string(getpid()) + ".partial");
        // The hidden directory lies inside the target one, so finish() can move pictures by
        // renaming. If it exists already, create_directory gives false without an error and the
        // run goes on using it.
        makeLeftover(partial.string(), Leftover::Tree, [&] { return fs::create_directory(partial, ec); });
        if (ec) throw RunError("cannot write into the PNG directory " + dir + ": " + ec.message());
        partial_ = partial;
        rgb_ = allocFrame(AV_PIX_FMT_RGB24, format.width, format.height);
    }
    ~PngFrames() {
        std::error_code ec;
        // An empty path means finish() has moved everything out. Otherwise the run ended early,
        // and the hidden directory goes together with the pictures in it.
        if (partial_.empty()) return;
        fs::remove_all(partial_, ec);
        dropLeftover(partial_.string());
    }

    void add(PngMaker& maker, const AVFrame* frame, int64_t number) {
        maker.toRgb(frame, rgb_->data[0], rgb_->linesize[0]);
        char name[64];
        // Zero padding makes names sort in frame order: frame 42 becomes frame_000042.png. Numbers
        // above 999999 just get longer. The number is the frame's own, not a running count, so a
        // frame that never arrived leaves a gap in the names.
        std::snprintf(name, sizeof name, "frame_%06lld.png", static_cast<long long>(number));
        writeWholeFile((partial_ / name).string(), maker.encode(rgb_.get()));
        names_.emplace_back(name);
    }

    // Every frame was synced as it was written; the renames are synced
    // once for all.
    void finish() {
        // The pictures' entries in the hidden directory are made durable before the first is
        // moved. If a move fails, pictures already moved stay in place, and the destructor removes
        // those still in the hidden directory.
        if (!names_.empty()) syncDirectoryOf((partial_ / names_.front()).string());
        for (const std::string& name : names_) {
            const std::string from = (partial_ / name).string(), to = (dir_ / name).string();
            if (moveLeftover(from, to) != 0) {
                throw RunError("cannot move " + name + " into " + dir_.string() + ": " +
                               std::strerror(errno));
            }
        }
        if (!names_.empty()) syncDirectoryOf((dir_ / names_.front()).string());
        std::error_code ec;
        fs::remove(partial_, ec);
        dropLeftover(partial_.string());
        // Tells the destructor that there is nothing left to remove.
        partial_.clear();
    }

  private:
    fs::path dir_, partial_;
    FramePtr rgb_;
    std::vector<std::string> names_;
};

// --contact-sheet FILE: a few evenly spaced frames, scaled down, in a grid.
class ContactSheet {
  public:
    static constexpr int kTiles = 8, kColumns = 4, kGap = 8, kMaxTileWidth = 320;

    ContactSheet(const std::string& path, const OutputSettings& s, std::vector<fs::path>& madeDirs)
        : path_(path) {
        makeDirs(path_.parent_path(), madeDirs);
        const int64_t count = s.endFrame - s.firstFrame;
        // A short range gets one tile per frame, so no frame is shown twice.
        const int tiles = int(std::min<int64_t>(kTiles, count));
        for (int i = 0; i < tiles; ++i) {
            // Integer steps that include both the first and the last frame: 100 frames from 0 give
            // 0, 14, 28, 42, 56, 70, 84 and 99. A single tile takes the first frame, as tiles - 1
            // would be a zero divisor.
            frames_.push_back(s.firstFrame + (tiles > 1 ? (count - 1) * i / (tiles - 1) : 0));
        }
        // The tile takes the shape the picture has on screen, not its pixel count. For 720 x 576
        // with 16:15 pixels the aspect is 1.333, so a tile 320 wide is 240 high. Both sides are
        // rounded down to even numbers, and a tile is never wider than the frame.
        const double displayAspect = double(s.format.width) * av_q2d(s.sampleAspect) / s.format.height;
        tileW_ = std::min(kMaxTileWidth, s.format.width) & ~1;
        tileH_ = std::max(2, int(tileW_ / displayAspect + 0.5) & ~1);
        // Rows are rounded up: 5 tiles in 4 columns need (5 + 3) / 4 = 2 rows. The range must hold
        // at least one frame, because cols is the divisor. With 320 x 180 tiles, the full sheet of
        // 8 measures 1320 x 384, including a gap on every side.
        const int cols = std::min(kColumns, tiles), rows = (tiles + cols - 1) / cols;
        sheet_ = allocFrame(AV_PIX_FMT_RGB24, kGap + cols * (tileW_ + kGap), kGap + rows * (tileH_ + kGap));
        // Fills the sheet with dark grey, which shows in the gaps, in unused grid places and in
        // the place of a picked frame that never arrives.
        for (int r = 0; r < sheet_->height; ++r)
            std::memset(sheet_->data[0] + ptrdiff_t(r) * sheet_->linesize[0], 32, size_t(sheet_->width) * 3);
    }

    void add(PngMaker& maker, const AVFrame* frame, int64_t number) {
        for (size_t i = 0; i < frames_.size(); ++i) {
            if (frames_[i] != number) continue;
            // Tiles run left to right, then down. Tile 5 sits in column 1, row 1; with 320 x 180
            // tiles its corner is at x = 8 + 328 = 336, y = 8 + 188 = 196. A sheet narrower than
            // kColumns has a single row, so the fixed column count still holds.
            const int col = int(i) % kColumns, row = int(i) / kColumns;
            uint8_t* at = sheet_->data[0] + ptrdiff_t(kGap + row * (tileH_ + kGap)) * sheet_->linesize[0] +
                          ptrdiff_t(kGap + col * (tileW_ + kGap)) * 3;
            maker.toTile(frame, at, sheet_->linesize[0], tileW_, tileH_);
        }
    }

    void finish(PngMaker& maker) {
        // The sheet is written under its hidden name and renamed once synced, so a half-written
        // picture never bears the final name.
        const std::string partial = partialName(path_);
        writeWholeFile(partial, maker.encode(sheet_.get()));
        publish(partial, path_.string());
    }

  private:
    fs::path path_;
    std::vector<int64_t> frames_;
    int tileW_ = 0, tileH_ = 0;
    FramePtr sheet_;
};

// ---- [SECTION] Encoder and container ---------------------------------------------------

bool containerTakes(const AVOutputFormat* container, AVCodecID id) {
    // FFmpeg answers 1 for yes, 0 for no and a negative value when it cannot tell. An encoder
    // picked automatically needs a clear yes.
    return avformat_query_codec(container, id, FF_COMPLIANCE_NORMAL) == 1;
}

const AVCodec* chooseEncoder(const OutputSettings& s, const AVOutputFormat* container) {
    if (s.codec) {
        const AVCodec* codec = findEncoder(*s.codec);
        if (!codec || codec->type != AVMEDIA_TYPE_VIDEO) {
            throw UsageError("bad value '" + *s.codec +
                             "' for --codec: this FFmpeg has no video encoder of that name");
        }
        // For an encoder the user named, only a clear no is refused; when FFmpeg cannot tell, the
        // choice is let through and the muxer decides.
        if (avformat_query_codec(container, codec->id, FF_COMPLIANCE_NORMAL) == 0) {
            throw UsageError("the " + std::string(container->name) + " container of " + s.path +
                             " cannot hold " + codec->name +
                             " video; choose another --codec or output name (.mkv takes most)");
        }
        return codec;
    }
    // Without --codec the order is libx264, then ffv1, then the container's own default. A
    // container whose default is no video codec finds no encoder and ends at the error below.
    for (const char* name : {"libx264", "ffv1"}) {
        const AVCodec* codec = avcodec_find_encoder_by_name(name);
        if (codec && containerTakes(container, codec->id)) return codec;
    }
    if (const AVCodec* codec = avcodec_find_encoder(container->video_codec)) return codec;
    throw UsageError("no video encoder fits the container of " + s.path + "; name one with --codec");
}

AVPixelFormat choosePixelFormat(const AVCodec* codec) {
    // An encoder without a format list is given 4:2:0, the format the fields are woven in.
    // Otherwise 4:2:0 is taken wherever it is listed, which saves a conversion per frame, and
    // failing that the listed format that loses least.
    if (!codec->pix_fmts) return AV_PIX_FMT_YUV420P;
    for (const AVPixelFormat* p = codec->pix_fmts; *p != AV_PIX_FMT_NONE; ++p) {
        if (*p == AV_PIX_FMT_YUV420P) return *p;
    }
    return avcodec_find_best_pix_fmt_of_list(codec->pix_fmts, AV_PIX_FMT_YUV420P, 0, nullptr);
}

}  // namespace

std::string defaultOutputName() {
    // Follows the order of preference in chooseEncoder: libx264 goes into MP4, and its fallback
    // ffv1 into Matroska. The two should be changed together.
    return avcodec_find_encoder_by_name("libx264") ? "title.mp4" : "title.mkv";
}

// ---- [SECTION] VideoWriter ---------------------------------------------------------------

struct VideoWriter::State {
    OutputSettings settings;
    // video
    AVFormatContext* mux = nullptr;
    CodecPtr encoder;
    // Both streams belong to mux and are freed with it; audioStream stays null when no audio is
    // copied.
    AVStream* videoStream = nullptr;
    AVStream* audioStream = nullptr;
    // Stays empty until the output name has been worked out, which tells the destructor whether
    // there can be a partial file.
    std::string partial;
    bool headerWritten = false, finished = false;
    FramePtr woven;    // 8-bit 4:2:0, what the fields are woven into
    FramePtr encoded;  // the encoder's pixel format when that differs
    ScalerPtr toEncoder;
    bool encoderScalerReady = false;  // its one set of parameters has the convention
    PacketPtr packet;
    int64_t framesWritten = 0;
    int fieldsInFrame = 0;
    // -1 means that no frame is being woven; otherwise fieldsInFrame of its fields are in.
    int64_t currentFrame = -1;
    // own times: the current frame's time and duration, and those of every
    // frame given to the encoder
    bool ownTimes = false;
    int64_t currentTime = 0, currentDuration = 0;
    // Pairs of time and duration, appended in the order frames are sent. ownDuration's binary
    // search relies on the times rising.
    std::vector<std::pair<int64_t, int64_t>> sentTimes;
    // pictures
    std::unique_ptr<PngMaker> pictures;
    std::unique_ptr<PngFrames> pngFrames;
    std::unique_ptr<ContactSheet> sheet;
    std::vector<fs::path> madeDirs;

    ~State() {
        // The file is closed before it is removed below. After a good finish() the I/O context is
        // already null, and only the muxer's memory is left to free.
        if (mux) {
            if (mux->pb) avio_closep(&mux->pb);
            avformat_free_context(mux);
        }
        if (finished) return;
        if (!partial.empty()) {
            std::remove(partial.c_str());
            dropLeftover(partial);
        }
        // Members would normally be destroyed after this body. The pictures are dropped here
        // already, so that the hidden PNG directory is gone before its parents are tried.
        pngFrames.reset();
        sheet.reset();
        // Only directories left empty go; fs::remove refuses any other.
        std::error_code ec;
        // madeDirs lists parents before children, so it is taken backwards: a parent can only be
        // empty once its child is gone.
        for (auto it = madeDirs.rbegin(); it != madeDirs.rend(); ++it) {
            fs::remove(*it, ec);
            dropLeftover(it->string());
        }
    }

    // With own times: the duration of the frame an encoded packet holds,
    // looked up by its time among the frames sent (in rising time).
    int64_t ownDuration(int64_t pts) const {
        // Pairing the time with the smallest possible duration finds the first entry at that time.
        // With (0,3), (3,2), (5,3) sent, time 3 gives 2, while time 4 lands on the entry for 5,
        // does not match and gives 1.
        const auto it =
            std::lower_bound(sentTimes.begin(), sentTimes.end(), std::pair<int64_t, int64_t>{pts, INT64_MIN});
        return it != sentTimes.end() && it->first == pts ? it->second : 1;
    }

    void writePackets() {
        for (;;) {
            // Takes out everything the encoder has ready. EAGAIN means it wants more frames first,
            // and EOF that it is fully drained after the flush in finish().
            const int r = avcodec_receive_packet(encoder.get(), packet.get());
            if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) return;
            if (r < 0) throw RunError("cannot encode the video: " + errorText(r));
            // One frame in the encoder's time base, or the frame's own time.
            if (packet->duration == 0) packet->duration = ownTimes ? ownDuration(packet->pts) : 1;
            // The muxer may have changed the stream's time base when the header was written. From
            // 1/25 to 1/12800, time 3 becomes 1536. The duration is scaled by the same call, so it
            // has to be set before.
            av_packet_rescale_ts(packet.get(), encoder->time_base, videoStream->time_base);
            packet->stream_index = videoStream->index;
            // This call takes over the packet's data and leaves the packet blank, so the same one
            // can receive again.
            const int w = av_interleaved_write_frame(mux, packet.get());
            if (w < 0) throw RunError("cannot write " + settings.path + ": " + errorText(w));
        }
    }

    void encodeFrame(AVFrame* frame) {
        AVFrame* out = frame;
        if (encoded) {
            // The encoder may still hold the picture from the previous call, which must not change
            // under it.
            if (av_frame_make_writable(encoded.get()) < 0) throw RunError("out of memory for a video frame");
            const VideoFormat& f = settings.format;
            // The parameters are the same for every frame, so the cached context comes back
            // unchanged and the convention set on it once stays in force.
            toEncoder.reset(sws_getCachedContext(
                toEncoder.release(), f.width, f.fieldHeight(), AV_PIX_FMT_YUV420P, f.width, f.fieldHeight(),
                AVPixelFormat(encoded->format), SWS_POINT, nullptr, nullptr, nullptr));
            if (!toEncoder) throw RunError("cannot convert frames for the encoder");
            if (!encoderScalerReady) {
                useConvention(toEncoder.get(), settings.colour.convention);
                encoderScalerReady = true;
            }
            // Each field is converted on its own, at field height with doubled strides, so that
            // chroma resampling does not mix two moments in time.
            for (int parity = 0; parity < f.fieldsPerFrame(); ++parity) {
                uint8_t *src[4], *dst[4];
                int srcStride[4], dstStride[4];
                if (f.interlaced()) {
                    fieldView(frame, parity, src, srcStride);
                    fieldView(encoded.get(), parity, dst, dstStride);
                } else {
                    for (int k = 0; k < 4; ++k) {
                        src[k] = frame->data[k], srcStride[k] = frame->linesize[k];
                        dst[k] = encoded->data[k], dstStride[k] = encoded->linesize[k];
                    }
                }
                sws_scale(toEncoder.get(), src, srcStride, 0, f.fieldHeight(), dst, dstStride);
            }
            // Carries the time, the field flags and the colour description over to the picture
            // that is really encoded.
            av_frame_copy_props(encoded.get(), frame);
            out = encoded.get();
        }
        // writePackets() empties the encoder after each frame, so it is ready to accept the next
        // one here.
        const int r = avcodec_send_frame(encoder.get(), out);
        if (r < 0) throw RunError("cannot encode the video: " + errorText(r));
        writePackets();
    }

    void completeFrame() {
        // Runs once all fields of a frame are woven, or sooner when one is missing; the rows of an
        // absent field then keep what the picture held before.
        const int64_t number = currentFrame;
        // Farm pieces: frame times count from the input's frame 0 (firstFrame), so pieces join by copy.
        woven->pts = ownTimes ? currentTime : settings.firstFrame + framesWritten;
        woven->pkt_duration = ownTimes ? currentDuration : 1;
        // Noted before encoding, as the packet for this very frame may come out during
        // encodeFrame(). A duration below 1 is raised to 1.
        if (ownTimes && encoder) sentTimes.emplace_back(currentTime, std::max<int64_t>(1, currentDuration));
        woven->interlaced_frame = settings.format.interlaced() ? 1 : 0;
        woven->top_field_first = settings.format.scan == Scan::TopFieldFirst ? 1 : 0;
        if (encoder) encodeFrame(woven.get());
        // The pictures are made from the woven 4:2:0 frame, not from the encoder's converted copy,
        // so the choice of codec does not affect them.
        if (pngFrames) pngFrames->add(*pictures, woven.get(), number);
        if (sheet) sheet->add(*pictures, woven.get(), number);
        ++framesWritten;
        fieldsInFrame = 0;
        currentFrame = -1;
    }
};

// s_ is complete before the body runs, so an exception thrown anywhere below still destroys State,
// which closes the muxer and removes the partial file and the directories made so far.
VideoWriter::VideoWriter(const OutputSettings& settings) : s_(std::make_unique<State>()) {
    State& s = *s_;
    s.settings = settings;
    const VideoFormat& f = settings.format;
    s.woven = allocFrame(AV_PIX_FMT_YUV420P, f.width, f.height);
    s.woven->sample_aspect_ratio = settings.sampleAspect;
    s.woven->color_range = settings.colour.range;
    s.woven->colorspace = settings.colour.space;
    s.woven->color_primaries = settings.colour.primaries;
    s.woven->color_trc = settings.colour.transfer;
    s.woven->chroma_location = settings.colour.chromaLocation;
    s.packet = newPacket();

    // Without an output path there is no encoder and no muxer; the later methods test encoder to
    // tell.
    if (!settings.path.empty()) {
        // The container is found from the real name and passed on explicitly below, because the
        // partial name ends in .partial and says nothing about it.
        const AVOutputFormat* container = av_guess_format(nullptr, settings.path.c_str(), nullptr);
        if (!container) {
            throw UsageError("cannot tell a container from the output name " + settings.path +
                             " (use an extension such as .mp4, .mkv or .mov)");
        }
        const AVCodec* codec = chooseEncoder(settings, container);
        s.encoder.reset(avcodec_alloc_context3(codec));
        if (!s.encoder) throw RunError("out of memory");
        AVCodecContext* e = s.encoder.get();
        e->width = f.width;
        e->height = f.height;
        s.ownTimes = settings.timing.ownTimes;
        // At a constant rate one tick is one frame: 25 frames a second give 1/25, and 30000/1001
        // gives 1001/30000, so times are plain frame counts. Frames with times of their own use
        // the time base those times are given in.
        e->time_base = s.ownTimes ? settings.timing.timeBase : av_inv_q(f.rate);
        if (s.ownTimes)
            s.sentTimes.reserve(size_t(std::max<int64_t>(0, settings.endFrame - settings.firstFrame)));
        e->framerate = f.rate;
        e->sample_aspect_ratio = settings.sampleAspect;
        e->pix_fmt = choosePixelFormat(codec);
        e->color_range = settings.colour.range;
        e->colorspace = settings.colour.space;
        e->color_primaries = settings.colour.primaries;
        e->color_trc = settings.colour.transfer;
        e->chroma_sample_location = settings.colour.chromaLocation;
        e->thread_count = 0;
        if (f.interlaced()) {
            e->flags |= AV_CODEC_FLAG_INTERLACED_DCT | AV_CODEC_FLAG_INTERLACED_ME;
            e->field_order = f.scan == Scan::TopFieldFirst ? AV_FIELD_TT : AV_FIELD_BB;
        } else {
            e->field_order = AV_FIELD_PROGRESSIVE;
        }
        // Such containers keep the codec headers in one place at the front. The flag must be set
        // before the encoder opens, since the headers are produced then and copied to the stream
        // afterwards.
        if (container->flags & AVFMT_GLOBALHEADER) e->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        e->flags |= AV_CODEC_FLAG_CLOSED_GOP;  // farm pieces: nothing refers to frames before the first

        AVDictionary* options = nullptr;
        // Looks among the encoder's private options, so that a setting it does not know is refused
        // with a clear message instead of being silently ignored.
        const bool hasCrf = av_opt_find(e->priv_data, "crf", nullptr, 0, 0) != nullptr;
        const bool hasPreset = av_opt_find(e->priv_data, "preset", nullptr, 0, 0) != nullptr;
        if (settings.crf && !hasCrf)
            throw UsageError(std::string("--crf does not apply to the ") + codec->name + " encoder");
        if (settings.preset && !hasPreset) {
            throw UsageError(std::string("--preset does not apply to the ") + codec->name + " encoder");
        }
        const bool x264 = std::strcmp(codec->name, "libx264") == 0;
        // libx264 gets quality 18 and preset fast unless told otherwise; any other encoder gets
        // these options only when the user gave them.
        if (settings.crf || (x264 && hasCrf)) av_dict_set_int(&options, "crf", settings.crf.value_or(18), 0);
        if (settings.preset || x264)
            av_dict_set(&options, "preset", settings.preset.value_or("fast").c_str(), 0);
        // The MPEG family has no crf; its constant quantiser is the like of
        // one (without it the encoder aims at 200 kb/s).
        if (!settings.crf && (codec->id == AV_CODEC_ID_MPEG1VIDEO || codec->id == AV_CODEC_ID_MPEG2VIDEO ||
                              codec->id == AV_CODEC_ID_MPEG4 || codec->id == AV_CODEC_ID_MJPEG ||
                              codec->id == AV_CODEC_ID_H263P)) {
            e->flags |= AV_CODEC_FLAG_QSCALE;
            // FFmpeg states this quality in lambda units, 118 to one quantiser step, so quantiser
            // 3 is passed as 354.
            e->global_quality = FF_QP2LAMBDA * 3;
        }
        if (codec->id == AV_CODEC_ID_FFV1) {
            av_dict_set(&options, "level", "3", 0);  // slices, so it can use several threads
            av_dict_set(&options, "slicecrc", "1", 0);
        }
        // The encoder is opened before any directory or file is made, so a bad codec, crf or
        // preset leaves nothing on the disk. The dictionary is freed afterwards in either case,
        // since it may still hold options not taken up.
        int r = avcodec_open2(e, codec, &options);
        av_dict_free(&options);
        if (r < 0) {
            throw UsageError(std::string("cannot start the ") + codec->name + " encoder for " + describe(f) +
                             (settings.preset ? " with preset " + *settings.preset : std::string()) + ": " +
                             errorText(r) +
                             (s.ownTimes ? " (the input's frames keep times of their own; --frame-rate puts "
                                           "them on a constant rate)"
                                         : ""));
        }
        if (e->pix_fmt != AV_PIX_FMT_YUV420P) {
            // Allocated only when the encoder cannot take 4:2:0; its presence is what makes
            // encodeFrame() convert.
            s.encoded = allocFrame(e->pix_fmt, f.width, f.height);
        }

        makeDirs(fs::path(settings.path).parent_path(), s.madeDirs);
        s.partial = partialName(settings.path);
        if (avformat_alloc_output_context2(&s.mux, container, nullptr, s.partial.c_str()) < 0 || !s.mux) {
            throw RunError("out of memory");
        }
        s.videoStream = avformat_new_stream(s.mux, nullptr);
        if (!s.videoStream || avcodec_parameters_from_context(s.videoStream->codecpar, e) < 0) {
            throw RunError("out of memory");
        }
        s.videoStream->time_base = e->time_base;
        s.videoStream->avg_frame_rate = f.rate;
        s.videoStream->sample_aspect_ratio = settings.sampleAspect;
        if (settings.audio) {
            if (avformat_query_codec(container, settings.audio->codec_id, FF_COMPLIANCE_NORMAL) == 0) {
                throw UsageError(std::string("the audio of the input (") +
                                 avcodec_get_name(settings.audio->codec_id) + ") cannot be copied into the " +
                                 container->name +
                                 " container; use --no-audio or an output name ending in .mkv");
            }
            s.audioStream = avformat_new_stream(s.mux, nullptr);
            if (!s.audioStream || avcodec_parameters_copy(s.audioStream->codecpar, settings.audio) < 0) {
                throw RunError("out of memory");
            }
            // The tag is the input container's code for the codec; zero lets the muxer choose the
            // one that fits the output.
            s.audioStream->codecpar->codec_tag = 0;
            s.audioStream->time_base = settings.audioTimeBase;
        }
        // Formats that do their own I/O get no file opened here, so mux->pb stays null, which is
        // why finish() and the destructor test it.
        if (!(container->flags & AVFMT_NOFILE)) {
            makeLeftover(s.partial, Leftover::File, [&] {
                r = avio_open(&s.mux->pb, s.partial.c_str(), AVIO_FLAG_WRITE);
                return r >= 0;
            });
            if (r < 0) throw RunError("cannot write " + settings.path + ": " + errorText(r));
        }
        // Has to come before the header is written, as that is when the muxer puts out the file's
        // tags.
        tagPiece(s.mux, settings);  // farm pieces: which frames of which input (zelhost join)
        // From here on the streams' time bases are final and may differ from those asked for, so
        // both packet paths rescale to the stream's value.
        r = avformat_write_header(s.mux, nullptr);
        if (r < 0) throw RunError("cannot write " + settings.path + ": " + errorText(r));
        s.headerWritten = true;
    }

    if (settings.pngDir || settings.contactSheet)
        s.pictures = std::make_unique<PngMaker>(f, settings.colour.convention);
    if (settings.pngDir) s.pngFrames = std::make_unique<PngFrames>(*settings.pngDir, f, s.madeDirs);
    if (settings.contactSheet)
        s.sheet = std::make_unique<ContactSheet>(*settings.contactSheet, settings, s.madeDirs);
}

// Defined here because State is an incomplete type in the header, and the owning pointer needs the
// full type to delete it.
VideoWriter::~VideoWriter() = default;

void VideoWriter::addField(HostImage* field, uint32_t number, int64_t time, int64_t duration) {
    State& s = *s_;
    // The field belongs to this call. The guard frees it on every way out, including the early
    // return and the errors below.
    struct Release {
        HostImage* img;
        ~Release() { opFreeImage(img); }
    } release{field};
    const VideoFormat& f = s.settings.format;
    // Checked before weaving, which trusts these sizes when it reads the pixels and writes the
    // frame's rows.
    if (field->format != ZEL_FORMAT_YUVA || field->width != f.width || field->height != f.fieldHeight()) {
        throw RunError("the plug-in rendered field " + std::to_string(number) + " as a " +
                       std::to_string(field->width) + "x" + std::to_string(field->height) +
                       " picture of format " + std::to_string(field->format) + ", not " +
                       std::to_string(f.width) + "x" + std::to_string(f.fieldHeight()) + " packed YUVA");
    }
    const int fields = f.fieldsPerFrame();
    if (!s.encoder && !s.pngFrames && !s.sheet) {  // --null: nothing looks at the frames
        // Counts a frame at its last field: with two fields per frame, field 5 counts one because
        // 5 % 2 is 1, and field 4 does not.
        if (number % uint32_t(fields) == uint32_t(fields - 1)) ++s.framesWritten;
        return;
    }
    const int64_t frame = number / fields;
    // Fields must come in rising order. When one of a later frame turns up early, the frame under
    // way is finished with what it has, so that two frames are never woven together.
    if (s.currentFrame >= 0 && frame != s.currentFrame) s.completeFrame();  // a field went missing
    if (s.fieldsInFrame == 0) {
        // The encoder may still refer to the previous picture; this gives the frame a private copy
        // if so.
        if (av_frame_make_writable(s.woven.get()) < 0) throw RunError("out of memory for a video frame");
        s.currentFrame = frame;
        // The frame's time and duration are those passed with the first of its fields to arrive.
        s.currentTime = time;
        s.currentDuration = duration;
    }
    const int t = int(number % uint32_t(fields));
    // Turns order in time into rows: with the top field first, the earlier field goes to the even
    // rows; with the bottom field first, to the odd ones. Progressive frames use -1 for all rows.
    const int parity = !f.interlaced() ? -1 : (f.scan == Scan::TopFieldFirst ? t : 1 - t);
    weaveField(field, s.woven.get(), parity);
    if (++s.fieldsInFrame == fields) s.completeFrame();
}

void VideoWriter::addAudio(AVPacket* packet) {
    State& s = *s_;
    // The packet is taken over as well. The muxer only takes its contents, so the packet structure
    // is freed here whether writing succeeds or not.
    struct Release {
        AVPacket* p;
        ~Release() { av_packet_free(&p); }
    } release{packet};
    // Packets are dropped when the output has no audio stream, for instance when only pictures are
    // made.
    if (!s.audioStream) return;
    av_packet_rescale_ts(packet, s.settings.audioTimeBase, s.audioStream->time_base);
    packet->stream_index = s.audioStream->index;
    // The byte position refers to the input file, so it is set to unknown for the output.
    packet->pos = -1;
    // Audio and video go through the same muxer without a lock, so this method and addField() must
    // not run at the same time.
    const int r = av_interleaved_write_frame(s.mux, packet);
    if (r < 0) throw RunError("cannot write " + s.settings.path + ": " + errorText(r));
}

void VideoWriter::finish() {
    State& s = *s_;
    // Finishes a last frame that did not get all its fields.
    if (s.currentFrame >= 0) s.completeFrame();
    if (s.encoder) {
        // A null frame starts the flush: the encoder gives out the frames it has held back, and
        // writePackets() stores them before the trailer is written.
        const int r = avcodec_send_frame(s.encoder.get(), nullptr);
        if (r < 0) throw RunError("cannot encode the video: " + errorText(r));
        s.writePackets();
        const int t = av_write_trailer(s.mux);
        if (t < 0) throw RunError("cannot write " + s.settings.path + ": " + errorText(t));
        // Closing writes out the last buffered bytes, so a full disk can show up only here. It
        // also has to happen before the file is synced by name below.
        if (s.mux->pb && avio_closep(&s.mux->pb) < 0) throw RunError("cannot write " + s.settings.path);
    }
    if (s.sheet) s.sheet->finish(*s.pictures);
    if (s.pngFrames) s.pngFrames->finish();
    if (s.encoder) {
        // The video gets its final name last, after the pictures, and only once its data is on the
        // disk.
        syncClosedFile(s.partial);
        publish(s.partial, s.settings.path);
    }
    // Set only after every step has succeeded. An exception before this leaves it false, and the
    // destructor then cleans up.
    s.finished = true;
}

std::string VideoWriter::encoderName() const {
    // Gives FFmpeg's own name for the encoder in use, which may be one chosen automatically, or
    // none when no video is written.
    return s_->encoder ? s_->encoder->codec->name : "none";
}

int64_t VideoWriter::framesWritten() const {
    // Also counts frames in a run that writes nothing, where addField() raises it directly. The
    // total is complete only after finish(), which may add a last partial frame.
    return s_->framesWritten;
}

}  // namespace zh
