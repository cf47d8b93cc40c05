// media.cpp: FFmpeg helpers (see media.h).
#include "media.h"

#include <cstring>

#include "common.h"
#include "interrupt.h"

extern "C" {
#include <libavutil/error.h>
#include <libavutil/pixdesc.h>
}

namespace zh {

// Runs as the deleter of InputPtr. The I/O pointer has to be read before avformat_close_input,
// which frees the context and, with AVFMT_FLAG_CUSTOM_IO set, leaves pb to its owner; without the
// second close the file would stay open. A null context gives a null io, which both calls accept.
void InputCloser::operator()(AVFormatContext* c) const {
    AVIOContext* io = c && (c->flags & AVFMT_FLAG_CUSTOM_IO) ? c->pb : nullptr;
    avformat_close_input(&c);
    avio_closep(&io);
}

InputPtr openInput(const std::string& url, const std::string& name, bool allowPlaylists) {
    const AVIOInterruptCB stop = stopCallback();
    // A read cut short by a signal also comes back as an FFmpeg error, so the stop check runs
    // first and the user sees an interruption instead of a misleading read failure.
    auto fail = [&](const std::string& what, int averror) {
        throwIfStopped();
        return RunError(what + " " + name + ": " + errorText(averror));
    };
    AVDictionary* ioOptions = nullptr;
    av_dict_set(&ioOptions, "protocol_whitelist", "file", 0);
    AVIOContext* io = nullptr;
    int r = avio_open2(&io, url.c_str(), AVIO_FLAG_READ, &stop, &ioOptions);
    av_dict_free(&ioOptions);
    if (r < 0) throw fail("cannot open", r);
    const AVInputFormat* format = nullptr;
    // Probing before avformat_open_input means a refused demuxer never gets to run. The probed
    // bytes are put back into io, so this works for a pipe that cannot seek.
    r = av_probe_input_buffer2(io, &format, url.c_str(), nullptr, 0, 0);
    if (r < 0) {
        avio_closep(&io);
        throw fail("cannot open", r);
    }
    for (const char* following : kFileFollowingDemuxers) {
        if (!allowPlaylists && std::strcmp(format->name, following) == 0) {
            avio_closep(&io);
            throw RunError(name + " is a playlist or a list of files (" + format->name +
                           "), which shows other files; such an input is opened only with --allow-playlists");
        }
    }
    AVFormatContext* raw = avformat_alloc_context();
    if (!raw) {
        avio_closep(&io);
        throw RunError("out of memory");
    }
    raw->pb = io;
    raw->flags |= AVFMT_FLAG_CUSTOM_IO;
    raw->interrupt_callback = stop;
    AVDictionary* options = nullptr;
    // The first dictionary only governed avio_open2; this one reaches the demuxer and the files it
    // opens itself.
    av_dict_set(&options, "protocol_whitelist", "file", 0);
    r = avformat_open_input(&raw, url.c_str(), format, &options);  // frees raw on failure
    av_dict_free(&options);
    if (r < 0) {
        // The failed open freed raw but not the custom I/O context, so io is closed here.
        avio_closep(&io);
        throw fail("cannot open", r);
    }
    // From here on the owner closes both objects, so the throw below needs no cleanup.
    InputPtr in(raw);
    r = avformat_find_stream_info(raw, nullptr);
    if (r < 0) throw fail("cannot read", r);
    return in;
}

std::string errorText(int averror) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {0};
    av_strerror(averror, text, sizeof text);
    return text;
}

FramePtr newFrame() {
    FramePtr f(av_frame_alloc());
    if (!f) throw RunError("out of memory");
    return f;
}

PacketPtr newPacket() {
    PacketPtr p(av_packet_alloc());
    if (!p) throw RunError("out of memory");
    return p;
}

// The view borrows the frame's buffers and must not outlive them. With a line size of 768, parity
// 1 starts 768 bytes in and steps 1536; absent planes stay null.
void fieldView(const AVFrame* frame, int parity, uint8_t* data[4], int linesize[4]) {
    for (int k = 0; k < 4; ++k) {
        data[k] = frame->data[k] ? frame->data[k] + ptrdiff_t(parity) * frame->linesize[k] : nullptr;
        linesize[k] = frame->linesize[k] * 2;
    }
}

ZelColourConvention conventionOf(AVColorSpace space, AVColorRange range, AVPixelFormat format, int width,
                                 int height) {
    // The guess from the size stands wherever the stream's tags do not override it.
    ZelColourConvention c = zelColourForFrameSize(width, height);
    const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(format);
    if (d && (d->flags & AV_PIX_FMT_FLAG_RGB)) return c;
    switch (space) {
        case AVCOL_SPC_BT470BG:
        case AVCOL_SPC_SMPTE170M:
        case AVCOL_SPC_FCC:
            c.matrix = ZEL_MATRIX_BT601;
            break;
        case AVCOL_SPC_BT709:
        case AVCOL_SPC_SMPTE240M:
        case AVCOL_SPC_BT2020_NCL:
        case AVCOL_SPC_BT2020_CL:
            c.matrix = ZEL_MATRIX_BT709;
            break;
        default:  // unspecified, RGB, reserved, or a matrix the host has not
            break;
    }
    // These formats imply full range by themselves, but count only when the range is unspecified:
    // YUVJ420P tagged AVCOL_RANGE_MPEG keeps the range of the guess.
    const bool jpegFormat = format == AV_PIX_FMT_YUVJ420P || format == AV_PIX_FMT_YUVJ422P ||
                            format == AV_PIX_FMT_YUVJ444P || format == AV_PIX_FMT_YUVJ440P ||
                            format == AV_PIX_FMT_YUVJ411P;
    if (range == AVCOL_RANGE_JPEG || (range == AVCOL_RANGE_UNSPECIFIED && jpegFormat))
        c.range = ZEL_RANGE_FULL;
    return c;
}

// Not an exact inverse of conventionOf: a stream tagged SMPTE 170M comes back as BT.470 BG.
AVColorSpace colourSpaceOf(ZelColourConvention convention) {
    return convention.matrix == ZEL_MATRIX_BT709 ? AVCOL_SPC_BT709 : AVCOL_SPC_BT470BG;
}

void useConvention(SwsContext* scaler, ZelColourConvention convention) {
    const int* table =
        sws_getCoefficients(convention.matrix == ZEL_MATRIX_BT709 ? SWS_CS_ITU709 : SWS_CS_ITU601);
    const int full = convention.range == ZEL_RANGE_FULL ? 1 : 0;
    // Brightness 0 with contrast and saturation at 1 << 16, which is 1.0 in 16.16 fixed point,
    // leaves the picture unadjusted.
    sws_setColorspaceDetails(scaler, table, full, table, full, 0, 1 << 16, 1 << 16);
}

// An exact encoder name wins; only then is the name tried as a codec, which gives FFmpeg's default
// encoder for it. Null means that neither lookup found an encoder.
const AVCodec* findEncoder(const std::string& name) {
    if (const AVCodec* c = avcodec_find_encoder_by_name(name.c_str())) return c;
    if (const AVCodecDescriptor* d = avcodec_descriptor_get_by_name(name.c_str())) {
        return avcodec_find_encoder(d->id);
    }
    return nullptr;
}

}  // namespace zh
