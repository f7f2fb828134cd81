// Triangle mesh construction: id layout and slots of the initial grid,
// luminance-driven diagonals, topology queries and the diagonal swap.
#include "MeshTestSupport.h"

#include "engine/kernels/TriangleMeshConsistency.h"
#include "image/ProgressUpdateSink.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

using namespace meshtest;

namespace {

const NeverAbort never;

} // namespace

TEST(TriangleMeshBuild, IdsAndSlotsOfTheInitialGrid)
{
    MeshOver<unsigned char> m(Rect(0, 0, 4, 3), [](int, int) { return 0; });
    const TriangleMesh<unsigned char> &mesh = *m.mesh;
    EXPECT_EQ(mesh.horizontalEdgeCount, 9);
    EXPECT_EQ(mesh.firstDiagonalEdge, 17);
    EXPECT_EQ(mesh.edgeCount, 23);
    EXPECT_EQ(mesh.triangleCount, 12);

    struct EdgeCase
    {
        const char *what;
        int id;
        EdgeVertices vertices;
        EdgeTriangles pair;
    };
    const EdgeCase edges[] = {
        {"horizontal (1,1): square above, then below", 4, {5, 6}, {3, 8}},
        {"horizontal (2,0): top border", 2, {2, 3}, {4, -1}},
        {"horizontal (0,2): bottom border", 6, {8, 9}, {7, -1}},
        {"vertical (2,0): left square, then right", 11, {2, 6}, {3, 4}},
        {"vertical (0,1): left border", 13, {4, 8}, {6, -1}},
        {"vertical (3,1): right border", 16, {7, 11}, {11, -1}},
        {"diagonal of square (1,1)", 21, {6, 9}, {8, 9}},
    };
    for (const EdgeCase &c : edges) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(mesh.edgeEnds(c.id).low, c.vertices.low);
        EXPECT_EQ(mesh.edgeEnds(c.id).high, c.vertices.high);
        EXPECT_EQ(mesh.edgeTriangles[c.id].first, c.pair.first);
        EXPECT_EQ(mesh.edgeTriangles[c.id].second, c.pair.second);
    }
    // Square (1,1): top-left, top-right, bottom-left; then top-right,
    // bottom-right, bottom-left.
    EXPECT_EQ(mesh.triangles[8], (std::array<int, 3>{5, 6, 9}));
    EXPECT_EQ(mesh.triangleEdges[8], (std::array<int, 3>{4, 21, 14}));
    EXPECT_EQ(mesh.triangles[9], (std::array<int, 3>{6, 10, 9}));
    EXPECT_EQ(mesh.triangleEdges[9], (std::array<int, 3>{15, 7, 21}));
    EXPECT_EQ(meshConsistencyFault(mesh), "");
}

TEST(TriangleMeshBuild, SourcesWithoutSquaresHaveNoTriangles)
{
    for (Rect r : {Rect(0, 0, 1, 5), Rect(0, 0, 5, 1), Rect(0, 0, 1, 1), Rect(0, 0, 0, 0)}) {
        SCOPED_TRACE(r.width() * 10 + r.height());
        MeshOver<unsigned short> m(r, [](int x, int y) { return x * 100 + y; });
        EXPECT_EQ(m.mesh->triangleCount, 0);
        EXPECT_EQ(meshConsistencyFault(*m.mesh), "");
        m.mesh->diagonalThreshold = 0;
        m.mesh->optimise(4, 2, nullptr, never);
        EXPECT_EQ(meshConsistencyFault(*m.mesh), "");
        Image<unsigned short> out(greyLayout(), Rect(0, 0, 8, 8));
        out.fill(7);
        m.mesh->render(out, Point(0, 0), Rect(0, 0, 2, 2), Rect(0, 0, 8, 8), nullptr, never);
        EXPECT_EQ(*out.pixel(3, 3), 7);
    }
}

// Which squares switch to the top-left to bottom-right diagonal along a step
// edge L = h where x > y, else 0, at the lowest texture's threshold.
TEST(TriangleMeshOrient, StepEdgeSwitchesOnlyAboveTheThreshold)
{
    struct Case
    {
        int h;
        float threshold;
        bool switches;
    };
    const Case cases8[] = {{20, 25, false}, {25, 25, false}, {26, 25, true}, {30, 25, true}};
    for (const Case &c : cases8) {
        SCOPED_TRACE(c.h);
        MeshOver<unsigned char> m(Rect(0, 0, 12, 12), [&](int x, int y) { return x > y ? c.h : 0; });
        m.mesh->diagonalThreshold = c.threshold;
        m.mesh->orientDiagonals(3, nullptr, never);
        for (int y = 0; y < 11; ++y)
            for (int x = 0; x < 11; ++x) {
                // The step crosses squares (x, x) and (x, x - 1); their edge
                // neighbours see them in hMax and follow.
                const bool near = y - x >= -2 && y - x <= 1;
                EXPECT_EQ(m.switched(x, y), near && c.switches) << x << "," << y;
            }
        EXPECT_EQ(meshConsistencyFault(*m.mesh), "");
    }
    const Case cases16[] = {{3276, 3276, false}, {3277, 3276, true}};
    for (const Case &c : cases16) {
        SCOPED_TRACE(c.h);
        MeshOver<unsigned short> m(Rect(0, 0, 12, 12), [&](int x, int y) { return x > y ? c.h : 0; });
        m.mesh->diagonalThreshold = c.threshold;
        m.mesh->orientDiagonals(4, nullptr, never);
        EXPECT_EQ(m.switched(5, 5), c.switches);
        EXPECT_EQ(m.switched(5, 4), c.switches);
        EXPECT_FALSE(m.switched(3, 7));
        EXPECT_EQ(meshConsistencyFault(*m.mesh), "");
    }
}

TEST(TriangleMeshOrient, UniformAreasSinglePixelsAndLevelZeroKeepTheirDiagonals)
{
    MeshOver<unsigned char> flat(Rect(0, 0, 8, 8), [](int, int) { return 90; });
    flat.mesh->orientDiagonals(4, nullptr, never);

    // The bright pixel is the top-right corner of square (4, 5); the squares
    // around it balance.
    MeshOver<unsigned char> dot(Rect(0, 0, 10, 10), [](int x, int y) { return x == 5 && y == 5 ? 250 : 0; });
    dot.mesh->orientDiagonals(3, nullptr, never);
    EXPECT_FALSE(dot.switched(4, 5));

    MeshOver<unsigned char> step(Rect(0, 0, 12, 12), [](int x, int y) { return x > y ? 200 : 0; });
    step.mesh->optimise(0, 0, nullptr, never);
    EXPECT_FALSE(step.mesh->edgeCosts); // no cost is computed at level 0

    for (int y = 0; y < 7; ++y)
        for (int x = 0; x < 7; ++x) {
            EXPECT_FALSE(flat.switched(x, y));
            EXPECT_FALSE(step.switched(x, y));
        }
    EXPECT_EQ(meshConsistencyFault(*dot.mesh), "");
}

TEST(TriangleMeshOrient, ReportsRowsAndStopsWhenAborted)
{
    struct Recorder : ProgressUpdateSink
    {
        std::vector<double> values;
        void update(double f) override { values.push_back(f); }
    } progress;
    MeshOver<unsigned char> m(Rect(0, 0, 6, 5), [](int x, int y) { return x * y; });
    m.mesh->orientDiagonals(3, &progress, never);
    EXPECT_EQ(progress.values, (std::vector<double>{0.0, 0.25, 0.5, 0.75}));

    AbortAfter abort(2);
    EXPECT_THROW(m.mesh->orientDiagonals(3, nullptr, abort), RenderAbortException);
}

// The construction asks once a row, so that a cancelled render does not wait
// for the whole triangulation of a large band.
TEST(TriangleMeshBuild, StopsWhenAborted)
{
    MeshOver<unsigned char> m(Rect(0, 0, 6, 5), [](int x, int y) { return x * y; });
    AbortAfter abort(2);
    EXPECT_THROW(m.mesh->build(abort), RenderAbortException);
}

TEST(TriangleMeshTopology, Queries)
{
    // 3 x 3 vertices, four squares, all diagonals top-right to bottom-left.
    MeshOver<unsigned char> m(Rect(0, 0, 3, 3), [](int, int) { return 0; });
    const TriangleMesh<unsigned char> &mesh = *m.mesh;
    const int diagonal0 = mesh.firstDiagonalEdge; // square (0,0): vertices 1 and 3, triangles 0 and 1
    const int top0 = 0;                           // horizontal (0,0), border
    const int right0 = mesh.horizontalEdgeCount + 1; // vertical (1,0): triangles 1 and 2

    EXPECT_EQ(mesh.thirdVertex(0, 1, 3), 0);
    EXPECT_EQ(mesh.thirdVertex(1, 3, 1), 4);
    EXPECT_EQ(mesh.triangleAcross(diagonal0, 0), 1);
    EXPECT_EQ(mesh.triangleAcross(diagonal0, 1), 0);
    EXPECT_EQ(mesh.triangleAcross(top0, 0), -1);
    EXPECT_EQ(mesh.triangleAcross(-1, 0), -1);

    // Triangle 1 = {1, 4, 3}, edges {right vertical, bottom horizontal, diagonal}.
    const int bottom0 = 2; // horizontal (0,1)
    EdgeIdPair o = mesh.otherEdges(diagonal0, 1, 3);
    EXPECT_EQ(o.first, bottom0); // touches vertex 3, comes first
    EXPECT_EQ(o.second, right0);
    o = mesh.otherEdges(diagonal0, 1, 1);
    EXPECT_EQ(o.first, right0);
    EXPECT_EQ(o.second, bottom0);
    o = mesh.otherEdges(diagonal0, -1, 1);
    EXPECT_EQ(o.first, -1);
    EXPECT_EQ(o.second, -1);
    // Across the right vertical edge from triangle 1 lies triangle 2 = {1, 2, 4}.
    o = mesh.otherEdgesAcross(right0, 1, 1);
    EXPECT_EQ(o.first, 1); // horizontal (1,0), through vertex 1
    EXPECT_EQ(o.second, mesh.firstDiagonalEdge + 1);
    o = mesh.otherEdgesAcross(right0, 1, 4);
    EXPECT_EQ(o.first, mesh.firstDiagonalEdge + 1); // the diagonal 2-4, through vertex 4
    EXPECT_EQ(o.second, 1);
    o = mesh.otherEdgesAcross(top0, 0, 0);
    EXPECT_EQ(o.first, -1);

    const FarVertex f = mesh.farVertexAcross(right0, 1);
    EXPECT_EQ(f.triangle, 2);
    EXPECT_EQ(f.vertex, 2);
    EXPECT_EQ(f.position, Point(2, 0));
    EXPECT_EQ(mesh.farVertexAcross(top0, 0).vertex, -1);
    EXPECT_EQ(mesh.farVertexAcross(-1, 0).triangle, -1);

    Point q[4];
    EXPECT_FALSE(mesh.quadCorners(top0, q));
    ASSERT_TRUE(mesh.quadCorners(diagonal0, q));
    EXPECT_EQ(q[0], Point(0, 0)); // third vertex of triangle 0
    EXPECT_EQ(q[1], Point(1, 0)); // low vertex 1
    EXPECT_EQ(q[2], Point(1, 1)); // third vertex of triangle 1
    EXPECT_EQ(q[3], Point(0, 1)); // high vertex 3
}

TEST(TriangleMeshTopology, StrictConvexity)
{
    struct Case
    {
        const char *what;
        Point p[4];
        bool convex;
    };
    const Case cases[] = {
        {"square, clockwise", {{0, 0}, {1, 0}, {1, 1}, {0, 1}}, true},
        {"square, anticlockwise", {{0, 0}, {0, 1}, {1, 1}, {1, 0}}, true},
        {"parallelogram", {{0, 0}, {0, 1}, {1, 2}, {1, 1}}, true},
        {"three corners in line", {{0, 0}, {1, 0}, {2, 0}, {1, 1}}, false},
        {"reflex corner", {{0, 0}, {2, 0}, {1, 1}, {2, 2}}, false},
        {"self-crossing", {{0, 0}, {1, 1}, {1, 0}, {0, 1}}, false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(isStrictlyConvexQuad(c.p[0], c.p[1], c.p[2], c.p[3]), c.convex) << c.what;
}

TEST(TriangleMeshTopology, FlipEdgeReplacesInPlace)
{
    MeshOver<unsigned char> m(Rect(0, 0, 3, 3), [](int, int) { return 0; });
    TriangleMesh<unsigned char> &mesh = *m.mesh;
    // Square (1,1): h = 4, triangles 6 = {4, 5, 7} and 7 = {5, 8, 7}; diagonal 5-7.
    const int e = mesh.firstDiagonalEdge + 3;
    const int top = 3, bottom = 5;                                       // horizontal (1,1), (1,2)
    const int left = mesh.horizontalEdgeCount + 3 + 1, right = left + 1; // vertical (1,1), (2,1)
    const std::vector<EdgeTriangles> before = edgePairsSnapshot(mesh);
    // quadCorners order: a = 4, b = 5, c = 8, d = 7; ab = top, bc = right, cd = bottom, da = left.
    const double costs[5] = {1, 2, 3, 4, 5};
    mesh.flipEdge(4, 5, 8, 7, 6, 7, e, top, right, bottom, left, costs);
    EXPECT_EQ(mesh.edgeEnds(e).low, 4);
    EXPECT_EQ(mesh.edgeEnds(e).high, 8);
    EXPECT_EQ(mesh.triangles[6], (std::array<int, 3>{4, 5, 8}));
    EXPECT_EQ(mesh.triangles[7], (std::array<int, 3>{4, 8, 7}));
    EXPECT_EQ(mesh.triangleEdges[6], (std::array<int, 3>{top, right, e}));
    EXPECT_EQ(mesh.triangleEdges[7], (std::array<int, 3>{e, bottom, left}));
    EXPECT_EQ(mesh.edgeTriangles[left].first, 5); // left square's triangle keeps the first slot
    EXPECT_EQ(mesh.edgeTriangles[left].second, 7);
    EXPECT_EQ(mesh.edgeTriangles[right].first, 6);
    EXPECT_EQ(mesh.edgeTriangles[right].second, -1);
    EXPECT_EQ(meshConsistencyFault(mesh, &before), "");
}

TEST(TriangleMeshConsistencyCheck, FindsBrokenMeshes)
{
    MeshOver<unsigned char> m(Rect(0, 0, 4, 4), [](int, int) { return 0; });
    TriangleMesh<unsigned char> &mesh = *m.mesh;
    const std::vector<EdgeTriangles> before = edgePairsSnapshot(mesh);
    const int d = mesh.firstDiagonalEdge + 4;

    std::swap(mesh.edgeTriangles[d].first, mesh.edgeTriangles[d].second);
    EXPECT_EQ(meshConsistencyFault(mesh), ""); // still a valid mesh ...
    EXPECT_NE(meshConsistencyFault(mesh, &before), ""); // ... but the slots moved
    std::swap(mesh.edgeTriangles[d].first, mesh.edgeTriangles[d].second);

    mesh.triangles[8][0] = mesh.triangles[8][1];
    EXPECT_NE(meshConsistencyFault(mesh), "");
    mesh.build(never);
    mesh.edgeTriangles[0].second = 5;
    EXPECT_NE(meshConsistencyFault(mesh), "");
    mesh.build(never);
    // Sides listed out of order: each edge then seems to join other vertices.
    std::rotate(mesh.triangleEdges[8].begin(), mesh.triangleEdges[8].begin() + 1, mesh.triangleEdges[8].end());
    EXPECT_NE(meshConsistencyFault(mesh), "");
}

// Grid positions come from ids by a multiplication instead of a division; it
// must agree with the division for every id an int can hold.
TEST(TriangleMeshTopology, GridPositionsOfIdsOnWideGrids)
{
    for (int w : {1, 2, 3, 7, 640, 4097, 65535, 100003}) {
        SCOPED_TRACE(w);
        MeshOver<unsigned char> m(Rect(0, 0, w, 1), [](int, int) { return 0; });
        std::vector<long long> ids = {0, 1, w - 1, w, 2LL * w - 1, 2LL * w, 2147483647LL};
        for (long long k = 1; k * w < 2147483647LL; k = k * 3 + 1) {
            ids.push_back(k * w - 1);
            ids.push_back(k * w);
        }
        std::uint32_t r = 99;
        for (int i = 0; i < 2000; ++i) {
            r = r * 1664525u + 1013904223u;
            ids.push_back(r >> 1);
        }
        for (long long id : ids) {
            if (id < 0 || id > 2147483647LL)
                continue;
            const int v = int(id);
            ASSERT_EQ(m.mesh->vertexPosition(v), Point(v % w, v / w)) << v;
        }
    }
}
