// meshfile.h: reading OBJ mesh files ("v", "vt", "vn", "f a/b/c d/e/f g/h/i").
//
// The reader reproduces, byte for byte, what a reader built from C stream
// input consumes: it reads whitespace-separated tokens of up to 127
// characters; the token "v" is followed by "%f %f %f\n", "vt" by "%f %f\n",
// "vn" by "%f %f %f\n" and "f" by "%d/%d/%d %d/%d/%d %d/%d/%d\n"; any other
// token discards at most 999 further characters up to (not including) the
// line end ("%999[^\n]"). The file is read in large blocks instead of one
// stream call per character, but every token, number and skipped remainder
// ends exactly where the C library's scanf would leave the stream.
//
// Matching rules, as the GNU C library applies them:
//   - White space is ' ', '\t', '\n', '\v', '\f', '\r'. A token may hold any
//     other byte, NUL included; keywords compare like strcmp, so "v\0x" is
//     the keyword "v".
//   - "%f" skips white space, then takes an optional sign and one of: "nan";
//     "inf" or "infinity"; "0x" followed by hex digits with optional '.' and
//     "p" exponent; decimal digits with optional '.' and "e" exponent (the
//     letters in any case). It consumes the longest run that fits that shape,
//     even where the number proper ends earlier: "1e+" is consumed whole and
//     gives 1. A letter that breaks "nan" / "inf" / "infinity" is consumed
//     with the failed match. Only the first character outside the shape is
//     left in the stream. The value is strtof of the consumed text (decimal
//     point '.'; the number fails when strtof accepts no prefix of it, as for
//     "." or "-").
//   - "%d" skips white space, takes an optional sign and decimal digits; the
//     value is strtol of the text truncated to 32 bits (so out-of-range
//     numbers saturate at the 64-bit limits first). A sign without digits
//     fails and stays consumed.
//   - "/" must be the next character; a blank or the final "\n" of a format
//     skips any run of white space, line ends included.
//   - The first failure stops a record. A "v", "vt" or "vn" record always
//     counts, with 0 for every number not read; an "f" record counts only
//     when all nine numbers were read.
//
// Loading runs two passes. The first counts the records and takes the
// position bounds (per axis the minimum starts at 10000000, the maximum at
// -10000000, and only strictly smaller / larger coordinates move them). When
// a count is 0 there is nothing to load. Otherwise the arrays are sized from
// the counts and the second pass fills them in file order: positions are
// centred on the bounds' middle and scaled by 2 / (largest extent); texture
// coordinates and normals are kept as read; faces are stored as read (their
// indices are checked later by expandFaces, mesh.h).
//
// A file whose positions all coincide has no extent: its scale is 1, so all
// its positions become (0, 0, 0) rather than infinite.
#pragma once

#include <cstddef>
#include <vector>

#include "scene/mesh.h"

namespace vx {

enum class MeshFileStatus {
    Ok,
    CannotOpen,   // the file could not be opened (first or second pass)
    ReadError,    // reading failed part way
    Empty,        // no positions, texture coordinates, normals or complete faces
    Changed,      // the second pass did not find the records the first counted
    OutOfMemory,  // the working arrays could not be allocated
};

struct MeshFileData {
    std::vector<Vec3f> positions;  // normalised
    std::vector<Vec2f> uvs;
    std::vector<Vec3f> normals;
    std::vector<FaceRecord> faces;

    MeshInput input() const { return {positions, uvs, normals, faces}; }
};

constexpr size_t kMeshFileBlockSize = size_t(1) << 20;

// Reads the file at path (opened twice, once per pass) in blocks of
// blockSize bytes. On Ok, out holds the mesh; otherwise out is empty. An
// unopenable or unreadable file is reported as a warning, failing
// allocations as an error; Empty is not reported.
MeshFileStatus readMeshFile(const char* path, MeshFileData& out,
                            size_t blockSize = kMeshFileBlockSize) noexcept;

// The same two passes over a file's bytes in memory (NUL bytes included);
// never reports.
MeshFileStatus parseMeshBuffer(const char* data, size_t size, MeshFileData& out) noexcept;

}  // namespace vx
