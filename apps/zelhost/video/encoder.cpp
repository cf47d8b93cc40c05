// encoder.cpp: choosing and opening the video encoder (see encoder.h).
#include "video/encoder.h"

#include <cstring>
#include <string>

#include "common.h"
#include "video/outputformat.h"
#include "video/writer.h"

extern "C" {
#include <libavutil/opt.h>
}

namespace zh::video {

namespace {

// avformat_query_codec answers 1 for yes, 0 for no and a negative error when the container cannot
// tell. Only a plain yes counts here, so a default is never picked on an unclear answer.
bool containerTakes(const AVOutputFormat* container, AVCodecID id) {
    return avformat_query_codec(container, id, FF_COMPLIANCE_NORMAL) == 1;
}

}  // namespace

// Tries three sources in turn: the container's alpha encoder for a title alone, the encoder named
// by --codec, then the general defaults. A named codec skips the first even when titleAlone is
// set. Each path returns an encoder or throws, so callers never get null.
const AVCodec* chooseEncoder(const OutputSettings& s, const AVOutputFormat* container, bool titleAlone,
                             bool alpha) {
    const std::string containerName = container->name;
    const bool matroska = containerName == "matroska" || containerName == "webm";
    if (titleAlone && !s.codec) {
        // Any other container, such as mp4, leaves name null and so has no alpha encoder of its
        // own.
        const char* name = containerName == "mov"        ? "prores_ks"
                           : containerName == "webm"     ? "libvpx-vp9"
                           : containerName == "matroska" ? "ffv1"
                                                         : nullptr;
        const AVCodec* codec = name ? avcodec_find_encoder_by_name(name) : nullptr;
        // The flags default to false in this second call, so it goes straight to the general
        // defaults and cannot recurse again.
        if (!codec && !alpha) return chooseEncoder(s, container);
        if (!codec) {
            throw UsageError("--alpha: the " + containerName + " container of " + s.path +
                             " holds no video with alpha here; these can: " + alphaEncodersText());
        }
        return codec;
    }
    if (s.codec) {
        const AVCodec* codec = findEncoder(*s.codec);
        if (!codec || codec->type != AVMEDIA_TYPE_VIDEO) {
            throw UsageError("bad value '" + *s.codec +
                             "' for --codec: this FFmpeg has no video encoder of that name");
        }
        // Only a definite no refuses a named codec. An unclear (negative) answer passes, unlike in
        // containerTakes, because the user asked for this encoder.
        if (avformat_query_codec(container, codec->id, FF_COMPLIANCE_NORMAL) == 0) {
            throw UsageError("the " + std::string(container->name) + " container of " + s.path +
                             " cannot hold " + codec->name +
                             " video; choose another --codec or output name (.mkv takes most)");
        }
        // VP9's alpha travels beside its pictures, as Matroska alone keeps it.
        if (alpha && codec->id == AV_CODEC_ID_VP9 && !matroska) {
            throw UsageError("--alpha: the " + containerName + " container of " + s.path +
                             " cannot hold VP9's alpha; these can: " + alphaEncodersText());
        }
        return codec;
    }
    // Order is preference: ffv1 is reached only when this FFmpeg lacks libx264 or the container
    // does not take H.264.
    for (const char* name : {"libx264", "ffv1"}) {
        const AVCodec* codec = avcodec_find_encoder_by_name(name);
        if (codec && containerTakes(container, codec->id)) return codec;
    }
    if (const AVCodec* codec = avcodec_find_encoder(container->video_codec)) return codec;
    throw UsageError("no video encoder fits the container of " + s.path + "; name one with --codec");
}

// Everything set on the context and in the options has to be in place before avcodec_open2, which
// reads them once to configure the encoder.
CodecPtr openEncoder(const AVCodec* codec, const OutputSettings& settings, const AVOutputFormat* container,
                     AVPixelFormat pixelFormat) {
    const VideoFormat& f = settings.format;
    CodecPtr encoder(avcodec_alloc_context3(codec));
    if (!encoder) throw RunError("out of memory");
    AVCodecContext* e = encoder.get();
    e->width = f.width;
    e->height = f.height;
    const bool ownTimes = settings.timing.ownTimes;
    // On a constant rate one tick is one frame: 30000/1001 frames a second gives a time base of
    // 1001/30000. Frames with times of their own keep the given time base, so uneven durations can
    // be stated.
    e->time_base = ownTimes ? settings.timing.timeBase : av_inv_q(f.rate);
    e->framerate = f.rate;
    e->sample_aspect_ratio = settings.sampleAspect;
    e->pix_fmt = pixelFormat;
    // These fields describe the pictures to a player; setting them converts no pixels.
    e->color_range = settings.colour.range;
    e->colorspace = settings.colour.space;
    e->color_primaries = settings.colour.primaries;
    e->color_trc = settings.colour.transfer;
    e->chroma_sample_location = settings.colour.chromaLocation;
    // 0 lets FFmpeg pick the number of threads.
    e->thread_count = 0;
    if (f.interlaced()) {
        e->flags |= AV_CODEC_FLAG_INTERLACED_DCT | AV_CODEC_FLAG_INTERLACED_ME;
        e->field_order = f.scan == Scan::TopFieldFirst ? AV_FIELD_TT : AV_FIELD_BB;
    } else {
        e->field_order = AV_FIELD_PROGRESSIVE;
    }
    // Such containers keep the codec's headers once in the file header rather than in the stream.
    if (container->flags & AVFMT_GLOBALHEADER) e->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    e->flags |= AV_CODEC_FLAG_CLOSED_GOP;  // farm pieces: nothing refers to frames before the first

    AVDictionary* options = nullptr;
    // Looks among the encoder's private options, which avcodec_alloc_context3 set up for this
    // codec.
    const bool hasCrf = av_opt_find(e->priv_data, "crf", nullptr, 0, 0) != nullptr;
    const bool hasPreset = av_opt_find(e->priv_data, "preset", nullptr, 0, 0) != nullptr;
    // Both refusals come before the first av_dict_set, so a throw leaves no dictionary to free.
    if (settings.crf && !hasCrf)
        throw UsageError(std::string("--crf does not apply to the ") + codec->name + " encoder");
    if (settings.preset && !hasPreset) {
        throw UsageError(std::string("--preset does not apply to the ") + codec->name + " encoder");
    }
    const bool x264 = std::strcmp(codec->name, "libx264") == 0;
    // Without --crf, libx264 gets 18 and other encoders get no crf at this point; --crf 23 passes
    // 23 to any encoder that has the option.
    if (settings.crf || (x264 && hasCrf)) av_dict_set_int(&options, "crf", settings.crf.value_or(18), 0);
    if (settings.preset || x264) av_dict_set(&options, "preset", settings.preset.value_or("fast").c_str(), 0);
    // The MPEG family has no crf; its constant quantiser is the like of
    // one (without it the encoder aims at 200 kb/s).
    if (!settings.crf && (codec->id == AV_CODEC_ID_MPEG1VIDEO || codec->id == AV_CODEC_ID_MPEG2VIDEO ||
                          codec->id == AV_CODEC_ID_MPEG4 || codec->id == AV_CODEC_ID_MJPEG ||
                          codec->id == AV_CODEC_ID_H263P)) {
        e->flags |= AV_CODEC_FLAG_QSCALE;
        // global_quality counts in lambda units, 118 to a quantiser step, so this is 354 for a
        // quantiser of 3.
        e->global_quality = FF_QP2LAMBDA * 3;
    }
    // libvpx-vp9: constant quality (crf 30 unless given; a bit rate of 0
    // leaves it unconstrained), rows on several threads, a moderate speed;
    // --crf 0 is its lossless mode, which crf alone does not reach.
    if (std::strcmp(codec->name, "libvpx-vp9") == 0) {
        e->bit_rate = 0;
        if (!settings.crf) av_dict_set_int(&options, "crf", 30, 0);
        if (settings.crf && *settings.crf == 0) av_dict_set(&options, "lossless", "1", 0);
        av_dict_set(&options, "row-mt", "1", 0);
        if (!settings.preset) av_dict_set(&options, "cpu-used", "4", 0);
    }
    if (codec->id == AV_CODEC_ID_FFV1) {
        av_dict_set(&options, "level", "3", 0);  // slices, so it can use several threads
        // A checksum for each slice lets a decoder notice damage.
        av_dict_set(&options, "slicecrc", "1", 0);
    }
    const int r = avcodec_open2(e, codec, &options);
    // avcodec_open2 leaves the entries it did not use in the dictionary, so it is freed before the
    // result is checked, on success and failure alike.
    av_dict_free(&options);
    if (r < 0) {
        throw UsageError(std::string("cannot start the ") + codec->name + " encoder for " + describe(f) +
                         (settings.preset ? " with preset " + *settings.preset : std::string()) + ": " +
                         errorText(r) +
                         (ownTimes ? " (the input's frames keep times of their own; --frame-rate puts "
                                     "them on a constant rate)"
                                   : ""));
    }
    return encoder;
}

}  // namespace zh::video
