// piecetags.h: what every render records in its container about the frames
// it holds, so that renders of pieces of one input can be joined again
// (zelhost join, farm.h): the range of frames, the length of the whole
// input and the input's path. A render of the whole clip records them too,
// and is then a join of one piece.
#pragma once

struct AVFormatContext;

namespace zh {
struct OutputSettings;
}

namespace zh::video {

// Container tags (Matroska tags; in MP4 and MOV as metadata keys).
inline constexpr const char* kTagFrames = "VEXEL3D_FRAMES";             // "A:B", B one past the last
inline constexpr const char* kTagInputFrames = "VEXEL3D_INPUT_FRAMES";  // frames of the whole input
inline constexpr const char* kTagInput = "VEXEL3D_INPUT";               // the input's absolute path

// Tags an output about to get its header with the frames of the run and its
// input (settings.firstFrame, endFrame, inputFrames, inputPath).
void tagPiece(AVFormatContext* mux, const OutputSettings& settings);

}  // namespace zh::video
