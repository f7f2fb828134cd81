// Consistency check of a triangle mesh: incidence, slot order, orientation
// and area, and cached costs.
#include "engine/kernels/TriangleMeshConsistency.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <sstream>

namespace {

// Twice the signed area of triangle a, b, c.
std::int64_t twiceArea(Point a, Point b, Point c)
{
    // The first factor of each product is widened before multiplying, so the products are formed
    // in 64 bits. The sign tells on which side of the line from a to b the point c lies: (0,0),
    // (1,0), (0,1) gives 1, half a unit square.
    return std::int64_t(b.x - a.x) * (c.y - a.y) - std::int64_t(b.y - a.y) * (c.x - a.x);
}

int sign(std::int64_t v)
{
    return v > 0 ? 1 : (v < 0 ? -1 : 0);
}

} // namespace

// The copy is indexed by edge id and owns its pairs, so later swaps in the mesh leave it as it
// was.
template <typename T>
std::vector<EdgeTriangles> edgePairsSnapshot(const TriangleMesh<T> &mesh)
{
    return std::vector<EdgeTriangles>(mesh.edgeTriangles.get(), mesh.edgeTriangles.get() + mesh.edgeCount);
}

// Stops at the first fault, and the order of the checks matters: counts come before ids, and ids
// before anything that uses them as an index. The triangle loop runs before the edge loop, which
// relies on the triangles' ids being in range.
template <typename T>
std::string meshConsistencyFault(const TriangleMesh<T> &mesh, const std::vector<EdgeTriangles> *previousPairs)
{
    std::ostringstream fault;
    const int W = mesh.width;
    const int H = mesh.height;
    // A 4 x 3 grid has 6 squares, 9 horizontal and 8 vertical edges, hence 12 triangles and 6 + 9
    // + 8 = 23 edges. A grid one vertex wide has no squares but still has vertical edges.
    const std::int64_t squares = (W > 0 && H > 0) ? std::int64_t(W - 1) * (H - 1) : 0;
    const std::int64_t horizontal = W > 0 ? std::int64_t(H) * (W - 1) : 0;
    const std::int64_t vertical = H > 0 ? std::int64_t(W) * (H - 1) : 0;
    // Edge ids run horizontals first, then verticals, then one diagonal per square. The edge loop
    // below decodes grid positions from this layout.
    if (mesh.triangleCount != 2 * squares || mesh.edgeCount != horizontal + vertical + squares ||
        mesh.horizontalEdgeCount != horizontal || mesh.firstDiagonalEdge != horizontal + vertical) {
        fault << "counts do not match a " << W << " x " << H << " grid";
        return fault.str();
    }
    const int vertexCount = W * H;
    const int E = mesh.edgeCount;

    std::int64_t areaSum = 0;
    for (int t = 0; t < mesh.triangleCount; ++t) {
        const std::array<int, 3> &v = mesh.triangles[t];
        const std::array<int, 3> &te = mesh.triangleEdges[t];
        for (int k = 0; k < 3; ++k) {
            if (v[k] < 0 || v[k] >= vertexCount) {
                fault << "triangle " << t << " has vertex id " << v[k] << " out of range";
                return fault.str();
            }
            if (te[k] < 0 || te[k] >= E) {
                fault << "triangle " << t << " has edge id " << te[k] << " out of range";
                return fault.str();
            }
        }
        if (v[0] == v[1] || v[1] == v[2] || v[0] == v[2] || te[0] == te[1] || te[1] == te[2] || te[0] == te[2]) {
            fault << "triangle " << t << " repeats a vertex or an edge";
            return fault.str();
        }
        // Each edge joins two of the triangle's vertices, and the three
        // edges leave out a different vertex each. An edge's vertices come
        // from its first triangle, so this also holds the two triangles of
        // an edge to the same two vertices.
        int leftOut = 0;
        // Side k joins corner k to the next one, wrapping round after the last. Side 0 leaves out
        // corner 2 and sets bit 4, side 1 leaves out corner 0 and sets bit 1, side 2 leaves out
        // corner 1 and sets bit 2, which makes 7 in all.
        for (int k = 0; k < 3; ++k) {
            const EdgeTriangles &firstPair = mesh.edgeTriangles[te[k]];
            // Must precede edgeEnds, which reads the vertices through this first triangle.
            if (firstPair.first < 0 || firstPair.first >= mesh.triangleCount) {
                fault << "edge " << te[k] << " of triangle " << t << " has no first triangle";
                return fault.str();
            }
            const EdgeVertices ev = mesh.edgeEnds(te[k]);
            const int a = v[k], b = v[k == 2 ? 0 : k + 1];
            // Compared as low and high because the triangle may run along the edge in either
            // direction.
            if (ev.low != std::min(a, b) || ev.high != std::max(a, b)) {
                fault << "edge " << te[k] << " is not side " << k << " of triangle " << t;
                return fault.str();
            }
            int missing = -1;
            int found = 0;
            for (int i = 0; i < 3; ++i) {
                if (v[i] == ev.low || v[i] == ev.high)
                    ++found;
                else
                    missing = i;
            }
            // Only with exactly two matches does missing name the one corner left out. With three
            // it would still be -1, and the shift below would be undefined.
            if (found != 2) {
                fault << "edge " << te[k] << " of triangle " << t << " does not join two of its vertices";
                return fault.str();
            }
            leftOut |= 1 << missing;
            const EdgeTriangles &pair = mesh.edgeTriangles[te[k]];
            // Either slot will do here; which one a triangle holds matters only against the
            // earlier snapshot.
            if (pair.first != t && pair.second != t) {
                fault << "edge " << te[k] << " does not list its triangle " << t;
                return fault.str();
            }
        }
        if (leftOut != 7) {
            fault << "triangle " << t << " lists one side twice";
            return fault.str();
        }
        const std::int64_t area =
            twiceArea(mesh.vertexPosition(v[0]), mesh.vertexPosition(v[1]), mesh.vertexPosition(v[2]));
        if (area == 0) {
            fault << "triangle " << t << " has no area";
            return fault.str();
        }
        // Triangles may wind either way, so the signed areas could cancel; the sum takes
        // magnitudes.
        areaSum += std::llabs(area);
    }
    // A unit square counts as 2 in doubled area, so a 3 x 3 grid with its 4 squares must reach 8.
    if (areaSum != 2 * squares) {
        fault << "triangle areas add up to " << areaSum << " half squares instead of " << 2 * squares;
        return fault.str();
    }

    for (int e = 0; e < E; ++e) {
        const EdgeTriangles &pair = mesh.edgeTriangles[e];
        // A grid one vertex wide or high has edges that belong to no triangle. Their vertices
        // cannot be read through a first triangle, so the remaining checks are skipped.
        if (mesh.triangleCount == 0) {
            if (pair.first != -1 || pair.second != -1) {
                fault << "edge " << e << " of a mesh without triangles lists a triangle";
                return fault.str();
            }
            continue;
        }
        if (pair.first < 0 || pair.first >= mesh.triangleCount) {
            fault << "edge " << e << " has no first triangle";
            return fault.str();
        }
        const EdgeVertices ev = mesh.edgeEnds(e);
        if (ev.low < 0 || ev.high >= vertexCount || !(ev.low < ev.high)) {
            fault << "edge " << e << " has vertices " << ev.low << ", " << ev.high;
            return fault.str();
        }
        // Grid-border edges: horizontal ones in the first and last rows,
        // vertical ones in the first and last columns.
        bool border = false;
        int gridLow = -1, gridHigh = -1;
        if (e < mesh.horizontalEdgeCount) {
            // There are W - 1 horizontal edges per row, and W is at least 2 here because triangles
            // exist. With W = 4, edge 7 is at y = 2, x = 1 and joins vertices 9 and 10.
            const int y = e / (W - 1), x = e % (W - 1);
            border = y == 0 || y == H - 1;
            gridLow = y * W + x;
            gridHigh = gridLow + 1;
        } else if (e < mesh.firstDiagonalEdge) {
            // Vertical edges come W to a row. In a 4 x 3 grid they start at id 9, so edge 13 gives
            // k = 4, y = 1, x = 0: a border edge joining vertices 4 and 8.
            const int k = e - mesh.horizontalEdgeCount;
            const int y = k / W, x = k % W;
            border = x == 0 || x == W - 1;
            gridLow = y * W + x;
            gridHigh = gridLow + W;
        }
        // An edge with a single triangle is never swapped, so its id still tells its vertices. An
        // interior edge keeps its id through a swap but gets new vertices, so its grid position is
        // not compared.
        if (border) {
            if (ev.low != gridLow || ev.high != gridHigh || pair.first < 0 || pair.second != -1) {
                fault << "border edge " << e << " was changed or does not keep its triangle in the first slot";
                return fault.str();
            }
        } else if (pair.first < 0 || pair.second < 0 || pair.first == pair.second) {
            fault << "interior edge " << e << " does not have two triangles";
            return fault.str();
        }
        for (int t : {pair.first, pair.second}) {
            if (t < 0)
                continue;
            // For the second slot this is the first check of the upper bound, and it must come
            // before the lookup in triangleEdges.
            if (t >= mesh.triangleCount) {
                fault << "edge " << e << " lists triangle id " << t << " out of range";
                return fault.str();
            }
            const std::array<int, 3> &te = mesh.triangleEdges[t];
            if (te[0] != e && te[1] != e && te[2] != e) {
                fault << "edge " << e << " lists triangle " << t << ", which does not contain it";
                return fault.str();
            }
        }
        if (!border) {
            const Point a = mesh.vertexPosition(ev.low), b = mesh.vertexPosition(ev.high);
            const int p = mesh.thirdVertex(pair.first, ev.low, ev.high);
            const int q = mesh.thirdVertex(pair.second, ev.low, ev.high);
            // For the edge from (0,0) to (1,1), the third vertex (1,0) gives -1 and (0,1) gives 1,
            // so the signs must differ.
            const int sp = sign(twiceArea(a, b, mesh.vertexPosition(p)));
            const int sq = sign(twiceArea(a, b, mesh.vertexPosition(q)));
            if (sp == 0 || sq == 0 || sp == sq) {
                fault << "the triangles of edge " << e << " do not lie on opposite sides of it";
                return fault.str();
            }
        }
        // Edges beyond the end of a shorter snapshot are not compared.
        if (previousPairs && e < int(previousPairs->size())) {
            const EdgeTriangles &old = (*previousPairs)[std::size_t(e)];
            // Only a move to the other slot is a fault. From (4, 9), the pair (4, 12) passes but
            // (12, 4) does not. The tests for >= 0 keep the -1 of an empty slot from matching.
            if ((old.first >= 0 && old.first == pair.second) || (old.second >= 0 && old.second == pair.first)) {
                fault << "edge " << e << " changed the slot of a triangle: (" << old.first << ", " << old.second
                      << ") became (" << pair.first << ", " << pair.second << ")";
                return fault.str();
            }
        }
        // The costs are allocated by beginSwapPasses; before that there is nothing to compare.
        if (mesh.edgeCosts) {
            const double c = mesh.edgeCosts[e];
            // Has to come before the tolerance test, where a NaN would compare false and pass.
            if (!std::isfinite(c)) {
                fault << "edge " << e << " has cost " << c;
                return fault.str();
            }
            if (border) {
                // An exact comparison is right because beginSwapPasses stores a literal 0.0 for an
                // edge without a second triangle.
                if (c != 0.0) {
                    fault << "border edge " << e << " has cost " << c;
                    return fault.str();
                }
            } else {
                const double expected = mesh.edgeCost(ev.low, ev.high, mesh.thirdVertex(pair.first, ev.low, ev.high),
                                                      mesh.thirdVertex(pair.second, ev.low, ev.high));
                // swapEdges may have computed the cost with the vertices in another order, so
                // rounding can differ. The fixed part governs small costs and the relative part
                // large ones: an expected 1000000 allows 0.002.
                if (std::fabs(c - expected) > 1e-3 + 1e-9 * std::fabs(expected)) {
                    fault << "edge " << e << " has cost " << c << " where its triangles give " << expected;
                    return fault.str();
                }
            }
        }
    }
    return std::string();
}

// The template bodies are visible only in this source file, so other sample types would fail to
// link unless instantiated here too.
template std::string meshConsistencyFault<unsigned char>(const TriangleMesh<unsigned char> &,
                                                         const std::vector<EdgeTriangles> *);
template std::string meshConsistencyFault<unsigned short>(const TriangleMesh<unsigned short> &,
                                                          const std::vector<EdgeTriangles> *);
template std::vector<EdgeTriangles> edgePairsSnapshot<unsigned char>(const TriangleMesh<unsigned char> &);
template std::vector<EdgeTriangles> edgePairsSnapshot<unsigned short>(const TriangleMesh<unsigned short> &);
