// farm.h: one render split into pieces and joined again: zelhost plan and
// zelhost join.
//
// A long render runs as pieces, each `zelhost render --frames A:B` of the
// same input, on as many machines as there are (contrib/slurm/ runs them as
// the tasks of one Slurm array job). The pieces join without a seam because
// every render writes them so:
//   - its encoder starts a closed group of pictures at the piece's first
//     frame: a key frame, and nothing in the piece refers to a frame before
//     it. Pieces are whole frames, so an interlaced piece starts on a frame
//     boundary, its field order flagged as the input's;
//   - its frames keep the times they have in the render of the whole clip
//     (a piece's stream starts at the time of its frame A; its audio, if it
//     has any, is timed the same way), so the join copies packets without
//     changing a time stamp;
//   - its container records which frames of which input it holds
//     (video/piecetags.h), which the join checks before it writes anything.
//
// zelhost join copies the pieces' video packets, in the order of their
// frames, into one file and the input's audio into it once, whole, exactly
// as a render of the whole clip copies it (every packet, timed from the
// input's frame 0). It writes through a hidden partial file that gets the
// output's name only once it is complete.
//
// zelhost plan prints the ranges for --frames, one "A:B" a line: N pieces
// of equal length, each cut moved to the nearest key frame of the input
// within a sixteenth of a piece: a piece then decodes no frames only to
// throw them away, and none grows much longer than another (the longest
// piece decides when the whole render ends).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zh {

// ---- Plans -------------------------------------------------------------------------------

struct FrameSpan {
    int64_t first = 0, end = 0;  // frames first to end - 1
    bool operator==(const FrameSpan&) const = default;
};

// pieces (at most frames) spans of about equal length covering frames
// [0, frames) without gap or overlap; a cut lies on a frame of keyFrames
// (frame numbers in rising order) where one is within a sixteenth of a piece
// of the even cut. pieces >= 1, frames >= 1.
std::vector<FrameSpan> planPieces(int64_t frames, int64_t pieces, const std::vector<int64_t>& keyFrames);

// ---- Joins -------------------------------------------------------------------------------

// A piece as a join sees it: its name (for messages) and the frames it
// records.
struct PieceSpan {
    std::string name;
    FrameSpan frames;
};

// Empty when the pieces, sorted by their first frame, cover [0,
// inputFrames) exactly; else one line naming the first gap, overlap or
// piece past the end.
std::string coverageProblem(const std::vector<PieceSpan>& sorted, int64_t inputFrames);

// ---- Commands ------------------------------------------------------------------------------
// Both parse their own command line (argv[1] is the command) and throw
// UsageError, RunError or Interrupted as the other commands do.
int runPlanCommand(int argc, char** argv);
int runJoinCommand(int argc, char** argv);
const char* planHelpText();
const char* joinHelpText();

}  // namespace zh
