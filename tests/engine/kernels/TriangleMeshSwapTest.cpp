// Edge-swap optimisation: edge costs, the swap rules, and a consistent mesh
// after every single and double swap on random and photographic regions.
#include "MeshTestSupport.h"

#include "engine/kernels/MeshEnlarger.h"
#include "engine/kernels/TriangleMeshConsistency.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

using namespace meshtest;

namespace {

const NeverAbort never;

// The active edges as a swap pass takes them: ascending ids, their bits
// cleared.
template <typename T>
std::vector<int> takeActiveEdges(TriangleMesh<T> &mesh)
{
    // Each word covers 64 edge ids. Taking the bits also clears them in the mesh, so a second call
    // returns only edges activated in between.
    std::vector<std::uint64_t> bits(mesh.activeWordCount());
    const int n = mesh.takeActiveBits(bits.data());
    std::vector<int> edges;
    // Clearing the lowest set bit each round yields ids in ascending order: bit 3 of word 2 is
    // edge 2 * 64 + 3 = 131.
    for (std::size_t w = 0; w < bits.size(); ++w)
        for (std::uint64_t b = bits[w]; b; b &= b - 1)
            edges.push_back(int(w * 64) + __builtin_ctzll(b));
    EXPECT_EQ(int(edges.size()), n);
    return edges;
}

// The photograph's boats: hulls, oars and shingle.
const int photoLeft = 1200;
const int photoTop = 880;

// Successful swapEdges calls, split by their result. A double swap counts once in doubles, and
// again in cases under each outer edge whose ends it changed.
struct SwapTally
{
    int singles = 0;
    int doubles = 0;
    int cases[4] = {0, 0, 0, 0}; // double swaps by the outer edge swapped second: A pd, B dq, C ep, D qe
};

// Runs the swap passes as runSwapPasses does, checking the whole mesh after
// every swap, and records which double-swap cases occurred.
template <typename T>
SwapTally swapCheckingEverySwap(TriangleMesh<T> &mesh, int level)
{
    SwapTally tally;
    // Has to come before the first takeActiveEdges, because it marks the edges that the first pass
    // examines.
    mesh.beginSwapPasses(level, nullptr, never);
    EXPECT_EQ(meshConsistencyFault(mesh), "");
    for (int pass = 0; pass < 2; ++pass) {
        // The list is fixed when the pass starts. Edges activated by swaps during this pass are
        // left in the mesh's bits and form the list of the next one.
        const std::vector<int> list = takeActiveEdges(mesh);
        const int n = int(list.size());
        for (int i = 0; i < n; ++i) {
            const int e = list[i];
            // Taken before each swap, so that the check can also detect a neighbouring triangle
            // that moved to the other slot of its edge, which a check of the mesh alone accepts.
            const std::vector<EdgeTriangles> before = edgePairsSnapshot(mesh);
            // Stays at -1 for a border edge, which has a triangle on one side only and so no full
            // quad around it.
            int outer[4] = {-1, -1, -1, -1};
            EdgeVertices outerBefore[4] = {};
            if (!mesh.isBorderEdge(e)) {
                const int t0 = mesh.edgeTriangles[e].first, t1 = mesh.edgeTriangles[e].second;
                // otherEdges puts the edge touching the given vertex first. Asking with the high
                // end therefore returns ep and qe as first and pd and dq as second, and the four
                // assignments below rearrange them into the order A to D.
                const int high = mesh.edgeEnds(e).high;
                const EdgeIdPair a = mesh.otherEdges(e, t0, high); // ep, pd
                const EdgeIdPair b = mesh.otherEdges(e, t1, high); // qe, dq
                outer[0] = a.second;
                outer[1] = b.second;
                outer[2] = a.first;
                outer[3] = b.first;
                for (int k = 0; k < 4; ++k)
                    outerBefore[k] = mesh.edgeEnds(outer[k]);
            }
            // 0 means nothing changed, 1 a single swap, and other values a double swap.
            const int result = mesh.swapEdges(e, never);
            if (result == 0)
                continue;
            const std::string fault = meshConsistencyFault(mesh, &before);
            EXPECT_EQ(fault, "") << "after swapping edge " << e << " (" << result << ")";
            // Further swaps would start from a broken mesh and bury the first fault under its
            // consequences, so the partial tally is returned.
            if (!fault.empty())
                return tally;
            if (result == 1) {
                ++tally.singles;
            } else {
                ++tally.doubles;
                // A swapped edge keeps its id and only gets new end vertices. Comparing the ends
                // of the four outer edges with those saved before the call therefore shows which
                // of them was swapped second.
                for (int k = 0; k < 4; ++k)
                    if (mesh.edgeEnds(outer[k]).low != outerBefore[k].low ||
                        mesh.edgeEnds(outer[k]).high != outerBefore[k].high)
                        ++tally.cases[k];
            }
        }
    }
    return tally;
}

// Compares vertex triples slot by slot, so the same triangles in another order, or with their
// corners rotated, count as different. Both meshes must have come from the same sequence of flips.
template <typename T>
void expectSameTopology(const TriangleMesh<T> &a, const TriangleMesh<T> &b)
{
    // Returns from this helper on a mismatch, before the loop could index past the shorter mesh.
    ASSERT_EQ(a.triangleCount, b.triangleCount);
    int differing = 0;
    for (int t = 0; t < a.triangleCount; ++t)
        differing += a.triangles[t] != b.triangles[t];
    EXPECT_EQ(differing, 0);
}

} // namespace

// The expected costs follow |g1| |g2| - g1 . g2 for the luminance gradients of the two triangles:
// zero when they point the same way or one is flat, and largest when they oppose each other.
TEST(TriangleMeshEdgeCost, PlanesMeetingAlongAnEdge)
{
    // Vertex ids on a 3 x 2 grid: (x, y) is 3y + x. Edge u-w is the vertical
    // (1,0)-(1,1); s = (0,0) lies left of it and t = (2,0) right of it.
    struct Case
    {
        const char *what;
        int left0, middle0, right0, middle1; // L at (0,0), (1,0), (2,0), (1,1)
        double cost;
    };
    // The x gradients are middle0 - left0 and right0 - middle0, and both sides share the y
    // gradient middle1 - middle0. In the third case that gives (4, 2) and (-1, 2), whose dot
    // product is -4 + 4 = 0, leaving the product of the lengths, 10.
    const Case cases[] = {
        {"one plane", 10, 13, 16, 20, 0.0},
        {"opposite gradients -7 and 7: 2|g|^2", 17, 10, 17, 10, 98.0},
        {"perpendicular gradients (4,2) and (-1,2): sqrt(20) sqrt(5)", 6, 10, 9, 12, 10.0},
        {"one flat side", 10, 10, 30, 10, 0.0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // The outer pixels of row 1 continue the plane of their side, 20 - 3 = 17 on the left in
        // the first case. The cost calls below do not name these vertices.
        MeshOver<unsigned char> m(Rect(0, 0, 3, 2), [&](int x, int y) {
            if (y == 1)
                return x == 1 ? c.middle1 : c.middle1 + (x == 0 ? c.left0 - c.middle0 : c.right0 - c.middle0);
            return x == 0 ? c.left0 : (x == 1 ? c.middle0 : c.right0);
        });
        EXPECT_DOUBLE_EQ(m.mesh->edgeCost(1, 4, 0, 2), c.cost);
        // Exchanging the arguments may round differently, hence the tolerance.
        EXPECT_NEAR(m.mesh->edgeCost(4, 1, 2, 0), c.cost, 1e-9); // ends and sides exchanged
    }
    MeshOver<unsigned short> wide(Rect(0, 0, 3, 2), [](int x, int) { return x == 1 ? 10000 : 11000; });
    EXPECT_DOUBLE_EQ(wide.mesh->edgeCost(1, 4, 0, 2), 2.0 * 1000.0 * 1000.0);
}

TEST(TriangleMeshEdgeCost, NeverNegativeForEightBitLuminanceWithinThirteenSteps)
{
    // The swap passes skip the new costs in flat surroundings on this
    // promise. Random pairs of triangles on opposite sides of their edge,
    // every vertex inside a 14 x 14 box, half of them on one luminance plane
    // (parallel normals, where rounding would show first).
    std::uint32_t seed = 2024;
    // A fixed seed repeats the same sequence on every run. The low eight bits are dropped because
    // they have short periods in a generator of this kind.
    const auto next = [&](int n) {
        seed = seed * 1664525u + 1013904223u;
        return int((seed >> 8) % std::uint32_t(n));
    };
    int checked = 0;
    int planar = 0;
    // Only accepted samples are counted, so rejected ones do not reduce the coverage.
    while (checked < 200000) {
        int x[4], y[4], L[4];
        for (int k = 0; k < 4; ++k) {
            x[k] = next(14);
            y[k] = next(14);
        }
        // Cross product whose sign tells on which side of the line u-w a vertex lies. It is 0 for
        // a vertex on the line and also when u and w coincide, so the product test below rejects
        // degenerate triangles too.
        const auto side = [&](int k) { return (x[1] - x[0]) * (y[k] - y[0]) - (y[1] - y[0]) * (x[k] - x[0]); };
        if (!(side(2) * side(3) < 0))
            continue; // s and t must lie strictly on opposite sides of u-w
        const bool onePlane = next(2) == 0;
        const int a = next(19) - 9, b = next(19) - 9, c = next(256);
        bool inRange = true;
        for (int k = 0; k < 4; ++k) {
            // A plane can leave the 8-bit range: c = 200 with a = 9 at x = 13, y = 0 gives 317.
            // Such samples are dropped, since clamping them would bend the plane.
            L[k] = onePlane ? c + a * x[k] + b * y[k] : next(256);
            inRange = inRange && L[k] >= 0 && L[k] <= 255;
        }
        if (!inRange)
            continue;
        CostVertex v[4];
        for (int k = 0; k < 4; ++k)
            v[k] = {double(x[k]), double(y[k]), double(L[k])};
        const double cost = TriangleMesh<unsigned char>::edgeCost(v[0], v[1], v[2], v[3]);
        ASSERT_GE(cost, 0.0) << x[0] << "," << y[0] << " " << x[1] << "," << y[1] << " " << x[2] << "," << y[2]
                             << " " << x[3] << "," << y[3];
        if (onePlane) {
            // Exact, without a tolerance: even a tiny negative remainder would break the promise.
            ASSERT_EQ(cost, 0.0);
            ++planar;
        }
        ++checked;
    }
    // Guards against the range check rejecting so many planes that the parallel case goes almost
    // untested.
    EXPECT_GT(planar, 10000);
}

// Every triangle of a ramp has the same gradient, so each edge must cost exactly 0 and no swap can
// gain anything. The largest values, 39 + 78 = 117 and 6300 + 18900 = 25200, fit their sample
// types, so the ramp never wraps.
TEST(TriangleMeshSwap, LinearRampCostsNothingAndSwapsNothing)
{
    for (int level : {3, 4}) {
        SCOPED_TRACE(level);
        MeshOver<unsigned char> m8(Rect(0, 0, 40, 40), [](int x, int y) { return x + 2 * y; });
        MeshOver<unsigned short> m16(Rect(0, 0, 64, 64), [](int x, int y) { return 100 * x + 300 * y; });
        // Never optimised, so these still hold the initial diagonals to compare with.
        MeshOver<unsigned char> fresh8(Rect(0, 0, 40, 40), [](int, int) { return 0; });
        MeshOver<unsigned short> fresh16(Rect(0, 0, 64, 64), [](int, int) { return 0; });
        m8.mesh->diagonalThreshold = 0;
        m16.mesh->diagonalThreshold = 0;
        m8.mesh->optimise(level, 2, nullptr, never);
        m16.mesh->optimise(level, 2, nullptr, never);
        for (int e = 0; e < m8.mesh->edgeCount; ++e)
            ASSERT_EQ(m8.mesh->edgeCosts[e], 0.0) << e;
        for (int e = 0; e < m16.mesh->edgeCount; ++e)
            ASSERT_EQ(m16.mesh->edgeCosts[e], 0.0) << e;
        expectSameTopology(*m8.mesh, *fresh8.mesh);
        expectSameTopology(*m16.mesh, *fresh16.mesh);
    }
}

TEST(TriangleMeshSwap, BorderEdgesAndNonConvexQuadsAreLeftAlone)
{
    // Three by two vertices; square (0,0) turned to the top-left to
    // bottom-right diagonal, so the middle vertical edge has a straight
    // corner: (0,0), (1,0), (2,0) in line.
    MeshOver<unsigned char> m(Rect(0, 0, 3, 2), [](int x, int y) { return (x * 37 + y * 91) % 200; });
    TriangleMesh<unsigned char> &mesh = *m.mesh;
    const int diagonal = mesh.firstDiagonalEdge;
    const double costs[5] = {0, 0, 0, 0, 0};
    const int top = 0, bottom = 2, left = mesh.horizontalEdgeCount, middle = left + 1;
    // Replaces diagonal 1-3 by 0-4. The middle edge 1-4 then lies between triangles {0, 1, 4} and
    // {1, 2, 4}, whose quad has vertices 0, 1 and 2 in line.
    mesh.flipEdge(0, 1, 4, 3, 0, 1, diagonal, top, middle, bottom, left, costs);
    mesh.beginSwapPasses(4, nullptr, never);
    ASSERT_EQ(meshConsistencyFault(mesh), "");
    // This also empties the active set, so anything found in it later was activated by swapEdges.
    EXPECT_EQ(int(takeActiveEdges(mesh).size()), mesh.edgeCount);

    // Rules out flat surroundings as the reason for a refusal, leaving only the border and
    // convexity rules.
    mesh.flatnessThreshold = 0;
    for (int e : {top, bottom, left, middle}) {
        EXPECT_EQ(mesh.swapEdges(e, never), 0) << e;
        EXPECT_EQ(takeActiveEdges(mesh), std::vector<int>()) << e;
    }
}

TEST(TriangleMeshSwap, FlatSurroundingsBlockSingleSwapsAwayFromTheBorder)
{
    // A gentle step across the initial diagonals: every corner gradient is
    // at most 2 * 20.
    const auto step = [](int x, int y) { return x > y ? 20 : 0; };
    // 0 shows that there are interior swaps to block, and 41 lies just above the largest corner
    // gradient of 40.
    for (float flatness : {0.0f, 41.0f}) {
        SCOPED_TRACE(flatness);
        MeshOver<unsigned char> m(Rect(0, 0, 14, 14), step);
        TriangleMesh<unsigned char> &mesh = *m.mesh;
        mesh.flatnessThreshold = flatness;
        mesh.beginSwapPasses(3, nullptr, never);
        const std::vector<int> list = takeActiveEdges(mesh);
        const int n = int(list.size());
        int swaps = 0, interiorSwaps = 0;
        for (int i = 0; i < n; ++i) {
            Point q[4];
            // Must be read before swapEdges changes the quad. It is false for a border edge, and
            // the value of onBorder then has no effect.
            const bool interior = mesh.quadCorners(list[i], q);
            bool onBorder = false;
            for (const Point &c : q)
                onBorder = onBorder || c.x == 0 || c.y == 0 || c.x == 13 || c.y == 13;
            if (mesh.swapEdges(list[i], never) == 1) {
                ++swaps;
                interiorSwaps += interior && !onBorder;
            }
        }
        if (flatness == 0.0f) {
            EXPECT_GT(interiorSwaps, 5);
        } else {
            EXPECT_EQ(interiorSwaps, 0); // only quads touching the outermost rows and columns
            EXPECT_GT(swaps, 0);
        }
        EXPECT_EQ(meshConsistencyFault(mesh), "");
    }
}

TEST(TriangleMeshSwap, ConsistentAfterEverySwapOnRandomRegions)
{
    for (int level : {3, 4}) {
        SCOPED_TRACE(level);
        const MeshEnlargerSettings s8 = meshEnlargerSettings<unsigned char>(0, Rect(0, 0, 10, 10), Rect(0, 0, 40, 40));
        MeshOver<unsigned char> m8(randomImage<unsigned char>(greyLayout(), Rect(0, 0, 32, 32), 7));
        m8.mesh->diagonalThreshold = s8.diagonalThreshold;
        m8.mesh->flatnessThreshold = s8.flatnessThreshold;
        // optimise orients the diagonals before swapping. The same order is needed here for the
        // comparison at the end of the test to hold.
        m8.mesh->orientDiagonals(level, nullptr, never);
        ASSERT_EQ(meshConsistencyFault(*m8.mesh), "");
        const SwapTally t8 = swapCheckingEverySwap(*m8.mesh, level);

        const MeshEnlargerSettings s16 = meshEnlargerSettings<unsigned short>(100, Rect(0, 0, 10, 10), Rect(0, 0, 40, 40));
        MeshOver<unsigned short> m16(randomImage<unsigned short>(PixelLayout::rgb(), Rect(0, 0, 28, 30), 11));
        m16.mesh->diagonalThreshold = s16.diagonalThreshold;
        m16.mesh->flatnessThreshold = s16.flatnessThreshold;
        m16.mesh->orientDiagonals(level, nullptr, never);
        ASSERT_EQ(meshConsistencyFault(*m16.mesh), "");
        const SwapTally t16 = swapCheckingEverySwap(*m16.mesh, level);

        EXPECT_GT(t8.singles, 50);
        EXPECT_GT(t16.singles, 50);
        // Level 3 makes single swaps only. At level 4 each case has to occur in at least one of
        // the two meshes, not in both.
        if (level == 3) {
            EXPECT_EQ(t8.doubles + t16.doubles, 0);
        } else {
            for (int k = 0; k < 4; ++k)
                EXPECT_GT(t8.cases[k] + t16.cases[k], 0) << "double-swap case " << "ABCD"[k];
        }

        // The same passes through runSwapPasses give the same mesh.
        MeshOver<unsigned char> again(randomImage<unsigned char>(greyLayout(), Rect(0, 0, 32, 32), 7));
        // Same seed, thresholds and number of passes as m8, so a difference would mean that the
        // checking loop no longer follows the real passes.
        again.mesh->diagonalThreshold = s8.diagonalThreshold;
        again.mesh->flatnessThreshold = s8.flatnessThreshold;
        again.mesh->optimise(level, 2, nullptr, never);
        expectSameTopology(*again.mesh, *m8.mesh);
    }
}

TEST(TriangleMeshSwap, ConsistentAfterEverySwapOnAPhotograph)
{
    if (!photoRegion<unsigned char>(photoLeft, photoTop, 48, 48))
        GTEST_SKIP() << "photograph missing: " << photoPath;
    for (int level : {3, 4}) {
        SCOPED_TRACE(level);
        const MeshEnlargerSettings s8 = meshEnlargerSettings<unsigned char>(50, Rect(0, 0, 10, 10), Rect(0, 0, 40, 40));
        MeshOver<unsigned char> m8(photoRegion<unsigned char>(photoLeft, photoTop, 48, 48));
        m8.mesh->diagonalThreshold = s8.diagonalThreshold;
        m8.mesh->flatnessThreshold = s8.flatnessThreshold;
        m8.mesh->orientDiagonals(level, nullptr, never);
        ASSERT_EQ(meshConsistencyFault(*m8.mesh), "");
        const SwapTally t8 = swapCheckingEverySwap(*m8.mesh, level);
        EXPECT_GT(t8.singles, 20);

        const MeshEnlargerSettings s16 = meshEnlargerSettings<unsigned short>(50, Rect(0, 0, 10, 10), Rect(0, 0, 40, 40));
        MeshOver<unsigned short> m16(photoRegion<unsigned short>(photoLeft, photoTop, 48, 48));
        m16.mesh->diagonalThreshold = s16.diagonalThreshold;
        m16.mesh->flatnessThreshold = s16.flatnessThreshold;
        m16.mesh->orientDiagonals(level, nullptr, never);
        ASSERT_EQ(meshConsistencyFault(*m16.mesh), "");
        const SwapTally t16 = swapCheckingEverySwap(*m16.mesh, level);
        EXPECT_GT(t16.singles, 20);
        // Only the total is required here, as a photograph need not produce all four cases.
        if (level == 4) {
            EXPECT_GT(t8.doubles + t16.doubles, 0);
        }
    }
}

TEST(TriangleMeshSwap, SecondPassLeavesItsActivationsAndAbortsPropagate)
{
    MeshOver<unsigned char> m(randomImage<unsigned char>(greyLayout(), Rect(0, 0, 24, 24), 3));
    m.mesh->optimise(4, 2, nullptr, never);
    const int left = int(takeActiveEdges(*m.mesh).size());
    EXPECT_GT(left, 0); // activated in the second pass, never examined

    MeshOver<unsigned char> one(randomImage<unsigned char>(greyLayout(), Rect(0, 0, 24, 24), 3));
    one.mesh->optimise(4, 1, nullptr, never);
    // These are the edges a second pass would start from.
    const int afterOne = int(takeActiveEdges(*one.mesh).size());
    EXPECT_GT(afterOne, left); // the second pass consumed the first pass's activations

    MeshOver<unsigned char> aborted(randomImage<unsigned char>(greyLayout(), Rect(0, 0, 24, 24), 3));
    AbortAfter abort(3); // passes the three tests before the cost pass
    EXPECT_THROW(aborted.mesh->runSwapPasses(4, 2, nullptr, abort), RenderAbortException);
    // Each test lowers the counter, 3 to 2, 1, 0 and then -1, where it throws. Exactly -1 shows
    // that no further test followed the abort.
    EXPECT_EQ(abort.remaining, -1);
}
