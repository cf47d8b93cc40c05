// partmesh.h: what the GL buffers hold for one part of a model, read back as
// the renderer draws it: the part's range of its possibly shared buffers,
// indices numbered from the part's first vertex.
#pragma once

#include <GL/glew.h>

#include <cstdint>
#include <vector>

#include "scene/model.h"

namespace vxtest {

struct PartMesh {
    std::vector<vx::Vec3f> positions;
    std::vector<vx::Vec2f> uvs;
    std::vector<vx::Vec3f> normals;
    std::vector<uint32_t> indices;
};

template <class T>
std::vector<T> readBufferRange(GLuint buffer, size_t first, size_t count) {
    std::vector<T> out(count);
    if (count == 0) return out;
    glBindBuffer(GL_COPY_READ_BUFFER, buffer);
    glGetBufferSubData(GL_COPY_READ_BUFFER, GLintptr(first * sizeof(T)), GLsizeiptr(count * sizeof(T)),
                       out.data());
    glBindBuffer(GL_COPY_READ_BUFFER, 0);
    return out;
}

inline PartMesh readPartMesh(const vx::MeshPart& part) {
    if (!part.vertexArray) return {};
    const vx::GlVertexArray& a = *part.vertexArray;
    const size_t n = size_t(part.vertexCount), base = size_t(part.baseVertex);
    return {
        readBufferRange<vx::Vec3f>(a.buffers->position.get(), size_t(a.firstVertex) + base, n),
        readBufferRange<vx::Vec2f>(a.buffers->uv.get(), size_t(a.firstUv) + base, n),
        readBufferRange<vx::Vec3f>(a.buffers->normal.get(), size_t(a.firstVertex) + base, n),
        readBufferRange<uint32_t>(a.buffers->index.get(), size_t(part.firstIndex), size_t(part.indexCount))};
}

}  // namespace vxtest
