/*
 * Serialises a mesh into the bytes of binary STL, text OBJ or binary little-endian PLY, then
 * writes them with platform::WriteFileDurably. Every writer works from the flat float points and
 * triangle indices that MeshArrays produces, so only triangles reach a file. The format is chosen
 * from the path's extension. ExportGroupMeshFile takes the group's current mesh from the mesh
 * store. Failures come back as a MeshFileResult message rather than an exception.
 */
#include "mesh/mesh_file.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "mesh/mesh_arrays.h"
#include "mesh/mesh_store.h"
#include "platform/durable_file.h"

namespace mesh {
namespace {

template <typename T>
void Append(std::string& out, T value) {
    char bytes[sizeof(T)];
    std::memcpy(bytes, &value, sizeof(T));  // little-endian host
    out.append(bytes, sizeof(T));
}

std::string Stl(const GroupMeshData& t) {
    const size_t count = t.indices.size() / 3;
    // STL layout is an 80-byte zero-padded header, a uint32 triangle count, then 50 bytes per
    // triangle: 12 floats (normal and three vertices) and a uint16 attribute field, so 84 +
    // 50·count bytes.
    std::string out(80, '\0');
    const char header[] = "binary STL, millimetres";
    std::memcpy(out.data(), header, sizeof(header) - 1);
    out.reserve(84 + count * 50);
    Append(out, uint32_t(count));
    for (size_t i = 0; i < count; ++i) {
        const float* v[3];
        // Each index selects three consecutive floats, so point id p starts at points[3p].
        for (int k = 0; k < 3; ++k) v[k] = &t.points[3 * size_t(t.indices[3 * i + size_t(k)])];
        const float a[3] = {v[1][0] - v[0][0], v[1][1] - v[0][1], v[1][2] - v[0][2]};
        const float b[3] = {v[2][0] - v[0][0], v[2][1] - v[0][1], v[2][2] - v[0][2]};
        // (v1−v0)×(v2−v0) follows the vertex winding; a degenerate triangle has length 0 and is
        // written with a zero normal.
        float n[3] = {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
        const float len = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
        for (float& c : n) c = len > 0 ? c / len : 0.0f;
        for (float c : n) Append(out, c);
        for (int k = 0; k < 3; ++k)
            for (int c = 0; c < 3; ++c) Append(out, v[k][c]);
        Append(out, uint16_t(0));
    }
    return out;
}

std::string Obj(const GroupMeshData& t) {
    std::string out = "# millimetres\n";
    char line[128];
    for (size_t i = 0; i + 2 < t.points.size(); i += 3) {
        // %.9g keeps nine significant digits, enough to read back the same float.
        const int n = std::snprintf(line, sizeof line, "v %.9g %.9g %.9g\n", t.points[i], t.points[i + 1], t.points[i + 2]);
        out.append(line, size_t(n));
    }
    for (size_t i = 0; i + 2 < t.indices.size(); i += 3) {
        // OBJ counts vertices from 1, hence +1 on each zero-based index.
        const int n = std::snprintf(line, sizeof line, "f %d %d %d\n", t.indices[i] + 1, t.indices[i + 1] + 1,
                                    t.indices[i + 2] + 1);
        out.append(line, size_t(n));
    }
    return out;
}

std::string Ply(const GroupMeshData& t) {
    // The header's counts are points/3 and indices/3; each face is then written as a one-byte
    // count 3 and three int32 ids, the 13 bytes per face in the reserve below.
    std::string out = "ply\nformat binary_little_endian 1.0\ncomment millimetres\nelement vertex " +
                      std::to_string(t.points.size() / 3) +
                      "\nproperty float x\nproperty float y\nproperty float z\nelement face " +
                      std::to_string(t.indices.size() / 3) + "\nproperty list uchar int vertex_indices\nend_header\n";
    out.reserve(out.size() + t.points.size() * 4 + t.indices.size() / 3 * 13);
    for (float c : t.points) Append(out, c);
    for (size_t i = 0; i + 2 < t.indices.size(); i += 3) {
        Append(out, uint8_t(3));
        for (int k = 0; k < 3; ++k) Append(out, int32_t(t.indices[i + size_t(k)]));
    }
    return out;
}

}  // namespace

bool ParseMeshFileFormat(const std::string& text, MeshFileFormat& format) {
    if (text == "stl") format = MeshFileFormat::Stl;
    else if (text == "obj") format = MeshFileFormat::Obj;
    else if (text == "ply") format = MeshFileFormat::Ply;
    else return false;
    return true;
}

bool MeshFileFormatForPath(const std::string& path, MeshFileFormat& format) {
    std::string extension = std::filesystem::path(path).extension().string();
    std::transform(extension.begin(), extension.end(), extension.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    // extension() keeps the dot, so "Part.STL" becomes ".stl" and then "stl"; a name without an
    // extension is refused.
    return !extension.empty() && ParseMeshFileFormat(extension.substr(1), format);
}

MeshFileResult ExportGroupMeshFile(int32_t group, const std::string& path) {
    const auto& meshes = Meshes().groupMeshes;
    // The group must be in range and already have a mesh.
    if (group < 0 || size_t(group) >= meshes.size() || !meshes[size_t(group)])
        return {false, "Select a group with a mesh first."};
    MeshFileFormat format;
    if (!MeshFileFormatForPath(path, format)) return {false, "Mesh files end in .stl, .obj or .ply."};
    return WriteMeshFile(path, meshes[size_t(group)], format);
}

MeshFileResult WriteMeshFile(const std::string& path, vtkPolyData* mesh, MeshFileFormat format) {
    const GroupMeshData t = MeshArrays(mesh);
    // Very large meshes are refused before any bytes are built; STL stores the triangle count as a
    // uint32.
    if (t.indices.size() / 3 > UINT32_MAX / 2) return {false, "Cannot write " + path + ": the mesh is too large"};
    // The whole file is built in memory and handed over in a single write call.
    const std::string bytes = format == MeshFileFormat::Stl ? Stl(t) : format == MeshFileFormat::Obj ? Obj(t) : Ply(t);
    const int error = platform::WriteFileDurably(path, bytes.data(), bytes.size());
    // A nonzero result is an errno-style code, turned into text with strerror.
    if (error != 0) return {false, "Cannot write " + path + ": " + std::strerror(error)};
    return {true, {}};
}

}  // namespace mesh
