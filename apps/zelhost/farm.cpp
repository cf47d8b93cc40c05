// farm.cpp: zelhost plan and zelhost join (documented in farm.h).
//
// [SECTION] Plans
// [SECTION] Coverage
// [SECTION] zelhost plan
// [SECTION] zelhost join: pieces and audio
// [SECTION] zelhost join: the output
#include "farm.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>

#include "ffmpeglog.h"
#include "interrupt.h"
#include "media.h"
#include "options.h"
#include "session.h"
#include "video/partialfiles.h"
#include "video/piecetags.h"
#include "video/writer.h"

namespace zh {

namespace fs = std::filesystem;
using video::kTagFrames;
using video::kTagInput;
using video::kTagInputFrames;

// ---- [SECTION] Plans ------------------------------------------------------------------

std::vector<FrameSpan> planPieces(int64_t frames, int64_t pieces, const std::vector<int64_t>& keyFrames) {
    // A piece needs at least one frame, so 5 frames asked for in 8 pieces give 5. std::clamp needs
    // its bounds in order, so frames must be at least 1.
    pieces = std::clamp<int64_t>(pieces, 1, frames);
    // Integer division: 1000 frames in 4 pieces give a reach of 250 / 16 = 15 frames. Pieces
    // shorter than 16 frames give 0, and the cuts then stay at their even places.
    const int64_t reach = frames / pieces / 16;  // how far a cut may move to a key frame
    std::vector<int64_t> cuts{0};
    for (int64_t i = 1; i < pieces; ++i) {
        // Adding pieces / 2 rounds to the nearest frame instead of down: 10 frames in 3 pieces cut
        // at (10 + 1) / 3 = 3 and (20 + 1) / 3 = 7, so the ranges are 0:3, 3:7 and 7:10.
        const int64_t even = (i * frames + pieces / 2) / pieces;
        int64_t cut = even;
        // The nearest key frame within reach (the earlier one on a tie).
        const auto after = std::lower_bound(keyFrames.begin(), keyFrames.end(), even);
        std::optional<int64_t> best;
        // lower_bound gives the first key frame at or after the even cut, so only this one and the
        // one before it can be nearest. It needs keyFrames in rising order.
        if (after != keyFrames.end() && *after - even <= reach) best = *after;
        // With a reach of 15, an even cut at 250 and key frames at 240 and 260, both are 10 away
        // and the <= picks 240.
        if (after != keyFrames.begin() && even - *(after - 1) <= reach &&
            (!best || even - *(after - 1) <= *best - even))
            best = *(after - 1);
        // A key frame is taken only strictly between the last cut and the end; otherwise a range
        // would come out empty, and the even cut stands instead.
        if (best && *best > cuts.back() && *best < frames) cut = *best;
        // Keeps the cuts strictly rising, so that no range is empty.
        cuts.push_back(std::max(cut, cuts.back() + 1));
    }
    std::vector<FrameSpan> spans;
    // Ranges are half-open: each ends at the frame where the next starts, and the last ends at
    // frames. That way no frame is lost or rendered twice.
    for (size_t k = 0; k < cuts.size(); ++k)
        spans.push_back({cuts[k], k + 1 < cuts.size() ? cuts[k + 1] : frames});
    return spans;
}

// ---- [SECTION] Coverage ----------------------------------------------------------------

std::string coverageProblem(const std::vector<PieceSpan>& sorted, int64_t inputFrames) {
    auto span = [](int64_t a, int64_t b) { return std::to_string(a) + ":" + std::to_string(b); };
    if (sorted.empty()) return "no pieces to join";
    int64_t covered = 0;  // frames [0, covered) are in a piece
    const PieceSpan* previous = nullptr;
    // Walks the pieces in order of their first frame, which the caller must have sorted. Each
    // piece has to start exactly at covered: a later start is a gap, an earlier one an overlap.
    // The first problem met is the one reported.
    for (const PieceSpan& p : sorted) {
        // Names only the part beyond the input: a piece 90:120 of a 100-frame input is reported as
        // 100:120, and one that lies wholly past the end with its full range.
        if (p.frames.end > inputFrames) {
            return "frames " + span(std::max(p.frames.first, inputFrames), p.frames.end) + " of " + p.name +
                   " are past the end of the input (" + std::to_string(inputFrames) + " frames)";
        }
        // previous is still null when the very first piece starts after frame 0, hence the shorter
        // wording for that case.
        if (p.frames.first > covered) {
            return "frames " + span(covered, p.frames.first) + " are in no piece (a gap " +
                   (previous ? "between " + previous->name + ", which ends at " + std::to_string(covered) +
                                   ", and "
                             : std::string("before ")) +
                   p.name + ", which starts at " + std::to_string(p.frames.first) + ")";
        }
        // covered starts at 0 and parsed ranges are not negative, so this can only be true after a
        // first piece has set previous. The smaller end is taken because a piece may lie inside
        // the one before: 0:50 and 40:45 share 40:45.
        if (p.frames.first < covered) {
            return "frames " + span(p.frames.first, std::min(covered, p.frames.end)) +
                   " are in two pieces (" + previous->name + " holds " +
                   span(previous->frames.first, previous->frames.end) + ", " + p.name + " " +
                   span(p.frames.first, p.frames.end) + ")";
        }
        // Both mismatches have returned by now, so the piece starts exactly at covered and its end
        // becomes the new limit.
        covered = p.frames.end;
        previous = &p;
    }
    // The list is not empty here, so previous points at the last piece.
    if (covered < inputFrames) {
        return "frames " + span(covered, inputFrames) + " are in no piece (the last, " + previous->name +
               ", ends at " + std::to_string(covered) + " of the input's " + std::to_string(inputFrames) +
               ")";
    }
    return {};
}

namespace {

// ---- [SECTION] zelhost plan --------------------------------------------------------------

// The frame numbers of the key frames of a file's video, numbered as a
// render numbers frames (in time order); empty when its packets do not all
// carry times, or when their count differs from frames (a render then
// numbers frames otherwise).
std::vector<int64_t> keyFramesOf(const std::string& path, bool allowPlaylists, int64_t frames) {
    InputPtr in = openInput(path, path, allowPlaylists);
    const int video = av_find_best_stream(in.get(), AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (video < 0) return {};
    // Lets the demuxer skip the other streams' packets. The loop still checks the stream index, so
    // nothing depends on every demuxer honouring this.
    for (unsigned i = 0; i < in->nb_streams; ++i) {
        if (int(i) != video) in->streams[i]->discard = AVDISCARD_ALL;
    }
    std::vector<std::pair<int64_t, bool>> times;  // pts, key frame
    PacketPtr packet = newPacket();
    // A read error ends this loop just as the end of the file does. The list is then short, and
    // the count check below turns it into no key frames, which only means even cuts.
    while (av_read_frame(in.get(), packet.get()) >= 0) {
        throwIfStopped();
        // Packets flagged for discard are decoded but not shown, so counting them would shift the
        // number of every frame after them.
        if (packet->stream_index == video && !(packet->flags & AV_PKT_FLAG_DISCARD)) {
            if (packet->pts == AV_NOPTS_VALUE) return {};
            times.emplace_back(packet->pts, (packet->flags & AV_PKT_FLAG_KEY) != 0);
        }
        av_packet_unref(packet.get());
    }
    // An index into times is a frame number only if there is one packet for each frame the source
    // counted.
    if (int64_t(times.size()) != frames) return {};
    // Packets arrive in decoding order, which differs from time order when frames are reordered.
    // Packets timed 0 (key), 2, 1, 3 (key) sort to 0, 1, 2, 3, and the key frames are numbers 0
    // and 3.
    std::sort(times.begin(), times.end());
    std::vector<int64_t> keys;
    for (size_t k = 0; k < times.size(); ++k) {
        if (times[k].second) keys.push_back(int64_t(k));
    }
    return keys;
}

// Takes "--name VALUE" or "--name=VALUE" out of args; nullopt when absent.
std::optional<std::string> takeOption(std::vector<std::string>& args, const std::string& name) {
    // The search goes on after a match, so an option given several times is removed each time and
    // its last value counts.
    std::optional<std::string> value;
    for (size_t i = 0; i < args.size();) {
        if (args[i] == "--" + name) {
            if (i + 1 >= args.size()) throw UsageError("--" + name + " needs a value");
            value = args[i + 1];
            // The index stays put after an erase, because the next argument has moved into this
            // place.
            args.erase(args.begin() + ptrdiff_t(i), args.begin() + ptrdiff_t(i + 2));
        } else if (args[i].rfind("--" + name + "=", 0) == 0) {
            // Skips the two dashes, the name and the equals sign: for "--out=a.mp4" that is 3 + 3
            // = 6 characters. "--out=" yields an empty value, which is not the same as nullopt.
            value = args[i].substr(name.size() + 3);
            args.erase(args.begin() + ptrdiff_t(i));
        } else {
            ++i;
        }
    }
    return value;
}

// Removes every exact "--name" from args and tells whether there was one. Like takeOption it
// shortens the list, so that what remains after all known options are pieces, or options to
// refuse.
bool takeFlag(std::vector<std::string>& args, const std::string& name) {
    const auto it = std::remove(args.begin(), args.end(), "--" + name);
    const bool found = it != args.end();
    args.erase(it, args.end());
    return found;
}

// Looks from argv[2] on, past the program and the command name. The commands call it before they
// parse anything, so a request for help works even beside missing or wrong options.
bool wantsHelp(int argc, char** argv) {
    for (int i = 2; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) return true;
    }
    return false;
}

// ---- [SECTION] zelhost join: pieces and audio --------------------------------------------

int64_t parseTagNumber(const std::string& name, const char* tag, const std::string& text) {
    long long v = 0;
    // Tags come from a file and not from the command line, hence RunError. Refusing negative
    // numbers here is what lets coverageProblem start its count at 0.
    if (!parseInteger(text, v) || v < 0) throw RunError(name + " has a bad " + tag + " tag '" + text + "'");
    return v;
}

// One file to join. openPiece fills it from the container's tags, scanPiece adds the times once
// the ranges are known to fit, and the copy loop releases its input as soon as its packets are
// written.
struct Piece {
    std::string name;
    InputPtr in;
    int video = -1;
    // In the input's frame numbers, with the end not included.
    FrameSpan frames;
    int64_t inputFrames = 0;
    // The input path the piece recorded; empty when the tag is absent.
    std::string input;
    // From the scan: the times of its frames in rising order, and whether
    // every packet states its decoding time (Matroska stores none).
    std::vector<int64_t> times;
    bool decodingTimes = true;
    int64_t reorder = 0;  // how much earlier than the k-th time the k-th packet's frame may be shown
};

// Opens a piece's file for its video alone (a piece's own audio, if it has
// any, is not used).
void openVideo(Piece& p) {
    // Replaces whatever input the piece held, which is how scanPiece gets back to the first
    // packet.
    p.in = openInput(p.name, p.name, false);
    p.video = av_find_best_stream(p.in.get(), AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (p.video < 0) throw RunError("no video stream in " + p.name);
    for (unsigned i = 0; i < p.in->nb_streams; ++i) {
        if (int(i) != p.video) p.in->streams[i]->discard = AVDISCARD_ALL;
    }
}

// Reads the next video packet of a piece; false at its end.
bool readVideo(Piece& p, AVPacket* packet) {
    for (;;) {
        throwIfStopped();
        const int r = av_read_frame(p.in.get(), packet);
        // Only a real end of file counts as the end. Another error must throw, or a piece that
        // breaks off would pass for one that is merely short.
        if (r == AVERROR_EOF) return false;
        if (r < 0) throw RunError("cannot read " + p.name + ": " + errorText(r));
        // The packet is handed over with its data still referenced: the caller has to unref it, or
        // pass it to the muxer, before the next read.
        if (packet->stream_index == p.video && !(packet->flags & AV_PKT_FLAG_DISCARD)) return true;
        av_packet_unref(packet);
    }
}

// Reads a piece through before anything is written: it must start with a
// key frame and hold exactly the frames of its range, each with a time.
// Opens it again for the copy.
void scanPiece(Piece& p) {
    // Needs the input as openVideo left it, at its first packet.
    PacketPtr packet = newPacket();
    while (readVideo(p, packet.get())) {
        // times is empty only for the first packet. If that were no key frame, its picture would
        // depend on frames that the joined stream has replaced with those of the previous piece.
        if (p.times.empty() && !(packet->flags & AV_PKT_FLAG_KEY))
            throw RunError(p.name + " does not start with a key frame, so it cannot be joined by copy");
        if (packet->pts == AV_NOPTS_VALUE) throw RunError(p.name + " has a frame without a time");
        p.times.push_back(packet->pts);
        // One packet without a decoding time is enough for the whole piece to get computed ones,
        // so that stated and computed times are not mixed within it.
        if (packet->dts == AV_NOPTS_VALUE) p.decodingTimes = false;
        av_packet_unref(packet.get());
    }
    const int64_t expected = p.frames.end - p.frames.first;
    if (int64_t(p.times.size()) != expected) {
        throw RunError(p.name + " holds " + std::to_string(p.times.size()) + " frames where its range " +
                       std::to_string(p.frames.first) + ":" + std::to_string(p.frames.end) + " needs " +
                       std::to_string(expected));
    }
    // Keeps the times in file order, which is decoding order, before p.times is sorted for the
    // copy loop.
    const std::vector<int64_t> decodeOrder = p.times;
    std::sort(p.times.begin(), p.times.end());
    // Finds the delay that keeps every frame from being shown before it is decoded. Times 0, 3, 1,
    // 2 in file order sort to 0, 1, 2, 3; the differences are 0, -2, 1 and 1, so reorder is 1 and
    // decoding at -1, 0, 1, 2 is early enough for all four.
    for (size_t k = 0; k < decodeOrder.size(); ++k)
        p.reorder = std::max(p.reorder, p.times[k] - decodeOrder[k]);
    openVideo(p);
}

// Opens a file and takes its range, the input's length and the input's path from the container's
// metadata. It reads no packets itself, so that wrong sets of pieces are refused before the long
// scan.
Piece openPiece(const std::string& path) {
    Piece p;
    p.name = path;
    openVideo(p);
    const AVDictionaryEntry* frames = av_dict_get(p.in->metadata, kTagFrames, nullptr, 0);
    const AVDictionaryEntry* total = av_dict_get(p.in->metadata, kTagInputFrames, nullptr, 0);
    if (!frames || !total) {
        throw RunError(path + " records no frame range: not a piece written by zelhost render --frames");
    }
    const std::string range = frames->value;
    const size_t colon = range.find(':');
    if (colon == std::string::npos)
        throw RunError(path + " has a bad " + kTagFrames + " tag '" + range + "'");
    // "100:200" becomes first = 100 and end = 200.
    p.frames = {parseTagNumber(path, kTagFrames, range.substr(0, colon)),
                parseTagNumber(path, kTagFrames, range.substr(colon + 1))};
    // An empty or reversed range is refused, so later code can count on at least one frame in a
    // piece.
    if (p.frames.end <= p.frames.first)
        throw RunError(path + " has a bad " + kTagFrames + " tag '" + range + "'");
    p.inputFrames = parseTagNumber(path, kTagInputFrames, total->value);
    // This tag is optional. Without it the join has no path to fetch audio from and copies none
    // unless --audio-from is given.
    if (const AVDictionaryEntry* input = av_dict_get(p.in->metadata, kTagInput, nullptr, 0))
        p.input = input->value;
    return p;
}

// Why b's video cannot follow a's by copy; empty when it can.
std::string encodingDifference(const Piece& a, const Piece& b) {
    const AVCodecParameters* x = a.in->streams[a.video]->codecpar;
    const AVCodecParameters* y = b.in->streams[b.video]->codecpar;
    const std::string both = a.name + " and " + b.name;
    if (x->codec_id != y->codec_id) return both + " are encoded with different codecs";
    if (x->width != y->width || x->height != y->height) return both + " differ in frame size";
    if (x->format != y->format) return both + " differ in pixel format";
    if (x->field_order != y->field_order) return both + " differ in field order";
    // The joined file carries one codec header, that of the first piece. Packets made with another
    // header could not be decoded with it, so the bytes must match exactly.
    if (x->extradata_size != y->extradata_size ||
        (x->extradata_size > 0 && std::memcmp(x->extradata, y->extradata, size_t(x->extradata_size)) != 0)) {
        return both + " are encoded with different settings (their codec headers differ)";
    }
    // The join compares the reorder of all pieces in plain ticks, which makes sense only if a tick
    // lasts equally long in each. av_cmp_q compares values, so 1/50 and 2/100 are equal.
    if (av_cmp_q(a.in->streams[a.video]->time_base, b.in->streams[b.video]->time_base) != 0)
        return both + " differ in time base";
    return {};
}

// The audio of the input, read as a render of the whole clip reads it: the
// stream FFmpeg finds best for the video, every packet, timed from the
// input's frame 0 (the earliest video time).
struct AudioInput {
    std::string name;
    InputPtr in;
    int audio = -1;
    int64_t shift = 0;  // subtracted from every time, in the audio's time base
    int64_t videoFrames = 0;
};

AudioInput openAudio(const std::string& path) {
    AudioInput a;
    a.name = path;
    // The file is opened twice: this pass reads all video packets for the count and the first
    // time, and a second input then delivers the audio from its start.
    InputPtr scan = openInput(path, path, false);
    const int video = av_find_best_stream(scan.get(), AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (video < 0) throw RunError("no video stream in " + path);
    // Passing the video stream makes FFmpeg prefer audio that belongs with it. The index is used
    // again on the second opening of the same path.
    const int audio = av_find_best_stream(scan.get(), AVMEDIA_TYPE_AUDIO, -1, video, nullptr, 0);
    // Frame 0's time, and the frame count the pieces are checked against.
    for (unsigned i = 0; i < scan->nb_streams; ++i) {
        if (int(i) != video) scan->streams[i]->discard = AVDISCARD_ALL;
    }
    PacketPtr packet = newPacket();
    int64_t first = INT64_MAX;
    // A single video packet without a time leaves the earliest time in doubt; the audio then keeps
    // its own times, with a shift of 0.
    bool allTimed = true;
    for (;;) {
        throwIfStopped();
        const int r = av_read_frame(scan.get(), packet.get());
        if (r == AVERROR_EOF) break;
        // An error must not end the count quietly, because the caller compares it with the length
        // the pieces record.
        if (r < 0) throw RunError("cannot read " + path + ": " + errorText(r));
        if (packet->stream_index == video && !(packet->flags & AV_PKT_FLAG_DISCARD)) {
            ++a.videoFrames;
            if (packet->pts == AV_NOPTS_VALUE)
                allTimed = false;
            else
                first = std::min(first, packet->pts);
        }
        av_packet_unref(packet.get());
    }
    if (audio < 0) return a;  // no audio to copy; the frame count still checks the pieces
    a.in = openInput(path, path, false);
    a.audio = audio;
    for (unsigned i = 0; i < a.in->nb_streams; ++i) {
        if (int(i) != audio) a.in->streams[i]->discard = AVDISCARD_ALL;
    }
    // Converts between clocks: a first frame at 9000 in 1/90000 s is 0.1 s, which gives a shift of
    // 4800 in an audio time base of 1/48000 s.
    if (allTimed && first != INT64_MAX)
        a.shift = av_rescale_q(first, scan->streams[video]->time_base, a.in->streams[audio]->time_base);
    return a;
}

// ---- [SECTION] zelhost join: the output ------------------------------------------------------

// The output being written; removed unless published.
class PartialOutput {
  public:
    explicit PartialOutput(std::string path) : path_(std::move(path)) {}
    ~PartialOutput() {
        // avformat_free_context does not close the file, so pb is closed first. Both come before
        // the removal below, so the file is no longer open when it is deleted.
        if (mux_) {
            if (mux_->pb) avio_closep(&mux_->pb);
            avformat_free_context(mux_);
        }
        // made_ is set only after a successful open, so a failed one does not delete a file that
        // this object did not create.
        if (!published_ && made_) {
            std::remove(path_.c_str());
            dropLeftover(path_);
        }
    }
    // The object owns the context and the file on disk; a copy would free and remove them a second
    // time.
    PartialOutput(const PartialOutput&) = delete;
    PartialOutput& operator=(const PartialOutput&) = delete;

    // Returns a reference because avformat_alloc_output_context2 stores the new context through
    // it; from then on the destructor frees it.
    AVFormatContext*& mux() { return mux_; }
    const std::string& path() const { return path_; }
    void open() {
        int r = 0;
        makeLeftover(path_, Leftover::File, [&] {
            // The result is kept in r outside the callback, so that the error text can be reported
            // after makeLeftover returns.
            r = avio_open(&mux_->pb, path_.c_str(), AVIO_FLAG_WRITE);
            return r >= 0;
        });
        if (r < 0) throw RunError("cannot write " + path_ + ": " + errorText(r));
        made_ = true;
    }
    // The order matters: close first, so that buffered bytes go out and a failed write shows, then
    // sync, then publish. published_ is set last, so a throw at any step leaves the destructor to
    // remove the partial file.
    void publish(const std::string& target) {
        if (mux_->pb && avio_closep(&mux_->pb) < 0) throw RunError("cannot write " + target);
        video::syncClosedFile(path_);
        video::publish(path_, target);
        published_ = true;
    }

  private:
    std::string path_;
    AVFormatContext* mux_ = nullptr;
    bool made_ = false, published_ = false;
};

struct JoinOptions {
    std::vector<std::string> pieces;
    std::string out;
    std::optional<std::string> audioFrom;
    bool noAudio = false, quiet = false, verbose = false;
};

JoinOptions parseJoin(int argc, char** argv) {
    std::vector<std::string> args(argv + 2, argv + argc);
    JoinOptions o;
    // Known options are taken out first, together with their values, so that a value such as the
    // --out path is not mistaken for a piece.
    const std::optional<std::string> out = takeOption(args, "out");
    o.audioFrom = takeOption(args, "audio-from");
    o.noAudio = takeFlag(args, "no-audio");
    o.quiet = takeFlag(args, "quiet");
    o.verbose = takeFlag(args, "verbose");
    for (const std::string& a : args) {
        // Only two leading dashes mark an option; an argument with a single dash is treated as a
        // piece's path.
        if (a.rfind("--", 0) == 0) throw UsageError("unknown option " + a + " (see zelhost help join)");
        o.pieces.push_back(a);
    }
    if (!out) throw UsageError("zelhost join needs --out FILE");
    o.out = *out;
    if (o.pieces.empty()) throw UsageError("zelhost join needs the pieces to join");
    if (o.noAudio && o.audioFrom) throw UsageError("--no-audio and --audio-from exclude each other");
    for (const std::string& p : o.pieces) {
        std::error_code ec;
        // Compares the files themselves, so another spelling or a link is caught too. An output
        // that does not exist yet gives false with an error in ec, which is the normal case and is
        // ignored.
        if (fs::equivalent(p, o.out, ec)) throw UsageError("the output " + o.out + " is one of the pieces");
    }
    return o;
}

int64_t packetTime(const AVPacket* p) {
    // Muxers order packets by decoding time; the display time stands in where there is none.
    return p->dts != AV_NOPTS_VALUE ? p->dts : p->pts;
}

}  // namespace

int runPlanCommand(int argc, char** argv) {
    if (wantsHelp(argc, argv)) {
        std::fputs(planHelpText(), stdout);
        return 0;
    }
    std::vector<std::string> args(argv + 2, argv + argc);
    const std::optional<std::string> pieces = takeOption(args, "pieces");
    const std::optional<std::string> length = takeOption(args, "piece-length");
    // True both when neither option is given and when both are.
    if (pieces.has_value() == length.has_value())
        throw UsageError("zelhost plan needs --pieces N or --piece-length TIME");
    // What is left is a probe's command line: the input and how it is read.
    std::vector<std::string> probe{argv[0], "probe"};
    probe.insert(probe.end(), args.begin(), args.end());
    std::vector<char*> probeArgv;
    // These pointers lead into the strings of probe, so probe must not change or go away while
    // they are in use.
    for (std::string& a : probe) probeArgv.push_back(a.data());
    const Options o = parseCommandLine(int(probeArgv.size()), probeArgv.data());
    if (o.command == Command::Help) {
        std::fputs(planHelpText(), stdout);
        return 0;
    }

    StopWatch signals;
    FfmpegLogRoute ffmpegLog(o.verbose);
    std::unique_ptr<VideoSource> source = openSource(o);
    const int64_t frames = source->frameCount();
    int64_t count = 0;
    if (pieces) {
        // The count may still exceed the number of frames; planPieces lowers it.
        count = parseIntIn("--pieces", *pieces, 1, 100000);
    } else {
        const Duration d = parseDuration("--piece-length", *length);
        // The division drops a part frame, so the length is rounded down to whole frames.
        const int64_t per = durationFields(d, source->format()) / source->format().fieldsPerFrame();
        // Also keeps the next line from dividing by zero.
        if (per < 1) badValue("--piece-length", *length, "shorter than one frame");
        // Rounds up: 1000 frames at 300 a piece need 4 pieces. planPieces then evens them out to
        // 250 each instead of leaving a last one of 100.
        count = (frames + per - 1) / per;
    }
    // keyFramesOf opens the input a second time by its path and numbers frames by its packets.
    // Where that does not apply, such as for "-" or with a given frame rate, the list stays empty
    // and the cuts are even.
    const bool seekable = o.input && *o.input != "-" && !o.frameRate && !source->timing().ownTimes;
    const std::vector<int64_t> keys =
        seekable ? keyFramesOf(*o.input, o.allowPlaylists, frames) : std::vector<int64_t>{};
    for (const FrameSpan& s : planPieces(frames, count, keys)) {
        std::printf("%lld:%lld\n", static_cast<long long>(s.first), static_cast<long long>(s.end));
    }
    finishRun();
    return 0;
}

int runJoinCommand(int argc, char** argv) {
    if (wantsHelp(argc, argv)) {
        std::fputs(joinHelpText(), stdout);
        return 0;
    }
    const JoinOptions o = parseJoin(argc, argv);
    StopWatch signals;
    FfmpegLogRoute ffmpegLog(o.verbose);
    const auto start = std::chrono::steady_clock::now();

    // Every piece is opened and checked before anything is written.
    std::vector<Piece> pieces;
    for (const std::string& path : o.pieces) pieces.push_back(openPiece(path));
    // coverageProblem needs the pieces by first frame. Pieces with the same start keep the order
    // of the command line, so the message names them in that order.
    std::stable_sort(pieces.begin(), pieces.end(),
                     [](const Piece& a, const Piece& b) { return a.frames.first < b.frames.first; });
    for (const Piece& p : pieces) {
        // Both the length and the recorded path must match the first piece, so a piece with a path
        // does not go with one that has none.
        if (p.inputFrames != pieces.front().inputFrames || p.input != pieces.front().input) {
            throw RunError(pieces.front().name + " and " + p.name + " are pieces of different inputs");
        }
    }
    const int64_t inputFrames = pieces.front().inputFrames;
    std::vector<PieceSpan> spans;
    for (const Piece& p : pieces) spans.push_back({p.name, p.frames});
    // This check needs only the tags, so it runs before scanPiece reads the files through.
    if (const std::string problem = coverageProblem(spans, inputFrames); !problem.empty())
        throw RunError(problem);
    for (const Piece& p : pieces) {
        if (const std::string why = encodingDifference(pieces.front(), p); !why.empty()) throw RunError(why);
    }
    // Pieces whose container keeps no decoding times get them as a muxer
    // would: the k-th packet decodes at the k-th frame time less the
    // largest reordering of any piece, so the times rise across pieces.
    int64_t reorder = 0;
    for (Piece& p : pieces) {
        // All pieces are scanned before the first packet is copied, because the reorder used for
        // the first piece may come from the last.
        scanPiece(p);
        if (!p.decodingTimes) reorder = std::max(reorder, p.reorder);
    }

    std::optional<AudioInput> audio;
    const std::string recorded = pieces.front().input;
    // Without a recorded path and without --audio-from the join goes on with no audio.
    if (!o.noAudio && (o.audioFrom || !recorded.empty())) {
        const std::string from = o.audioFrom.value_or(recorded);
        std::error_code ec;
        if (!o.audioFrom && !fs::is_regular_file(from, ec)) {
            throw RunError("the pieces' input " + from +
                           " is not here; give its copy with --audio-from FILE, or --no-audio");
        }
        audio = openAudio(from);
        // Catches a file that has changed or is another clip, whose audio would not match the
        // pictures.
        if (audio->videoFrames != inputFrames) {
            throw RunError(from + " has " + std::to_string(audio->videoFrames) +
                           " frames; the pieces are of an input of " + std::to_string(inputFrames));
        }
        // The input has no audio stream. Clearing the optional makes all code below take the path
        // without audio.
        if (audio->audio < 0) audio.reset();
    }

    // The output, through a hidden partial file.
    const AVOutputFormat* container = av_guess_format(nullptr, o.out.c_str(), nullptr);
    if (!container) {
        throw UsageError("cannot tell a container from the output name " + o.out +
                         " (use an extension such as .mp4, .mkv or .mov)");
    }
    PartialOutput partial(video::partialName(o.out));
    // The container is passed explicitly, so the format follows the output name the user gave and
    // not the partial file's name.
    if (avformat_alloc_output_context2(&partial.mux(), container, nullptr, partial.path().c_str()) < 0 ||
        !partial.mux())
        throw RunError("out of memory");
    AVFormatContext* mux = partial.mux();
    const AVStream* firstVideo = pieces.front().in->streams[pieces.front().video];
    AVStream* vs = avformat_new_stream(mux, nullptr);
    if (!vs || avcodec_parameters_copy(vs->codecpar, firstVideo->codecpar) < 0)
        throw RunError("out of memory");
    // Codec tags differ between containers; zero lets the muxer choose one that suits its own
    // format.
    vs->codecpar->codec_tag = 0;
    // Only a wish: avformat_write_header may choose another time base, which is why write converts
    // each packet to the stream's actual one.
    vs->time_base = firstVideo->time_base;
    vs->avg_frame_rate = firstVideo->avg_frame_rate;
    vs->sample_aspect_ratio = firstVideo->sample_aspect_ratio;
    AVStream* as = nullptr;
    if (audio) {
        const AVStream* in = audio->in->streams[audio->audio];
        // Only 0 means that the container cannot hold the codec. A negative answer means that
        // FFmpeg does not know, and the join goes on.
        if (avformat_query_codec(container, in->codecpar->codec_id, FF_COMPLIANCE_NORMAL) == 0) {
            throw UsageError(std::string("the audio of ") + audio->name + " (" +
                             avcodec_get_name(in->codecpar->codec_id) + ") cannot be copied into the " +
                             container->name + " container; use --no-audio or .mkv");
        }
        as = avformat_new_stream(mux, nullptr);
        if (!as || avcodec_parameters_copy(as->codecpar, in->codecpar) < 0) throw RunError("out of memory");
        as->codecpar->codec_tag = 0;
        as->time_base = in->time_base;
    }
    // Describes the result as the range from 0 to the input's length. It is set before the header
    // is written, which is when muxers commonly store metadata.
    OutputSettings tags;
    tags.firstFrame = 0;
    tags.endFrame = inputFrames;
    tags.inputFrames = inputFrames;
    tags.inputPath = recorded;
    video::tagPiece(mux, tags);
    fs::path dir = fs::path(o.out).parent_path();
    std::error_code ec;
    // A bare file name has an empty parent path and goes to the current directory, so there is
    // nothing to check.
    if (!dir.empty() && !fs::is_directory(dir, ec))
        throw RunError("no directory " + dir.string() + " for " + o.out);
    // Formats with AVFMT_NOFILE do their own output and must not be given an open file.
    if (!(container->flags & AVFMT_NOFILE)) partial.open();
    int r = avformat_write_header(mux, nullptr);
    if (r < 0) throw RunError("cannot write " + o.out + ": " + errorText(r));

    // Video and audio go in in time order, each stream's packets unchanged
    // but for the audio's shift to frame 0.
    auto write = [&](AVPacket* p, AVRational from, AVStream* to) {
        av_packet_rescale_ts(p, from, to->time_base);
        p->stream_index = to->index;
        // The byte position belonged to the source file and means nothing in the new one.
        p->pos = -1;
        // Takes over the packet's data and leaves the packet blank, so vp and ap can be read into
        // again without an unref.
        const int w = av_interleaved_write_frame(mux, p);
        if (w < 0) throw RunError("cannot write " + o.out + ": " + errorText(w));
    };
    PacketPtr vp = newPacket(), ap = newPacket();
    // Without audio this starts as ended, so nextAudio returns at once and does not touch the
    // empty optional.
    bool haveAudio = false, audioEnded = !audio;
    // Keeps one audio packet waiting in ap. It does nothing while one is held, so a packet that is
    // not yet due stays for the next video packet, even across pieces.
    auto nextAudio = [&] {
        while (!audioEnded && !haveAudio) {
            const int a = av_read_frame(audio->in.get(), ap.get());
            if (a == AVERROR_EOF) {
                audioEnded = true;
                return;
            }
            if (a < 0) throw RunError("cannot read " + audio->name + ": " + errorText(a));
            if (ap->stream_index != audio->audio) {
                av_packet_unref(ap.get());
                continue;
            }
            // Puts the audio on the clock of frame 0. Sound from before the first frame gets a
            // negative time.
            if (ap->pts != AV_NOPTS_VALUE) ap->pts -= audio->shift;
            if (ap->dts != AV_NOPTS_VALUE) ap->dts -= audio->shift;
            haveAudio = true;
        }
    };
    const AVRational atb = audio ? audio->in->streams[audio->audio]->time_base : AVRational{1, 1};
    int64_t written = 0;
    // Packet times are converted but not offset per piece, so each piece must already carry its
    // times within the whole clip.
    for (Piece& p : pieces) {
        const AVRational vtb = p.in->streams[p.video]->time_base;
        for (size_t k = 0; readVideo(p, vp.get()); ++k) {
            // The shared reorder keeps times rising at a seam. With a tick a frame, a piece 0:4
            // that needs 0 and a next one that needs 1 would both give 3 if each used its own;
            // with 1 for both, the first ends at 2 and the second starts at 3.
            if (!p.decodingTimes) vp->dts = p.times[k] - reorder;
            // Writes all audio due up to this video packet's decoding time. With video at 40 ms
            // and audio at 0, 21 and 43 ms, the first two go in now and the third waits.
            for (nextAudio(); haveAudio && av_compare_ts(packetTime(ap.get()), atb, vp->dts, vtb) <= 0;
                 nextAudio()) {
                write(ap.get(), atb, as);
                haveAudio = false;
            }
            write(vp.get(), vtb, vs);
            ++written;
        }
        // Closes the piece's input early, so files do not stay open to the end. firstVideo points
        // into the first piece's input and must not be used from here on.
        p.in.reset();  // its file is done with
    }
    // Writes the audio that runs on after the last video packet, including one still waiting in
    // ap.
    for (nextAudio(); haveAudio; nextAudio()) {
        write(ap.get(), atb, as);
        haveAudio = false;
    }
    // Writes out the packets still queued for interleaving and finishes the file, so it has to
    // come before publish closes it.
    r = av_write_trailer(mux);
    if (r < 0) throw RunError("cannot write " + o.out + ": " + errorText(r));
    partial.publish(o.out);
    finishRun();
    if (!o.quiet) {
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        // The temporary string for the audio's name lives until the call ends, so its c_str()
        // stays valid while it is printed.
        std::fprintf(stderr, "zelhost: joined %zu pieces (%lld frames%s) into %s in %.2f s\n", pieces.size(),
                     static_cast<long long>(written), audio ? (", the audio of " + audio->name).c_str() : "",
                     o.out.c_str(), seconds);
    }
    return 0;
}

// The sixteenth named in this text is the reach computed in planPieces; the two have to change
// together.
const char* planHelpText() {
    return R"(usage: zelhost plan [--in FILE] (--pieces N | --piece-length TIME) [--frame-rate RATE]
                    [--field-order ORDER] [--format FORMAT] [--duration TIME] [--allow-playlists]

Prints the frame ranges of a render split into pieces, one A:B a line, as
zelhost render --frames takes them: N pieces of about equal length (or as
many of TIME as the input needs), covering every frame once. A cut moves to
the nearest key frame of the input within a sixteenth of a piece, so that a
piece starts decoding where it starts rendering. The input options are
those of zelhost render; without --in, the test pattern's frames.
)";
}

const char* joinHelpText() {
    return R"(usage: zelhost join PIECE... --out FILE [--audio-from FILE | --no-audio] [--quiet]

Joins the pieces of a render (zelhost render --frames A:B, each with its
own range of the same input) into one video by copying their packets: no
frame is decoded or encoded again. The pieces may be given in any order;
together they must hold every frame of the input once. A gap, an overlap, a
piece past the input's end or pieces encoded differently are refused with
one line, and nothing is written. The input's audio is copied once, whole,
as a render of the whole clip copies it: from the input the pieces record,
or from --audio-from FILE (a copy of it elsewhere). The output appears
under its name only once it is complete.

  --out FILE          the joined video (the container follows the extension)
  --audio-from FILE   take the audio from FILE, the input or a copy of it
  --no-audio          write no audio
  --quiet             no summary line on stderr
)";
}

}  // namespace zh
