// stills.h: the PNG outputs of a render: --png DIR (every frame as
// DIR/frame_NNNNNN.png) and --contact-sheet FILE (a few evenly spaced frames,
// scaled down, in a grid). Both read the woven 8-bit 4:2:0 frames and show
// them as players do: decoded with the video's matrix and range
// (zelcolour.h), an interlaced frame field by field. The title alone
// (--alpha) goes to the PNG frames as RGBA with its alpha. They are written as
// partial files first (partialfiles.h) and put in place by finish().
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "common.h"
#include "media.h"
#include "zel/zelcolour.h"

namespace zh::video {

// RGB pictures of woven frames, and PNG files of them (FFmpeg's encoder).
class PngMaker {
  public:
    PngMaker(const VideoFormat& format, ZelColourConvention colour) : format_(format), colour_(colour) {}

    // Converts frame (8-bit 4:2:0) into RGB24 rows of its size; an
    // interlaced frame field by field, so that each keeps its own chroma.
    void toRgb(const AVFrame* frame, uint8_t* rgb, int rgbStride);
    // The frame scaled down into tileW x tileH RGB24 pixels: an interlaced
    // frame by its first field only, which shows no combing when scaled.
    // The picture is scaled as Y'CbCr and then converted.
    void toTile(const AVFrame* frame, uint8_t* rgb, int rgbStride, int tileW, int tileH);
    // The PNG file of an RGB24 or RGBA frame.
    std::vector<uint8_t> encode(const AVFrame* rgb);

  private:
    void convert(uint8_t* const src[4], const int srcStride[4], int w, int h, int chromaShift, uint8_t* rgb,
                 int rgbStride);

    VideoFormat format_;
    ZelColourConvention colour_;
    ScalerPtr scaler_;
    FramePtr tile_;
    std::vector<uint8_t> rgba_;
    CodecPtr png_;
    PacketPtr packet_;
};

// --png DIR: every frame, into a hidden directory inside DIR first; a
// PngFrames destroyed before finish() removes it.
class PngFrames {
  public:
    // Makes DIR (noting the directories made in madeDirs) and the hidden
    // directory. Throws RunError.
    PngFrames(const std::string& dir, const VideoFormat& format,
              std::vector<std::filesystem::path>& madeDirs);
    ~PngFrames();
    PngFrames(const PngFrames&) = delete;
    PngFrames& operator=(const PngFrames&) = delete;

    void add(PngMaker& maker, const AVFrame* frame, int64_t number);
    // A frame already in RGB24 or RGBA (the title alone, with alpha).
    void addPicture(PngMaker& maker, const AVFrame* picture, int64_t number);
    // Moves every frame into DIR. Throws RunError.
    void finish();

  private:
    std::filesystem::path dir_, partial_;
    FramePtr rgb_;
    std::vector<std::string> names_;
};

// --contact-sheet FILE: kTiles frames evenly spaced over [firstFrame,
// endFrame), kColumns to a row, each at most kMaxTileWidth wide at the
// video's display aspect.
class ContactSheet {
  public:
    static constexpr int kTiles = 8, kColumns = 4, kGap = 8, kMaxTileWidth = 320;

    ContactSheet(const std::string& path, const VideoFormat& format, AVRational sampleAspect,
                 int64_t firstFrame, int64_t endFrame, std::vector<std::filesystem::path>& madeDirs);

    // Draws frame into its tile when it is one of the sheet's.
    void add(PngMaker& maker, const AVFrame* frame, int64_t number);
    // Writes the sheet and puts it in place. Throws RunError.
    void finish(PngMaker& maker);

  private:
    std::filesystem::path path_;
    std::vector<int64_t> frames_;
    int tileW_ = 0, tileH_ = 0;
    FramePtr sheet_;
};

}  // namespace zh::video
