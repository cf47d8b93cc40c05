// piecetags.cpp: the container tags of a render's frames (see piecetags.h).
#include "video/piecetags.h"

#include <string>

#include "video/writer.h"

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
#include <libavutil/opt.h>
}

namespace zh::video {

void tagPiece(AVFormatContext* mux, const OutputSettings& s) {
    const std::string frames = std::to_string(s.firstFrame) + ":" + std::to_string(s.endFrame);
    av_dict_set(&mux->metadata, kTagFrames, frames.c_str(), 0);
    av_dict_set(&mux->metadata, kTagInputFrames, std::to_string(s.inputFrames).c_str(), 0);
    if (!s.inputPath.empty()) av_dict_set(&mux->metadata, kTagInput, s.inputPath.c_str(), 0);
    // MP4 and MOV keep tags of their own names only as metadata keys; other
    // containers have no such option.
    if (mux->priv_data && av_opt_find(mux->priv_data, "movflags", nullptr, 0, 0))
        av_opt_set(mux->priv_data, "movflags", "+use_metadata_tags", 0);
}

}  // namespace zh::video
