// outputformat.cpp: finding a row of the output pixel formats, the encoder's
// format, and the frames of an output (see outputformat.h).
#include "video/outputformat.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <vector>

extern "C" {
#include <libavutil/imgutils.h>
#include <libavutil/pixdesc.h>
}

namespace zh::video {

namespace {

// An encoder without a format list states no limit and counts as taking everything, so code after
// a false result may rely on pix_fmts being there.
bool takes(const AVCodec* codec, AVPixelFormat fmt) {
    if (!codec->pix_fmts) return true;
    for (const AVPixelFormat* p = codec->pix_fmts; *p != AV_PIX_FMT_NONE; ++p) {
        if (*p == fmt) return true;
    }
    return false;
}

const char* nameOf(AVPixelFormat fmt) {
    const char* n = av_get_pix_fmt_name(fmt);
    return n ? n : "?";
}

// The encoder's formats a kind has a row for (all of them when it takes
// any format), NONE-terminated.
std::vector<AVPixelFormat> formatsWithRows(const AVCodec* codec, OutputKind kind) {
    // An encoder without a list of its own yields just the terminator, which nearestOf() reads as
    // an empty list.
    std::vector<AVPixelFormat> list;
    if (codec->pix_fmts) {
        for (const AVPixelFormat* p = codec->pix_fmts; *p != AV_PIX_FMT_NONE; ++p) {
            if (outputPixelFormatOf(kind, *p)) list.push_back(*p);
        }
    }
    list.push_back(AV_PIX_FMT_NONE);
    return list;
}

// The list must end in AV_PIX_FMT_NONE, as FFmpeg gets only its pointer; a size of 1 is therefore
// the terminator alone and gives NONE. alpha tells FFmpeg whether losing the alpha channel counts
// against a candidate.
AVPixelFormat nearestOf(const std::vector<AVPixelFormat>& list, AVPixelFormat to, bool alpha) {
    if (list.size() <= 1) return AV_PIX_FMT_NONE;
    return avcodec_find_best_pix_fmt_of_list(list.data(), to, alpha ? 1 : 0, nullptr);
}

// A full-range JPEG format as the plain one of the same layout.
AVPixelFormat withoutJpeg(AVPixelFormat fmt) {
    // The layouts are identical and only the implied range differs, so a later comparison with an
    // encoder's list sees the two as one format.
    switch (fmt) {
        case AV_PIX_FMT_YUVJ420P:
            return AV_PIX_FMT_YUV420P;
        case AV_PIX_FMT_YUVJ422P:
            return AV_PIX_FMT_YUV422P;
        case AV_PIX_FMT_YUVJ444P:
            return AV_PIX_FMT_YUV444P;
        default:
            return fmt;
    }
}

// Packed RGB is mapped by hand because the search below accepts planar Y'CbCr only. That search
// walks FFmpeg's descriptors for one with a component less and the same subsampling, depth and
// other flags, byte order among them: yuva444p10le gives yuv444p10le. A format without alpha, or
// without such a twin, comes back unchanged.
AVPixelFormat withoutAlpha(AVPixelFormat fmt) {
    switch (fmt) {
        case AV_PIX_FMT_ARGB:
        case AV_PIX_FMT_RGBA:
        case AV_PIX_FMT_BGRA:
        case AV_PIX_FMT_ABGR:
            return AV_PIX_FMT_RGB24;
        default:
            break;
    }
    const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(fmt);
    if (!d || !(d->flags & AV_PIX_FMT_FLAG_ALPHA)) return fmt;
    for (const AVPixFmtDescriptor* c = av_pix_fmt_desc_next(nullptr); c; c = av_pix_fmt_desc_next(c)) {
        if (c->nb_components == d->nb_components - 1 && !(c->flags & AV_PIX_FMT_FLAG_ALPHA) &&
            (c->flags & ~AV_PIX_FMT_FLAG_ALPHA) == (d->flags & ~AV_PIX_FMT_FLAG_ALPHA) &&
            c->log2_chroma_w == d->log2_chroma_w && c->log2_chroma_h == d->log2_chroma_h &&
            c->comp[0].depth == d->comp[0].depth) {
            const AVPixelFormat f = av_pix_fmt_desc_get_id(c);
            if (isPlanarYuv(f)) return f;
        }
    }
    return fmt;
}

bool hasAlpha(AVPixelFormat fmt) {
    const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(fmt);
    return d && (d->flags & AV_PIX_FMT_FLAG_ALPHA);
}

// Less depth or chroma than the video, or another colour model.
bool loses(AVPixelFormat video, AVPixelFormat out) {
    // The log2 values grow as chroma shrinks: from 4:2:2 to 4:2:0 log2_chroma_h goes from 0 to 1,
    // a loss. Video that is not planar Y'CbCr counts as a loss whatever the output, and an unknown
    // format as none.
    const AVPixFmtDescriptor* v = av_pix_fmt_desc_get(video);
    const AVPixFmtDescriptor* o = av_pix_fmt_desc_get(out);
    if (!v || !o) return false;
    if (!isPlanarYuv(video)) return true;
    return o->comp[0].depth < v->comp[0].depth || o->log2_chroma_w > v->log2_chroma_w ||
           o->log2_chroma_h > v->log2_chroma_h;
}

}  // namespace

// A row that names the format wins wherever it stands in the table, so a fitting row for any
// format is only remembered while the scan goes on. The result points into the constant table and
// stays valid for the whole run, which OutputFrames needs as it keeps a reference to its row.
const OutputPixelFormat* outputPixelFormatOf(OutputKind kind, AVPixelFormat encoder) {
    const OutputPixelFormat* any = nullptr;
    for (const OutputPixelFormat& row : kOutputPixelFormats) {
        if (row.kind != kind) continue;
        if (row.encoder == encoder) return &row;
        if (row.encoder != AV_PIX_FMT_NONE || any) continue;
        // A row for any format: Plain and OverVideo take every format (the
        // second such row of OverVideo for those that are not planar
        // Y'CbCr); Title and Key their planar Y'CbCr.
        const bool yuv = isPlanarYuv(encoder);
        if (kind == OutputKind::Plain) {
            any = &row;
        } else if (kind == OutputKind::OverVideo) {
            // Of the two OverVideo rows, the one with woven NONE composes in the encoder's own
            // format and serves planar Y'CbCr; the other goes through yuv444p and serves the rest.
            if (yuv == (row.woven == AV_PIX_FMT_NONE)) any = &row;
        } else if (yuv) {
            any = &row;
        }
    }
    return any;
}

// With a codec this follows choosePixelFormat(), and so can throw its UsageError; the request's
// kind should be OverVideo, as the answer decides whether OverField may replace it. Without one, a
// format asked for decides alone; otherwise yuv420p, its JPEG twin and any video that is not
// planar Y'CbCr give true.
bool oneRenderOverVideo(const AVCodec* codec, const PixelFormatRequest& request) {
    if (!codec) {
        if (request.asked != AV_PIX_FMT_NONE) return request.asked == AV_PIX_FMT_YUV420P;
        return withoutJpeg(request.video) == AV_PIX_FMT_YUV420P || !isPlanarYuv(request.video);
    }
    return choosePixelFormat(codec, request) == AV_PIX_FMT_YUV420P;
}

const char* alphaEncodersText() {
    return "prores_ks (.mov), qtrle (.mov), png (.mov), ffv1 (.mkv), libvpx-vp9 (.webm), or --png DIR";
}

// A format asked for is checked in turn against the encoder, the table and the need for alpha,
// then returned without a loss notice. Otherwise each kind has its own preference, with FFmpeg's
// nearest match as the fallback where there is one.
AVPixelFormat choosePixelFormat(const AVCodec* codec, const PixelFormatRequest& r, std::string* lossNotice) {
    if (lossNotice) lossNotice->clear();
    if (r.asked != AV_PIX_FMT_NONE) {
        if (!takes(codec, r.asked)) {
            std::string list;
            // Only formats this kind could really be written in are offered, so a user is not sent
            // from one error to the next.
            for (AVPixelFormat f : formatsWithRows(codec, r.kind)) {
                if (f != AV_PIX_FMT_NONE) list += std::string(list.empty() ? "" : ", ") + nameOf(f);
            }
            throw UsageError(std::string("--pix-fmt ") + nameOf(r.asked) + ": the " + codec->name +
                             " encoder does not take it" + (list.empty() ? "" : " (it takes " + list + ")"));
        }
        if (!outputPixelFormatOf(r.kind, r.asked)) {
            throw UsageError(std::string("--pix-fmt ") + nameOf(r.asked) +
                             ": the title cannot be written in it (planar Y'CbCr of 8 to 16 bits, "
                             "argb, rgba, bgra or rgb24)");
        }
        if (r.kind == OutputKind::Title && r.alpha && !hasAlpha(r.asked)) {
            throw UsageError(std::string("--alpha: --pix-fmt ") + nameOf(r.asked) +
                             " holds no alpha (give --key FILE for the alpha as a second video)");
        }
        return r.asked;
    }
    switch (r.kind) {
        case OutputKind::OverField:
        case OutputKind::Plain: {
            // OverField has a row for yuv420p alone, so that kind must be requested only where the
            // encoder takes it. Past this line pix_fmts cannot be null, as takes() would have
            // returned true.
            if (takes(codec, AV_PIX_FMT_YUV420P)) return AV_PIX_FMT_YUV420P;
            return avcodec_find_best_pix_fmt_of_list(codec->pix_fmts, AV_PIX_FMT_YUV420P, 0, nullptr);
        }
        case OutputKind::OverVideo: {
            const AVPixelFormat video = withoutJpeg(r.video);
            AVPixelFormat out = AV_PIX_FMT_NONE;
            if (isPlanarYuv(video) && takes(codec, video)) {
                out = video;
            } else {
                std::vector<AVPixelFormat> yuv;
                // Alpha formats are left out, since the composed picture is opaque. An encoder
                // without a list gets here only with video that is not planar Y'CbCr, and the
                // fixed choice below stands in for its list.
                if (codec->pix_fmts) {
                    for (const AVPixelFormat* p = codec->pix_fmts; *p != AV_PIX_FMT_NONE; ++p) {
                        if (isPlanarYuv(*p) && !hasAlpha(*p)) yuv.push_back(*p);
                    }
                } else {
                    for (AVPixelFormat f :
                         {AV_PIX_FMT_YUV420P, AV_PIX_FMT_YUV422P, AV_PIX_FMT_YUV444P, AV_PIX_FMT_YUV420P10LE,
                          AV_PIX_FMT_YUV422P10LE, AV_PIX_FMT_YUV444P10LE, AV_PIX_FMT_YUV444P12LE,
                          AV_PIX_FMT_YUV444P16LE})
                        yuv.push_back(f);
                }
                yuv.push_back(AV_PIX_FMT_NONE);
                out = nearestOf(yuv, video, false);
                // The encoder lists no planar Y'CbCr without alpha, so the nearest of all its
                // formats is taken; one that is not planar Y'CbCr then gets the OverVideo row that
                // converts from yuv444p.
                if (out == AV_PIX_FMT_NONE)
                    out = avcodec_find_best_pix_fmt_of_list(codec->pix_fmts, video, 0, nullptr);
            }
            if (lossNotice && loses(r.video, out)) {
                *lossNotice = std::string("the input's frames (") + nameOf(r.video) + ") are written as " +
                              nameOf(out) + ", the nearest format the " + codec->name + " encoder takes";
            }
            return out;
        }
        case OutputKind::Title: {
            if (r.alpha) {
                for (AVPixelFormat f : {AV_PIX_FMT_YUVA444P10LE, AV_PIX_FMT_YUVA444P12LE, AV_PIX_FMT_YUVA444P,
                                        AV_PIX_FMT_YUVA422P10LE, AV_PIX_FMT_YUVA420P, AV_PIX_FMT_ARGB,
                                        AV_PIX_FMT_RGBA, AV_PIX_FMT_BGRA}) {
                    // An encoder without a format list passes takes() for everything, which proves
                    // nothing about alpha, so a real list is demanded here.
                    if (codec->pix_fmts && takes(codec, f)) return f;
                }
                throw UsageError(std::string("--alpha: the ") + codec->name +
                                 " encoder cannot hold alpha; these can: " + alphaEncodersText() +
                                 " (or give --key FILE for the alpha as a second video)");
            }
            for (AVPixelFormat f : {AV_PIX_FMT_YUV444P10LE, AV_PIX_FMT_YUV444P}) {
                if (takes(codec, f)) return f;
            }
            const AVPixelFormat out =
                nearestOf(formatsWithRows(codec, r.kind), AV_PIX_FMT_YUV444P10LE, false);
            if (out == AV_PIX_FMT_NONE) {
                throw UsageError(std::string("the ") + codec->name +
                                 " encoder takes no format the title can be written in");
            }
            return out;
        }
        case OutputKind::Key: {
            // The key follows its fill, so the fill's format has to be chosen first: yuva444p10le
            // leads to yuv444p10le, argb to rgb24.
            const AVPixelFormat base = withoutAlpha(r.fill);
            // Both tests are needed, as an encoder may take a format the table has no key row for.
            if (takes(codec, base) && outputPixelFormatOf(r.kind, base)) return base;
            const AVPixelFormat out = nearestOf(formatsWithRows(codec, r.kind), base, false);
            if (out == AV_PIX_FMT_NONE) {
                throw UsageError(std::string("--key: the ") + codec->name +
                                 " encoder takes no format a key can be written in");
            }
            return out;
        }
    }
    return AV_PIX_FMT_YUV420P;
}

// row is kept by reference and must outlive this object. The colour's convention replaces the one
// in options, so that the weave and the scalers agree. An encoder's frame is allocated only for
// rows that convert; forEncoder() relies on the same distinction.
OutputFrames::OutputFrames(const OutputPixelFormat& row, AVPixelFormat encoderFormat,
                           const VideoFormat& format, AVRational sampleAspect, const ColourInfo& colour,
                           const WeaveOptions& options)
    : row_(row), format_(format), convention_(colour.convention), options_(options) {
    options_.convention = colour.convention;
    const AVPixelFormat woven = row.woven == AV_PIX_FMT_NONE ? encoderFormat : row.woven;
    woven_ = allocFrame(woven, format.width, format.height);
    woven_->sample_aspect_ratio = sampleAspect;
    woven_->color_range = colour.range;
    woven_->colorspace = colour.space;
    woven_->color_primaries = colour.primaries;
    woven_->color_trc = colour.transfer;
    woven_->chroma_location = colour.chromaLocation;
    if (row.toEncoder == ToEncoder::ScaleByField)
        encoded_ = allocFrame(encoderFormat, format.width, format.height);
}

// One context serves both fields, set up for the height of a single field: two frames of 1080 rows
// are converted as two passes of 540. At equal size SWS_POINT keeps luma samples from being
// filtered; a change of size needs bicubic.
void OutputFrames::convertByField(const AVFrame* src, AVFrame* dst, ScalerPtr& scaler, bool& ready) {
    const int fields = format_.fieldsPerFrame();
    const int srcH = src->height / fields, dstH = dst->height / fields;
    const int flags = (src->width == dst->width && srcH == dstH) ? SWS_POINT : SWS_BICUBIC;
    SwsContext* before = scaler.get();
    // release() hands the old context over because sws_getCachedContext either returns it or frees
    // it; keeping ownership here would free it twice.
    scaler.reset(sws_getCachedContext(scaler.release(), src->width, srcH, AVPixelFormat(src->format),
                                      dst->width, dstH, AVPixelFormat(dst->format), flags, nullptr, nullptr,
                                      nullptr));
    if (!scaler) throw RunError("cannot convert frames for the encoder");
    if (!ready || scaler.get() != before) {
        useConvention(scaler.get(), convention_);
        ready = true;
    }
    for (int parity = 0; parity < fields; ++parity) {
        uint8_t *s[4], *d[4];
        int sStride[4], dStride[4];
        if (fields == 2) {
            fieldView(src, parity, s, sStride);
            fieldView(dst, parity, d, dStride);
        } else {
            for (int k = 0; k < 4; ++k) {
                s[k] = src->data[k], sStride[k] = src->linesize[k];
                d[k] = dst->data[k], dStride[k] = dst->linesize[k];
            }
        }
        sws_scale(scaler.get(), s, sStride, 0, srcH, d, dStride);
    }
}

// Without a video the frame keeps its earlier samples until weave() writes over them. With one,
// there are three ways in: a plain copy, a conversion at equal size, or a scaled picture on black.
void OutputFrames::startFrame(const AVFrame* video) {
    if (av_frame_make_writable(woven_.get()) < 0) throw RunError("out of memory for a video frame");
    if (!video) return;
    AVFrame* w = woven_.get();
    // A yuvj420p video over a yuv420p frame fails this test and is converted. av_frame_copy moves
    // samples only, so the colour description set by the constructor stays.
    if (video->format == w->format && video->width == w->width && video->height == w->height) {
        if (av_frame_copy(w, video) < 0) throw RunError("cannot copy a video frame");
        return;
    }
    if (video->width == w->width && video->height == w->height) {
        convertByField(video, w, fromVideo_, videoScalerReady_);
        return;
    }
    // A frame of another size (the stream changed its size) is scaled to
    // fit, keeping its shape, centred on black (as the plug-in's fields are,
    // fields.h), on rows in fours for interlaced frames.
    const bool fields = format_.interlaced();
    // In interlaced 4:2:0 a chroma row covers two lines of its own field, four of the frame; a
    // size or offset off that grid would shift chroma or swap the fields.
    const int rowStep = fields ? 4 : 2;
    // The smaller ratio lets both sides fit: 640x480 into 1920x1080 gives 2.25, so 1440x1080 with
    // px = 480 / 4 * 2 = 240 and py = 0.
    const double scale = std::min(double(w->width) / video->width, double(w->height) / video->height);
    // The lower bounds keep an extremely narrow or flat picture from rounding to zero, which no
    // scaler could take.
    const int pw = std::clamp(2 * int(std::lround(video->width * scale / 2)), 2, w->width);
    const int ph =
        std::clamp(rowStep * int(std::lround(video->height * scale / rowStep)), rowStep, w->height);
    // Offsets round down to the grid: 804 rows in 1080 interlaced leave 276, and 276 / 8 * 4 puts
    // the picture at row 136, not 138.
    const int px = (w->width - pw) / 4 * 2, py = (w->height - ph) / (2 * rowStep) * rowStep;
    ptrdiff_t lines[4];
    for (int k = 0; k < 4; ++k) lines[k] = w->linesize[k];
    // Clears the borders, which would otherwise show what the buffer held before.
    av_image_fill_black(w->data, lines, AVPixelFormat(w->format), w->color_range, w->width, w->height);
    const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(AVPixelFormat(w->format));
    // A window into the woven frame: it owns no samples, so freeing it leaves them alone, and it
    // must not outlast this call.
    FramePtr at = newFrame();
    at->format = w->format;
    at->width = pw;
    at->height = ph;
    for (int k = 0; k < 4 && w->data[k]; ++k) {
        const int cw = (k == 1 || k == 2) ? d->log2_chroma_w : 0,
                  ch = (k == 1 || k == 2) ? d->log2_chroma_h : 0;
        // A sample deeper than 8 bits takes two bytes: at 10 bits and 4:2:0, px = 240 moves luma
        // by 480 bytes and chroma by 240. This holds for planar formats, with one component to a
        // plane.
        const int bytes = (d->comp[0].depth + 7) / 8;
        at->data[k] = w->data[k] + ptrdiff_t(py >> ch) * w->linesize[k] + ptrdiff_t(px >> cw) * bytes;
        at->linesize[k] = w->linesize[k];
    }
    convertByField(video, at.get(), fromVideo_, videoScalerReady_);
}

// A row that does not convert hands out the woven frame itself, so the encoder may keep a
// reference to it until startFrame() makes it writable again. Otherwise the properties are copied
// on each call, which carries over the times set on the woven frame just before.
AVFrame* OutputFrames::forEncoder() {
    if (row_.toEncoder == ToEncoder::Same) return woven_.get();
    if (av_frame_make_writable(encoded_.get()) < 0) throw RunError("out of memory for a video frame");
    convertByField(woven_.get(), encoded_.get(), toEncoder_, scalerReady_);
    av_frame_copy_props(encoded_.get(), woven_.get());
    return encoded_.get();
}

// The 4:2:0 frame is allocated on the first call that needs it and reused, so a result lasts until
// the next call, or the next startFrame() when it is the woven frame. A converted one carries
// samples only, without times or colour description.
const AVFrame* OutputFrames::forStills() {
    if (woven_->format == AV_PIX_FMT_YUV420P) return woven_.get();
    if (!stills_) stills_ = allocFrame(AV_PIX_FMT_YUV420P, format_.width, format_.height);
    if (av_frame_make_writable(stills_.get()) < 0) throw RunError("out of memory for a video frame");
    convertByField(woven_.get(), stills_.get(), toStills_, stillsScalerReady_);
    return stills_.get();
}

}  // namespace zh::video
