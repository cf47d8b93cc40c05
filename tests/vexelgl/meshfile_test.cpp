// meshfile_test.cpp: the OBJ reader's formats and normalisation, and a
// differential check of the block reader against plain C stream input.
#include "scene/meshfile.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <bit>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "facerecord.h"
#include "meshfile_reference.h"
#include "scene/mesh.h"
#include "zel/logger.h"

namespace {

using vx::FaceRecord;
using vx::MeshFileData;
using vx::MeshFileStatus;
using vx::Vec2f;
using vx::Vec3f;

// [SECTION] Helpers ----------------------------------------------------------------

class TempFiles {
  public:
    // The process id in the name keeps test processes that run at the same time apart. Objects
    // within one process share the directory, and the first one destroyed removes it, so only one
    // should be alive at a time.
    TempFiles() {
        dir_ = std::filesystem::temp_directory_path() / ("vx_meshfile_" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir_);
    }
    ~TempFiles() {
        // The overload with an error code reports failure without throwing, which a destructor
        // must not do.
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }
    // Writes the bytes to a new numbered file and returns its path, even when the file could not
    // be opened; that case is recorded as a test failure. Binary mode and the explicit size keep
    // line ends and NUL bytes as given.
    std::string write(const std::string& bytes) {
        const std::string path = (dir_ / (std::string("m") + std::to_string(next_++) + ".obj")).string();
        std::FILE* f = std::fopen(path.c_str(), "wb");
        EXPECT_NE(f, nullptr);
        if (f) {
            std::fwrite(bytes.data(), 1, bytes.size(), f);
            std::fclose(f);
        }
        return path;
    }
    std::string dir() const { return dir_.string(); }

  private:
    std::filesystem::path dir_;
    int next_ = 0;
};

// Reads text in memory and returns the result even when the status is wrong: the fatal gtest
// checks need a function returning void, so callers assert sizes themselves before they index.
MeshFileData parse(const std::string& text, MeshFileStatus expected = MeshFileStatus::Ok) {
    MeshFileData d;
    EXPECT_EQ(vx::parseMeshBuffer(text.data(), text.size(), d), expected) << text;
    return d;
}

using vxtest::face;

bool sameFace(const FaceRecord& a, const FaceRecord& b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

template <class T>
::testing::AssertionResult sameBits(const std::vector<T>& a, const std::vector<T>& b, const char* what) {
    // Sizes are compared first so that the loop can index both sides. Elements are compared as
    // bytes, which tells -0 from 0 and accepts a NaN only with the same payload.
    if (a.size() != b.size())
        return ::testing::AssertionFailure() << what << ": " << a.size() << " vs " << b.size() << " elements";
    for (size_t i = 0; i < a.size(); ++i)
        if (std::memcmp(&a[i], &b[i], sizeof(T)) != 0)
            return ::testing::AssertionFailure() << what << ": element " << i << " differs";
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult sameMesh(const MeshFileData& a, const MeshFileData& b) {
    // Reports the first array that differs, in the order positions, uvs, normals, faces.
    for (auto r : {sameBits(a.positions, b.positions, "positions"), sameBits(a.uvs, b.uvs, "uvs"),
                   sameBits(a.normals, b.normals, "normals"), sameBits(a.faces, b.faces, "faces")})
        if (!r) return r;
    return ::testing::AssertionSuccess();
}

// A valid prefix: whatever follows is read in all its contexts and the load
// still has every kind of record.
const std::string kPrefix = "v 0 0 0\nv 1 1 1\nvt 0 0\nvn 0 0 1\nf 1/1/1 2/1/1 1/1/1\n";

// [SECTION] Reference: the loader written with C stream input ----------------------

// Runs one input through the reference and through every way of reading it
// (in memory, and from the file in blocks of several sizes).
void expectLikeStreams(TempFiles& files, const std::string& text) {
    // The reference and the block reader read the same file, while the in-memory parser gets the
    // same bytes directly. Status and data must agree in each case, including inputs that do not
    // load.
    const std::string path = files.write(text);
    MeshFileData want;
    const MeshFileStatus wantStatus = vxtest::referenceRead(path.c_str(), want);

    // Used again for each read without being cleared, so a reader that appended to old contents
    // instead of replacing them would fail the comparison.
    MeshFileData got;
    EXPECT_EQ(vx::parseMeshBuffer(text.data(), text.size(), got), wantStatus);
    EXPECT_TRUE(sameMesh(got, want)) << "in memory";
    // Block size 1 puts a boundary between any two bytes, inside numbers and keywords too; 2, 3
    // and 7 move the boundaries to other places, and the last is the reader's own size.
    for (size_t block : {size_t(1), size_t(2), size_t(3), size_t(7), size_t(64), vx::kMeshFileBlockSize}) {
        EXPECT_EQ(vx::readMeshFile(path.c_str(), got, block), wantStatus) << "block " << block;
        EXPECT_TRUE(sameMesh(got, want)) << "block " << block;
    }
}

// Makes an input readable in a failure trace: bytes outside printable ASCII become escapes such as
// \x00, and text beyond 300 characters is cut. The unsigned loop variable keeps bytes from 0x80 up
// positive, so they print as two digits.
std::string printable(const std::string& s) {
    std::string out;
    for (unsigned char c : s) {
        if (c >= 0x20 && c < 0x7F) {
            out += char(c);
        } else {
            char b[8];
            std::snprintf(b, sizeof b, "\\x%02x", c);
            out += b;
        }
    }
    return out.size() > 300 ? out.substr(0, 300) + "..." : out;
}

// [SECTION] Records ----------------------------------------------------------------

TEST(MeshFile, OneTriangleIsCentredAndScaled) {
    // Bounds are x 0..2, y 0..1, z 0..0, so the centre is (1, 0.5, 0). The largest extent, 2, is
    // scaled to 2, a factor of 1, and the points are only shifted.
    const MeshFileData d = parse("v 0 0 0\nv 2 0 0\nv 0 1 0\nvt 0 0\nvn 0 0 1\nf 1/1/1 2/1/1 3/1/1\n");
    ASSERT_EQ(d.positions.size(), 3u);
    const Vec3f want[3] = {{-1, -0.5f, 0}, {1, -0.5f, 0}, {-1, 0.5f, 0}};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(d.positions[i].x, want[i].x) << i;
        EXPECT_EQ(d.positions[i].y, want[i].y) << i;
        EXPECT_EQ(d.positions[i].z, want[i].z) << i;
    }
    ASSERT_EQ(d.uvs.size(), 1u);
    ASSERT_EQ(d.normals.size(), 1u);
    EXPECT_EQ(d.normals[0].z, 1.0f);
    ASSERT_EQ(d.faces.size(), 1u);
    EXPECT_TRUE(sameFace(d.faces[0], face({1, 1, 1, 2, 1, 1, 3, 1, 1})));

    // Takes the loaded data through the next two steps as well, to show that the stored indices,
    // still counted from 1, are what expandFaces accepts.
    vx::CornerStreams corners;
    ASSERT_EQ(vx::expandFaces(d.input(), corners), vx::ExpandResult::Ok);
    vx::SharedMesh shared;
    vx::shareVertices(corners, shared);
    EXPECT_EQ(shared.positions.size(), 3u);
    EXPECT_EQ(shared.indices, (std::vector<uint32_t>{0, 1, 2}));
}

TEST(MeshFile, LargestExtentAlongZSpansMinusOneToOne) {
    // Extents are 1, 0.5 and 8, so the scale is 2 / 8 = 0.25 and the centre (0.5, 0.25, 1). The
    // first x becomes (0 - 0.5) * 0.25 = -0.125 and the second y (0.5 - 0.25) * 0.25 = 0.0625.
    const MeshFileData d = parse("v 0 0 -3\nv 1 0.5 5\nvt 0 0\nvn 0 0 1\nf 1/1/1 2/1/1 1/1/1\n");
    ASSERT_EQ(d.positions.size(), 2u);
    EXPECT_EQ(d.positions[0].z, -1.0f);
    EXPECT_EQ(d.positions[1].z, 1.0f);
    EXPECT_EQ(d.positions[0].x, -0.125f);
    EXPECT_EQ(d.positions[1].y, 0.0625f);
}

TEST(MeshFile, CoincidentPositionsStayFinite) {
    // The largest extent is 0 here; dividing by it would give infinity, and infinity times the
    // zero offset a NaN. The points must land on the origin instead.
    const MeshFileData d = parse("v 3 4 5\nv 3 4 5\nvt 0 0\nvn 0 0 1\nf 1/1/1 2/1/1 1/1/1\n");
    ASSERT_EQ(d.positions.size(), 2u);
    for (const Vec3f& p : d.positions) {
        EXPECT_EQ(p.x, 0.0f);
        EXPECT_EQ(p.y, 0.0f);
        EXPECT_EQ(p.z, 0.0f);
    }
}

// Each case: the lines after a fixed triangle, and what the load holds then.
TEST(MeshFile, RecordShapes) {
    // Gives three positions, one texture coordinate and one normal; the counts in each case
    // include these.
    const std::string head = "v 0 0 0\nv 2 0 0\nv 0 1 0\nvt 0 0\nvn 0 0 1\n";
    struct Case {
        const char* name;
        std::string text;
        size_t positions, uvs, normals;
        std::vector<FaceRecord> faces;
    };
    // Words left on a line after a complete record are read as an unknown keyword, which skips the
    // rest of the line: that is how a fourth corner or a third texture number vanishes. In the
    // last case 4294967297 is 2^32 + 1 and keeps its low 32 bits, 1, while the twenty-digit number
    // stops at the largest 64-bit value, whose low 32 bits read as -1.
    const Case cases[] = {
        {"four corners load as one triangle",
         head + "v 1 1 0\nf 1/1/1 2/1/1 3/1/1 4/1/1\n",
         4,
         1,
         1,
         {face({1, 1, 1, 2, 1, 1, 3, 1, 1})}},
        {"fourth v number is skipped with its line",
         head + "v 1 1 0 7 8\nf 1/1/1 2/1/1 3/1/1\n",
         4,
         1,
         1,
         {face({1, 1, 1, 2, 1, 1, 3, 1, 1})}},
        {"third vt number is skipped",
         head + "vt 0.5 0.5 0.5\nf 1/2/1 2/1/1 3/1/1\n",
         3,
         2,
         1,
         {face({1, 2, 1, 2, 1, 1, 3, 1, 1})}},
        {"position-only face is left out",
         head + "f 1 2 3\nf 1/1/1 2/1/1 3/1/1\n",
         3,
         1,
         1,
         {face({1, 1, 1, 2, 1, 1, 3, 1, 1})}},
        {"position/texture face is left out",
         head + "f 1/1 2/1 3/1\nf 3/1/1 2/1/1 1/1/1\n",
         3,
         1,
         1,
         {face({3, 1, 1, 2, 1, 1, 1, 1, 1})}},
        {"comments, objects, groups, materials are skipped",
         "# v 9 9 9\no first\ng a b\ns 1\nmtllib x.mtl\nusemtl red\n" + head +
             "o second\nvp 1 2\nf 1/1/1 2/1/1 3/1/1\n# f 1/1/1 1/1/1 1/1/1\n",
         3,
         1,
         1,
         {face({1, 1, 1, 2, 1, 1, 3, 1, 1})}},
        {"upper-case keywords are unknown",
         head + "V 1 1 1\nVT 0 0\nVn 0 0 1\nF 1/1/1 2/1/1 3/1/1\n" + "f 1/1/1 2/1/1 3/1/1\n",
         3,
         1,
         1,
         {face({1, 1, 1, 2, 1, 1, 3, 1, 1})}},
        {"a face may run over several lines",
         head + "f 1/1/1\n2/1/1\n  3/1/1\n",
         3,
         1,
         1,
         {face({1, 1, 1, 2, 1, 1, 3, 1, 1})}},
        {"indices are stored as read, not range-checked",
         head + "f 0/1/1 -2/1/1 99999999999999999999/1/1\nf 4294967297/1/1 2/1/1 3/1/1\n",
         3,
         1,
         1,
         {face({0, 1, 1, -2, 1, 1, -1, 1, 1}), face({1, 1, 1, 2, 1, 1, 3, 1, 1})}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const MeshFileData d = parse(c.text);
        EXPECT_EQ(d.positions.size(), c.positions);
        EXPECT_EQ(d.uvs.size(), c.uvs);
        EXPECT_EQ(d.normals.size(), c.normals);
        // Asserted because the loop indexes both lists with the expected count.
        ASSERT_EQ(d.faces.size(), c.faces.size());
        for (size_t i = 0; i < c.faces.size(); ++i) EXPECT_TRUE(sameFace(d.faces[i], c.faces[i])) << i;
    }
}

TEST(MeshFile, MissingNumbersAreZeroAndTheRecordCounts) {
    // A record whose numbers run out reads on into the next line, where the v or f of the next
    // keyword cannot start a number. The match fails there, the missing values stay 0 and the
    // keyword is still read whole.
    const MeshFileData d = parse("v 0 0 0\nv 2 4\nvt 0.25\nvt\nvn 1\nf 1/1/1 2/2/1 1/1/1\n");
    ASSERT_EQ(d.positions.size(), 2u);
    // Bounds x 0..2, y 0..4, z 0..0: scale 0.5, centre (1, 2, 0).
    EXPECT_EQ(d.positions[1].x, 0.5f);
    EXPECT_EQ(d.positions[1].y, 1.0f);
    EXPECT_EQ(d.positions[1].z, 0.0f);
    // The bare vt counts as a second coordinate (0, 0), which the face may then name with index 2.
    ASSERT_EQ(d.uvs.size(), 2u);
    EXPECT_EQ(d.uvs[0].u, 0.25f);
    EXPECT_EQ(d.uvs[0].v, 0.0f);
    EXPECT_EQ(d.uvs[1].u, 0.0f);
    ASSERT_EQ(d.normals.size(), 1u);
    EXPECT_EQ(d.normals[0].x, 1.0f);
    EXPECT_EQ(d.normals[0].y, 0.0f);
    EXPECT_EQ(d.faces.size(), 1u);
}

TEST(MeshFile, NothingToLoadIsQuiet) {
    const char* cases[] = {
        "v 0 0 0\nv 2 0 0\nv 0 1 0\nvt 0 0\nvn 0 0 1\nf 1//1 2//1 3//1\n",  // empty texture index
        "vt 0 0\nvn 0 0 1\nf 1/1/1 1/1/1 1/1/1\n",                          // no positions
        "v 1 2 3\nvn 0 0 1\nf 1/1/1 1/1/1 1/1/1\n",                         // no texture coordinates
        "v 1 2 3\nvt 0 0\nf 1/1/1 1/1/1 1/1/1\n",                           // no normals
        "",
    };
    TempFiles files;
    for (const char* text : cases) {
        SCOPED_TRACE(text);
        parse(text, MeshFileStatus::Empty);
        // Cleared after the in-memory parse, so the count below covers the file read alone.
        loggerClear();
        MeshFileData d;
        EXPECT_EQ(vx::readMeshFile(files.write(text).c_str(), d), MeshFileStatus::Empty);
        EXPECT_EQ(loggerRecordCount(), 0);
        // The first text holds valid positions, yet an Empty result hands none of them out.
        EXPECT_TRUE(d.positions.empty() && d.faces.empty());
    }
}

// A token takes at most 127 characters and a skipped remainder at most 999
// more; whatever follows is read as the next token. Each line is
// `tokenLength` x 'x', `fillerLength` x 'y', then "v 5 5 5" (without a blank,
// so the 'x's and 'y's are one run).
TEST(MeshFile, LongTokensAndRemainders) {
    struct Case {
        size_t tokenLength, fillerLength, positionsAfter;
    };
    // With {127, 998} the remainder has room for one more character and takes the "v", so only
    // numbers are left and no position is read. With {1, 999} the token takes 126 of the 'y's; the
    // other 873 and "v 5 5 5" fit in the remainder, which ends at the line end. With {1, 1500}
    // another token starts after 1126 characters and swallows the "v" with what follows it.
    const Case cases[] = {
        {127, 999, 1},  // token 127, remainder exactly the filler: "v" is a token
        {127, 998, 0},  // the remainder takes the "v" as its 999th character
        {128, 998, 1},  // one 'x' moves from the token into the remainder
        {126, 999, 0},  // the token takes a 'y', the remainder ends on the "v"
        {1, 999, 0},    // the token runs on into the 'y's, so the remainder ends later
        {1, 1125, 1},   // 127 + 999 characters, then "v"
        {1, 1500, 0},   // 'y's left over form a token that skips the rest of the line
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.tokenLength << " + " << c.fillerLength);
        const std::string line =
            std::string(c.tokenLength, 'x') + std::string(c.fillerLength, 'y') + "v 5 5 5\n";
        const MeshFileData d = parse(kPrefix + line);
        // The prefix brings two positions; a third appears only if the "v" was read as a token of
        // its own.
        EXPECT_EQ(d.positions.size(), 2 + c.positionsAfter);
    }
    // A keyword spelled out past 127 characters is no keyword.
    const MeshFileData d = parse(kPrefix + std::string(200, 'v') + " 1 2 3\n");
    EXPECT_EQ(d.positions.size(), 2u);
}

TEST(MeshFile, UnopenableFileIsAWarning) {
    TempFiles files;
    // On some systems a directory can be opened for reading and fails only at the first read, so
    // both paths need only end in something other than Ok.
    for (const std::string& path : {files.dir() + "/missing.obj", files.dir()}) {
        SCOPED_TRACE(path);
        loggerClear();
        MeshFileData d;
        EXPECT_NE(vx::readMeshFile(path.c_str(), d), MeshFileStatus::Ok);
        // Exactly one record: a failure must be neither silent nor reported twice.
        ASSERT_EQ(loggerRecordCount(), 1);
        LoggerRecord r{};
        ASSERT_EQ(loggerRecordAt(0, &r), 0);
        EXPECT_EQ(r.level, 3);
        EXPECT_STREQ(r.source, "src\\model");
        EXPECT_EQ(r.module, 0x3780000u);
    }
    loggerClear();
    MeshFileData d;
    EXPECT_EQ(vx::readMeshFile(files.dir().append("/missing.obj").c_str(), d), MeshFileStatus::CannotOpen);
    // A null path counts as a file that cannot be opened and must not crash.
    EXPECT_EQ(vx::readMeshFile(nullptr, d), MeshFileStatus::CannotOpen);
    // Leaves no records behind for tests that count them.
    loggerClear();
}

TEST(MeshFile, DecimalNumbersConvertLikeStrtof) {
    // Near a tie between two floats, in the fast range of the reader: the
    // double nearest to each text is exactly halfway, the text is not.
    const char* texts[] = {"1.000000059604644775",
                           "1.0000000596046448",
                           "0.1",
                           "16777217",
                           "-16777219",
                           "3.4028235e38",
                           "3.4028236e38",
                           "1e-45",
                           "7e-46",
                           "0.000000000000000000001234",
                           "123456789012345678901234567890e-20",
                           "-0",
                           "+.5e1",
                           "5.e-1"};
    // The tie between 1 and the next float is 1.000000059604644775390625. The first text lies just
    // below it and must give 1, the second just above and must give the next float; going through
    // the nearest double would turn both into the tie. Likewise 16777217 is a true tie and goes to
    // the even 16777216, and 7e-46 is under half the smallest float and becomes 0.
    for (const char* t : texts) {
        SCOPED_TRACE(t);
        const MeshFileData d = parse(kPrefix + "vt " + t + " 0\n");
        ASSERT_EQ(d.uvs.size(), 2u);
        const float want = std::strtof(t, nullptr);
        // Bits are compared so that "-0" must keep its sign. Element 0 is the prefix's coordinate,
        // element 1 the one under test.
        EXPECT_EQ(std::bit_cast<uint32_t>(d.uvs[1].u), std::bit_cast<uint32_t>(want));
    }
}

// [SECTION] Differential check against C stream input -----------------------------

TEST(MeshFileStreams, TrickyInputs) {
    // No results are listed: the stream reference decides each one. Inputs with a NUL give their
    // length, since the constructor would otherwise stop at it, and the \xa0 literal is split so
    // that the digit after it does not join the escape. At the length limits, the blank and 997
    // 'c's leave room for the "v" in a 999-character remainder, while 998 leave it to start a
    // position.
    const std::string cases[] = {
        // numbers that stop, fail or run on
        "vt 1e 2\n",
        "vt 1e+ 2\n",
        "vt 1e+x\n",
        "vt .e5 1\n",
        "vt . 5\n",
        "vt - 1\n",
        "vt +-1 2\n",
        "vt 1..2\n",
        "vt 1.5e3.2 7\n",
        "vt e5 1\n",
        "vt 5. .5\n",
        "vt -.5e-2 +3E+2\n",
        "vt 00012.50000 -000\n",
        // what a failed match leaves: the next token is a keyword only when the
        // 'v' stays in the stream
        "vt nav 1 2 3\n",
        "vt infiv 1 2 3\n",
        "vt infv 1 2 3\n",
        "vt iv 1 2 3\n",
        "vt -nv 1 2 3\n",
        "vt -v 1 2 3\n",
        "vt .v 1 2 3\n",
        "vt 1ev 1 2 3\n",
        "vt 1e-v 1 2 3\n",
        "vt 0xv 1 2 3\n",
        "vt 0x1pv 1 2 3\n",
        "f -v 1 2 3\n",
        "f 1v 1 2 3\n",
        "f 1/1/1v 1 2 3\n",
        "f 1/1/1 v 1 2 3\n",
        // hexadecimal, infinities, not-a-number
        "vt 0x1.8p1 0X.8P-2\n",
        "vt 0x 1\n",
        "vt 0xg 1\n",
        "vt 0x.p1 2\n",
        "vt 0x1p 2\n",
        "vt 0xep1 0x1e\n",
        "vt nan -NaN\n",
        "vt nax 1\n",
        "vt na\n",
        "vt inf -INF\n",
        "vt infinity 4\n",
        "vt Infinity4\n",
        "vt infin 3\n",
        "vt infinit 5\n",
        "vt infx 2\n",
        "vt i\n",
        "vt -i 1\n",
        // long and extreme numbers
        "vt 123456789012345678901234567890 0.1000000000000000055511151231257827\n",
        "vt 1.000000059604644775390625 1.000000059604644775390626\n",
        "vt 1e39 -1e39\n",
        "vt 1e-46 1e-45\n",
        "vt 1e99999999999999999999 1e-99999999999999999999\n",
        "vn 16777217 9007199254740993 0.3\n",
        "vt 1234567890123456.123456 123456789012.12345678\n",
        "vt 9999999999999999.999 0.9999999999999999999\n",
        "vt 12345678901234567 -1234567890123456\n",
        "vt 00000000000000000000001.5 1\n",
        "vt " + std::string(3000, '9') + " 1\n",
        "vt 0." + std::string(2000, '0') + "1 2\n",
        // integers
        "f 1/1/1 2/1/1 1/1/1x\n",
        "f 1//1 2/1/1 1/1/1\n",
        "f -/1 1/1/1 1/1/1\n",
        "f - 1/1/1\n",
        "f 99999999999999999999/1/1 1/1/1 1/1/1\n",
        "f -4294967297/1/1 -9223372036854775808/1/1 -9223372036854775809/1/1\n",
        "f 1 /2/1 1/1/1 1/1/1\n",
        "f 0x5/1/1 1/1/1 1/1/1\n",
        "f +1/+1/+1 -1/-1/-1 1/1/1\n",
        "f 1/1/1 2/1/1\n",
        "f 1/1/1\n\n\n2/1/1\t3/1/1",
        "f 1/1/1 2/1/1 3/1/1 4/1/1 5/1/1\n",
        // white space, line ends, bytes outside ASCII, NUL
        "v\t1\v2\f3\r\nvt\r\n1\r\n2\r\n",
        "v 1 2 3 4 5 6 7 8\n",
        "v 1 2\nvt 3 4\n",
        "v\n\n\n1\n\n2\n\n3",
        std::string("v\0x 1 2 3\n", 10),
        std::string("vt 1\0 2\n", 8),
        std::string("\0v 1 2 3\n", 9),
        "vt \xa0"
        "1 2\n",
        "\xff v 1 2 3\n",
        "vt 1\x85 2\n",
        "#\nv 7 7 7\n",
        "# \n",
        "#",
        // tokens and remainders around their limits
        std::string(127, 'v') + "v 1 2 3\n",
        std::string(300, 'a') + "\nv 1 2 3\n",
        std::string("# ") + std::string(997, 'c') + "v 1 2 3\n",
        std::string("# ") + std::string(998, 'c') + "v 1 2 3\n",
        std::string("#") + std::string(2500, 'c') + " v 1 2 3\n",
        // end of input in every state
        "v",
        "v ",
        "v 1",
        "v 1e",
        "v 1e-",
        "v -",
        "v 0x",
        "v inf",
        "v infi",
        "f",
        "f 1",
        "f 1/",
        "f 1/1/1 2",
    };
    // The reader takes a shortcut for numbers that are not near the end of
    // the input; each case is read with and without enough input after it.
    const std::string padding = "\n#" + std::string(100, '-') + "\n";
    TempFiles files;
    for (const std::string& c : cases) {
        SCOPED_TRACE(printable(c));
        // After the prefix, the case meets the end of the input with every kind of record already
        // present.
        expectLikeStreams(files, kPrefix + c);
        // Here the case comes first; the line end stops its last token from joining the prefix,
        // and the padding leaves room for the shortcut.
        expectLikeStreams(files, c + "\n" + kPrefix + padding);
    }
    // Alone, so that the end of the input falls inside the record.
    for (const std::string& c : cases) {
        SCOPED_TRACE(printable(c));
        // Without the prefix a case may lack some kind of record, so this also compares the status
        // of loads that fail.
        expectLikeStreams(files, c);
    }
}

// Random files built from the pieces that matter to the matching rules.
TEST(MeshFileStreams, RandomInputs) {
    // An entry listed twice, like the line end, is drawn twice as often. The two long runs exceed
    // the token limit of 127 and, together, the remainder limit of 999.
    const std::vector<std::string> pieces = {"v",
                                             "vt",
                                             "vn",
                                             "f",
                                             "V",
                                             "#",
                                             "o",
                                             "g",
                                             "s",
                                             " ",
                                             "  ",
                                             "\t",
                                             "\n",
                                             "\n",
                                             "\r\n",
                                             "\v",
                                             "\f",
                                             "/",
                                             "//",
                                             "1",
                                             "2",
                                             "3",
                                             "-1",
                                             "+2",
                                             "0",
                                             "00",
                                             "0.5",
                                             ".5",
                                             "5.",
                                             "-.5",
                                             "1e5",
                                             "1E-5",
                                             "1e",
                                             "1e+",
                                             "1e+-2",
                                             "-",
                                             "+",
                                             ".",
                                             "..",
                                             "e5",
                                             "0x1p3",
                                             "0X1.8P-1",
                                             "0x",
                                             "0xg",
                                             "0x.p1",
                                             "nan",
                                             "NaN",
                                             "-nan",
                                             "inf",
                                             "-Infinity",
                                             "infin",
                                             "nax",
                                             "i",
                                             "3.4028235e38",
                                             "1e-45",
                                             "16777217",
                                             "4294967297",
                                             "99999999999999999999",
                                             std::string(1, '\0'),
                                             "\xff",
                                             "1/2/3",
                                             "1/1/1 2/2/2 3/3/3",
                                             std::string(130, 'x'),
                                             std::string(1000, 'y')};
    std::mt19937 rng(1234);
    TempFiles files;
    auto number = [&]() {
        // Random floats, and doubles that are exactly halfway between two
        // floats printed with enough digits to round to them.
        char b[64];
        // Any bit pattern may come up, so infinities, NaNs and denormal values are printed and
        // read back too.
        const float f = std::bit_cast<float>(uint32_t(rng()));
        switch (rng() % 4) {
            case 0:
                // Nine significant digits are enough to identify any finite float.
                std::snprintf(b, sizeof b, "%.9g", double(f));
                break;
            case 1:
                // The remainder keeps the magnitude below 1000, which gives ordinary decimals
                // without an exponent.
                std::snprintf(b, sizeof b, "%.6f", double(std::fmod(f, 1000.0f)));
                break;
            case 2: {
                // Large values, infinities and NaNs, for which the comparison is false, are
                // replaced by 1.5, so the midpoint below is finite.
                const float g = std::fabs(f) < 1e30f ? f : 1.5f;
                const double mid = (double(g) + double(std::nextafter(g, INFINITY))) / 2;
                // 16 to 18 digits may cut the midpoint slightly below or above the tie, or hit it,
                // so rounding is tried from both sides.
                std::snprintf(b, sizeof b, "%.*g", 16 + int(rng() % 3), mid);
                break;
            }
            default:
                // The fraction is padded with zeros to a width of 1 to 12: -7, width 5 and 42 give
                // "-7.00042". A value longer than the width is printed in full.
                std::snprintf(b, sizeof b, "%d.%0*u", int(rng() % 2000) - 1000, int(rng() % 12 + 1),
                              unsigned(rng() % 100000));
        }
        return std::string(b);
    };
    for (int round = 0; round < 400; ++round) {
        // Odd rounds start with every kind of record present; even rounds start bare and may end
        // with nothing to load.
        std::string text = round % 2 ? kPrefix : "";
        const int n = 10 + int(rng() % 60);
        for (int i = 0; i < n; ++i) {
            text += rng() % 4 == 0 ? number() : pieces[rng() % pieces.size()];
            // One time in three no separator follows, so neighbours fuse into new tokens: "1e"
            // before "5" becomes a number, "v" before "vt" an unknown word. Otherwise it is a
            // blank four times in five, else a line end.
            if (rng() % 3) text += rng() % 5 ? " " : "\n";
        }
        SCOPED_TRACE(printable(text));
        expectLikeStreams(files, text);
        // One bad input already reports a failure for several block sizes; stopping keeps the
        // printed text of that round easy to find.
        if (HasFailure()) break;
    }
}

// Many numbers in one file: conversion, not structure.
TEST(MeshFileStreams, ManyNumbers) {
    std::mt19937 rng(99);
    std::string text = kPrefix;
    char b[64];
    for (int i = 0; i < 20000; ++i) {
        const float f = std::bit_cast<float>(uint32_t(rng()));
        // The point halfway between f and the next float upwards, which a double can hold exactly
        // for finite neighbours.
        const double mid = (double(f) + double(std::nextafter(f, INFINITY))) / 2;
        const char* formats[] = {"%.9g", "%.17g", "%.8e", "%.3f", "%a"};
        const int k = int(rng() % 5);
        // Only the "%.17g" format gets the midpoint, because 17 digits identify a double and so
        // bring the tie back when read; the others print the float itself. The "%a" form covers
        // hexadecimal input.
        std::snprintf(b, sizeof b, formats[k], k == 1 ? mid : double(f));
        text += "vt ";
        text += b;
        // The second number is always a plain decimal such as 12.000345, so each line has both
        // coordinates and an error in the first does not hide behind a missing second.
        std::snprintf(b, sizeof b, " %u.%06u\n", unsigned(rng() % 1000), unsigned(rng() % 1000000));
        text += b;
    }
    TempFiles files;
    // The prefix's coordinate is element 0, so a mismatch reported at uvs element i belongs to the
    // i-th generated line.
    expectLikeStreams(files, text);
}

}  // namespace
