// Small meshes and scenes built in memory for the pipeline and frame tests:
// a quad or triangle list with one or more surfaces, and scenes whose items
// hold constant channels.
#pragma once

#include <cstdint>
#include <cstring>
#include <deque>
#include <memory>
#include <vector>

#include "core/maths.h"
#include "images/image.h"
#include "objects/mesh.h"
#include "renderer/pipeline.h"
#include "renderer/precache.h"
#include "renderer/render_context.h"
#include "renderer/transform.h"
#include "scene/scene.h"

namespace mirvak::test {

// Everything a test mesh points into, kept alive with it.
struct TestMesh {
    std::unique_ptr<Mesh> mesh = std::make_unique<Mesh>();
    std::vector<Vec3> points, rest, normals, restNormals;
    std::deque<std::vector<SurfaceTriangle>> triangles;
    std::deque<std::vector<TexCoord>> uvs;
    std::vector<Surface> surfaces;
    std::deque<TextureVertexSet> sets;
    std::deque<std::vector<Vec3>> setPositions;
    std::deque<std::vector<std::int32_t>> setSources;

    explicit TestMesh(std::vector<Vec3> pts) : points(pts), rest(pts) {
        mesh->pointCount = std::int32_t(points.size());
        mesh->points = points.data();
        mesh->restPoints = rest.data();
        mesh->opacity = 100.0f;  // as loaded
        surfaces.reserve(16);
    }
    // A surface of the given colour over the triangles (indices into the points).
    Surface& addSurface(std::vector<SurfaceTriangle> tris, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
        triangles.push_back(std::move(tris));
        surfaces.emplace_back();
        Surface& s = surfaces.back();
        s.color[0] = r;
        s.color[1] = g;
        s.color[2] = b;
        s.triangleCount = std::int32_t(triangles.back().size());
        s.triangleList = triangles.back().data();
        s.pointCount = mesh->pointCount;
        mesh->surfaces = surfaces.data();
        mesh->surfaceCount = std::int32_t(surfaces.size());
        return s;
    }
    // Planar coordinates per point for a surface.
    void setPointUVs(Surface& s, std::vector<TexCoord> uv) {
        uvs.push_back(std::move(uv));
        s.pointUVs = uvs.back().data();
        if (s.projection == kProjectionNone) s.projection = kProjectionPlanar;
    }
    // The surface's own vertex list: the points, then copies of the given sources.
    void setOwnVertices(Surface& s, const std::vector<std::int32_t>& copies, std::vector<TexCoord> uv) {
        std::vector<std::int32_t> sources;
        std::vector<Vec3> positions = rest;
        for (std::int32_t i = 0; i < mesh->pointCount; ++i) sources.push_back(i);
        for (std::int32_t c : copies) {
            sources.push_back(c);
            positions.push_back(rest[std::size_t(c)]);
        }
        setSources.push_back(std::move(sources));
        setPositions.push_back(std::move(positions));
        uvs.push_back(std::move(uv));
        sets.emplace_back();
        TextureVertexSet& set = sets.back();
        set.baseCount = mesh->pointCount;
        set.vertexCount = std::int32_t(setSources.back().size());
        set.positions = setPositions.back().data();
        set.uvs = uvs.back().data();
        set.sources = setSources.back().data();
        s.textureVertices = &set;
    }
    void setNormals(std::vector<Vec3> n) {
        normals = n;
        restNormals = n;
        mesh->normals = normals.data();
        mesh->restNormals = restNormals.data();
        mesh->normalCount = std::int32_t(normals.size());
        mesh->needsNormals = 1;
    }
    Mesh* get() { return mesh.get(); }
};

// A square of side 2 × half centred on (0, 0) at stored depth z (the object
// loader's negated z: -5 lies 5 in front of a camera at the origin). LightWave
// faces are seen from the side where their corners run clockwise:
// quadTriangles face the camera, reversedQuadTriangles turn their backs to it.
inline TestMesh makeQuad(float half, float z) {
    return TestMesh({{-half, -half, z}, {half, -half, z}, {half, half, z}, {-half, half, z}});
}
inline std::vector<SurfaceTriangle> quadTriangles() { return {{0, 2, 1}, {0, 3, 2}}; }
inline std::vector<SurfaceTriangle> reversedQuadTriangles() { return {{0, 1, 2}, {0, 2, 3}}; }

// A uniform texture of w × h texels.
struct TestImage {
    std::vector<std::uint32_t> texels;
    Image image;
    TestImage(int w, int h, std::uint32_t colour, std::int32_t scroll = kScrollNone)
        : texels(std::size_t(w) * std::size_t(h), colour) {
        image.width = w;
        image.height = h;
        image.pixels = reinterpret_cast<std::uint8_t*>(texels.data());
        image.scroll = scroll;
    }
};

// What renderFrame sets up before it draws, for a camera at the origin looking
// down +z with the given zoom on a screen the size of target: the projection
// into list, the identity selected as the model-view of c's transform state,
// then beginDrawing into target.
inline void setUpFrame(RenderContext& c, DrawList& list, const RenderTarget& target, float zoom = 3.2f,
                       const FrameOptions& options = {}) {
    fillTrigTables();
    initTransformState(c.transform);
    setCameraProjection(c.transform, zoom, float(target.width) / float(target.height), target.width, target.height);
    list.projection = c.transform.projection;
    list.projection[14] = 1.0f;
    matrixMode(c.transform, kModelViewMode);
    loadIdentity(c.transform);
    beginDrawing(c, list, target, options);
}

// A draw-list item of mesh at the identity model-view, with an opacity (100 as a
// mesh is loaded: opaque).
inline DrawItem itemOf(Mesh* mesh, float opacity = 100.0f) {
    DrawItem d;
    d.mesh = mesh;
    d.modelView = identityMatrix();
    d.opacity = opacity;
    return d;
}

// A precache file: "PRK1", frameSpan, frameStep, the table of bit positions,
// then the records (each starting on a byte) given as bit lists.
inline std::vector<std::uint8_t> makePrecache(std::uint32_t span, std::uint32_t step,
                                              const std::vector<std::uint32_t>& table,
                                              const std::vector<std::vector<int>>& records) {
    std::vector<std::uint8_t> out = {'P', 'R', 'K', '1'};
    auto u4 = [&](std::uint32_t v) {
        for (int s = 24; s >= 0; s -= 8) out.push_back(std::uint8_t(v >> s));
    };
    u4(span);
    u4(step);
    const std::size_t head = 12 + 4 * table.size();
    std::vector<std::uint32_t> starts;
    std::size_t at = head;
    for (const auto& r : records) {
        starts.push_back(std::uint32_t(at * 8));
        at += (r.size() + 7) / 8;
    }
    for (std::uint32_t k : table) u4(k < starts.size() ? starts[k] : k);
    for (const auto& r : records) {
        std::vector<std::uint8_t> bytes((r.size() + 7) / 8, 0);
        for (std::size_t i = 0; i < r.size(); ++i)
            if (r[i]) bytes[i / 8] |= std::uint8_t(0x80 >> (i % 8));
        out.insert(out.end(), bytes.begin(), bytes.end());
    }
    return out;
}

// A scene built in memory: items with constant channels.
struct TestScene {
    std::unique_ptr<Scene> scene = std::make_unique<Scene>();
    std::deque<SceneItem> items;
    std::deque<std::vector<Envelope>> channels;
    std::deque<Key> keys;
    std::deque<CameraRecord> cameras;
    std::deque<Envelope> envelopes;

    TestScene() {
        Scene& s = *scene;
        s.PreviewFirstFrame = 0;
        s.PreviewLastFrame = 60;
        s.FramesPerSecond = 30;
        s.unitScale = 1.0f;
        s.ZoomFactor = 3.2f;
        s.frameWidth = 64;
        s.frameHeight = 64;
    }
    // An envelope of one key (constant), or two linear keys from v0 at 0 s to v1 at t1.
    Envelope* constant(float v) {
        envelopes.emplace_back();
        setConstant(envelopes.back(), v);
        return &envelopes.back();
    }
    void setConstant(Envelope& e, float v) {
        keys.emplace_back();
        keys.back().value = v;
        linkKeys(e, &keys.back(), 1);
    }
    void setLinear(Envelope& e, float v0, float v1, float t1) {
        Key* first = &keys.emplace_back();
        Key* second = &keys.emplace_back();
        first->value = v0;
        second->value = v1;
        second->time = t1;
        first->shape = second->shape = kShapeLinear;
        // linkKeys wants an array: link by hand, in order.
        first->next = second;
        second->prev = first;
        e.firstKey = first;
        e.keyCount = 2;
    }
    // Channels x y z heading pitch bank (radians) sx sy sz, all constant.
    SceneItem& addItem(ItemKind kind, std::vector<float> values = {0, 0, 0, 0, 0, 0, 1, 1, 1}) {
        Scene& s = *scene;
        items.emplace_back();
        SceneItem& it = items.back();
        it.kind = kind;
        channels.emplace_back(9);
        for (int k = 0; k < 9; ++k) setConstant(channels.back()[std::size_t(k)], values[std::size_t(k)]);
        it.channels = channels.back().data();
        it.channelCount = 9;
        s.items[s.itemCount++] = &it;
        SceneItem** tail = kind == kItemObject ? &s.firstObject : kind == kItemCamera ? &s.firstCamera : &s.firstLight;
        while (*tail) tail = &(*tail)->next;
        *tail = &it;
        if (kind == kItemCamera) {
            cameras.emplace_back();
            it.camera = &cameras.back();
        }
        return it;
    }
    SceneItem& addObject(Mesh* mesh, std::vector<float> values = {0, 0, 0, 0, 0, 0, 1, 1, 1}) {
        SceneItem& it = addItem(kItemObject, values);
        it.mesh = mesh;
        if (mesh) scene->objects[scene->objectCount++] = mesh;
        return it;
    }
    std::int32_t positionOf(const SceneItem& item) const {
        for (std::int32_t i = 0; i < scene->itemCount; ++i)
            if (scene->items[i] == &item) return i + 1;
        return 0;
    }
    Scene* get() { return scene.get(); }
};

}  // namespace mirvak::test
