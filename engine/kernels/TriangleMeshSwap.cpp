// Edge-swap optimisation of the triangle mesh: per-edge costs of how much
// the luminance planes of neighbouring triangles disagree, and greedy passes
// of single and double diagonal swaps that lower them, so that triangle
// edges come to run along the image's edges.
#include "engine/kernels/TriangleMesh.h"

#include "engine/pipeline/AbortTester.h"
#include "image/Allocation.h"
#include "image/ProgressUpdateSink.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace {

inline int popcount64(std::uint64_t v)
{
    return __builtin_popcountll(v);
}

} // namespace

template <typename T>
double TriangleMesh<T>::edgeCost(int u, int w, int s, int t) const
{
    const Point pu = vertexPosition(u);
    const Point pw = vertexPosition(w);
    const Point ps = vertexPosition(s);
    const Point pt = vertexPosition(t);
    const double uL = workSample(pu.x, pu.y);

    const double ax = double(ps.x - pu.x), ay = double(ps.y - pu.y);
    const double aL = double(workSample(ps.x, ps.y)) - uL;
    const double bx = double(pw.x - pu.x), by = double(pw.y - pu.y);
    const double bL = double(workSample(pw.x, pw.y)) - uL;
    const double cx = double(pt.x - pu.x), cy = double(pt.y - pu.y);
    const double cL = double(workSample(pt.x, pt.y)) - uL;

    // Normals of the two triangles' luminance planes; their horizontal parts
    // over their vertical parts are the planes' gradients.
    const double fx = ay * bL - aL * by;
    const double fy = aL * bx - ax * bL;
    const double fz = ax * by - ay * bx;
    const double gx = by * cL - bL * cy;
    const double gy = bL * cx - bx * cL;
    const double gz = bx * cy - by * cx;

    return (std::sqrt((fx * fx + fy * fy) * (gx * gx + gy * gy)) - fx * gx - fy * gy) / (fz * gz);
}

template <typename T>
void TriangleMesh<T>::optimise(int meshLevel, int swapPasses, ProgressUpdateSink *progress,
                               const AbortTester &abort)
{
    abort.testAbort();
    ProgressRange orientRange(progress, 0.0, 0.1);
    orientDiagonals(meshLevel, &orientRange, abort);
    if (meshLevel == 3 || meshLevel == 4) {
        ProgressRange swapRange(progress, 0.1, 1.0);
        runSwapPasses(meshLevel, swapPasses, &swapRange, abort);
    }
}

template <typename T>
void TriangleMesh<T>::beginSwapPasses(int level, ProgressUpdateSink *progress, const AbortTester &abort)
{
    abort.testAbort();
    lookAhead = level >= 4;
    abort.testAbort();

    const std::size_t words = (std::size_t(edgeCount) + 63) / 64;
    std::fill(activeEdges.get(), activeEdges.get() + words, ~std::uint64_t(0));
    // Bits past the last edge stay clear, so that they never reach a pass list.
    if (edgeCount % 64 != 0)
        activeEdges[words - 1] = (std::uint64_t(1) << (edgeCount % 64)) - 1;
    abort.testAbort();

    edgeCosts = allocateArray<double>(std::size_t(edgeCount));
    ProgressRange costRange(progress, 0.1, 0.2);
    for (int i = 0; i < edgeCount; ++i) {
        if (i % 1000 == 0) {
            costRange.update(double(i) / double(edgeCount));
            abort.testAbort();
        }
        const EdgeTriangles &pair = edgeTriangles[i];
        if (pair.second < 0) {
            edgeCosts[i] = 0.0;
            continue;
        }
        const int d = edgeVertices[i].low;
        const int e = edgeVertices[i].high;
        edgeCosts[i] = edgeCost(d, e, thirdVertex(pair.first, d, e), thirdVertex(pair.second, d, e));
    }
}

template <typename T>
std::unique_ptr<int[]> TriangleMesh<T>::takeActiveEdges(int &count)
{
    const std::size_t words = (std::size_t(edgeCount) + 63) / 64;
    int n = 0;
    for (std::size_t i = 0; i < words; ++i)
        n += popcount64(activeEdges[i]);
    std::unique_ptr<int[]> list = allocateArray<int>(std::size_t(n));
    int k = 0;
    for (std::size_t i = 0; i < words; ++i) {
        std::uint64_t bits = activeEdges[i];
        activeEdges[i] = 0;
        while (bits) {
            const int bit = __builtin_ctzll(bits);
            list[k++] = int(i * 64) + bit;
            bits &= bits - 1;
        }
    }
    count = n;
    return list;
}

template <typename T>
void TriangleMesh<T>::runSwapPasses(int level, int passes, ProgressUpdateSink *progress,
                                    const AbortTester &abort)
{
    beginSwapPasses(level, progress, abort);
    ProgressRange passesRange(progress, 0.2, 1.0);
    for (int k = 0; k < passes; ++k) {
        ProgressRange passRange(&passesRange, double(k) / double(passes), double(k + 1) / double(passes));
        int n = 0;
        const std::unique_ptr<int[]> list = takeActiveEdges(n);
        for (int i = 0; i < n; ++i) {
            if (i % 1000 == 0)
                passRange.update(double(i) / double(n));
            swapEdges(list[i], abort);
        }
    }
}

template <typename T>
bool TriangleMesh<T>::isFlat(int p, int d, int q, int e) const
{
    const int corners[4] = {p, d, q, e};
    int largest = 0;
    for (int v : corners) {
        const Point c = vertexPosition(v);
        if (c.x < 1 || c.x > width - 2 || c.y < 1 || c.y > height - 2)
            return false;
        const int g = std::abs(viewSample(c.x + 1, c.y) - viewSample(c.x - 1, c.y)) +
                      std::abs(viewSample(c.x, c.y + 1) - viewSample(c.x, c.y - 1));
        largest = std::max(largest, g);
    }
    return flatnessThreshold > float(largest);
}

template <typename T>
int TriangleMesh<T>::swapEdges(int E, const AbortTester &abort)
{
    if (swapCallCount.fetch_add(1u, std::memory_order_relaxed) % 1000u == 0u)
        abort.testAbort();

    const EdgeTriangles pair = edgeTriangles[E];
    if (pair.second < 0)
        return 0;
    const int T0 = pair.first;
    const int T1 = pair.second;
    const int d = edgeVertices[E].low;
    const int e = edgeVertices[E].high;
    const int p = thirdVertex(T0, d, e);
    const int q = thirdVertex(T1, d, e);
    const Point P = vertexPosition(p), D = vertexPosition(d), Q = vertexPosition(q), V = vertexPosition(e);
    if (!isStrictlyConvexQuad(P, D, Q, V))
        return 0;

    const EdgeIdPair edges0 = otherEdges(E, T0, e);
    const int ep = edges0.first;
    const int pd = edges0.second;
    const EdgeIdPair edges1 = otherEdges(E, T1, e);
    const int qe = edges1.first;
    const int dq = edges1.second;

    const FarVertex nPd = farVertexAcross(pd, T0);
    const FarVertex nDq = farVertexAcross(dq, T1);
    const FarVertex nQe = farVertexAcross(qe, T1);
    const FarVertex nEp = farVertexAcross(ep, T0);
    const int rPd = nPd.vertex, rDq = nDq.vertex, rQe = nQe.vertex, rEp = nEp.vertex;

    double sOld = edgeCosts[E] + edgeCosts[pd] + edgeCosts[dq] + edgeCosts[qe] + edgeCosts[ep];

    // Costs after swapping E to p-q.
    const double newE = edgeCost(q, p, d, e);
    const double newPd = costOrZero(d, p, rPd, q);
    const double newDq = costOrZero(q, d, rDq, p);
    const double newQe = costOrZero(e, q, rQe, p);
    const double newEp = costOrZero(p, e, rEp, q);
    const double sNew = newE + newPd + newDq + newQe + newEp;

    // In flat surroundings noise alone would decide; leave single swaps out.
    if (isFlat(p, d, q, e))
        sOld = 0.0;
    if (!(sOld > sNew) && !lookAhead)
        return 0;

    // Ring edges: the two further edges of each neighbour triangle, named
    // after the neighbour: d-r_pd, p-r_pd; q-r_dq, d-r_dq; e-r_qe, q-r_qe;
    // e-r_ep, p-r_ep.
    const EdgeIdPair ringPd = otherEdges(pd, nPd.triangle, d);
    const EdgeIdPair ringDq = otherEdges(dq, nDq.triangle, q);
    const EdgeIdPair ringQe = otherEdges(qe, nQe.triangle, e);
    const EdgeIdPair ringEp = otherEdges(ep, nEp.triangle, e);
    const int ringEdge[8] = {ringPd.first, ringPd.second, ringDq.first, ringDq.second,
                             ringQe.first, ringQe.second, ringEp.first, ringEp.second};
    const int ringOwner[8] = {nPd.triangle, nPd.triangle, nDq.triangle, nDq.triangle,
                              nQe.triangle, nQe.triangle, nEp.triangle, nEp.triangle};

    if (sOld > sNew) {
        const double costs[5] = {newE, newPd, newDq, newQe, newEp};
        flipEdge(p, d, q, e, T0, T1, E, pd, dq, qe, ep, costs);
        activate(pd);
        activate(dq);
        activate(qe);
        activate(ep);
        for (int k = 0; k < 8; ++k)
            activate(ringEdge[k]);
        if (lookAhead) {
            for (int k = 0; k < 8; ++k) {
                if (ringEdge[k] < 0)
                    continue;
                const EdgeIdPair third = otherEdgesAcross(ringEdge[k], ringOwner[k], -1);
                activate(third.first);
                activate(third.second);
            }
        }
        return 1;
    }

    // Look-ahead: what lies beyond each ring edge, as the mesh stands now.
    int beyond[8];
    int far[8];
    double ringCost[8];
    double R = 0.0;
    for (int k = 0; k < 8; ++k) {
        beyond[k] = -1;
        far[k] = -1;
        ringCost[k] = 0.0;
        if (ringEdge[k] < 0)
            continue;
        const FarVertex b = farVertexAcross(ringEdge[k], ringOwner[k]);
        beyond[k] = b.triangle;
        far[k] = b.vertex;
        if (b.vertex >= 0)
            ringCost[k] = edgeCosts[ringEdge[k]];
        R += ringCost[k];
    }
    const double sOld2 = sOld + R;

    // One case of the double swap: E to p-q, then the outer edge named by
    // the case to its new diagonal.
    int outer = -1;          // the outer edge swapped second
    int ringA = -1, ringB = -1; // indices of that edge's ring edges
    int a = 0, b = 0, c = 0, dd = 0, t0 = 0, t1 = 0, ab = 0, bc = 0, cd = 0, da = 0;
    double second[5] = {0, 0, 0, 0, 0};

    bool chosen = false;
    if (!chosen && rPd >= 0 && isStrictlyConvexQuad(P, vertexPosition(rPd), D, Q)) { // case A
        const double cE = edgeCost(q, p, rPd, e);
        const double cDiag = edgeCost(q, rPd, d, p);
        const double cDq = costOrZero(d, q, rPd, rDq);
        const double cPR = costOrZero(rPd, p, far[1], q);
        const double cDR = costOrZero(d, rPd, far[0], q);
        const double sNew2 = cE + cDiag + cDq + cPR + cDR + newQe + newEp + R - ringCost[0] - ringCost[1];
        if (sOld2 > sNew2) {
            chosen = true;
            outer = pd;
            ringA = 0;
            ringB = 1;
            a = rPd, b = d, c = q, dd = p, t0 = nPd.triangle, t1 = T0;
            ab = ringEdge[0], bc = dq, cd = E, da = ringEdge[1];
            second[0] = cDiag, second[1] = cDR, second[2] = cDq, second[3] = cE, second[4] = cPR;
        }
    }
    if (!chosen && rDq >= 0 && isStrictlyConvexQuad(P, D, vertexPosition(rDq), Q)) { // case B
        const double cE = edgeCost(q, p, rDq, e);
        const double cDiag = edgeCost(rDq, p, d, q);
        const double cPd = costOrZero(d, p, rPd, rDq);
        const double cDR = costOrZero(rDq, d, far[3], p);
        const double cQR = costOrZero(q, rDq, far[2], p);
        const double sNew2 = cE + cDiag + cPd + cDR + cQR + newQe + newEp + R - ringCost[2] - ringCost[3];
        if (sOld2 > sNew2) {
            chosen = true;
            outer = dq;
            ringA = 2;
            ringB = 3;
            a = p, b = d, c = rDq, dd = q, t0 = T0, t1 = nDq.triangle;
            ab = pd, bc = ringEdge[3], cd = ringEdge[2], da = E;
            second[0] = cDiag, second[1] = cPd, second[2] = cDR, second[3] = cQR, second[4] = cE;
        }
    }
    if (!chosen && rEp >= 0 && isStrictlyConvexQuad(P, Q, V, vertexPosition(rEp))) { // case C
        const double cE = edgeCost(p, q, rEp, d);
        const double cDiag = edgeCost(q, rEp, p, e);
        const double cQe = costOrZero(e, q, rQe, rEp);
        const double cER = costOrZero(rEp, e, far[6], q);
        const double cPR = costOrZero(p, rEp, far[7], q);
        const double sNew2 = cE + cDiag + cQe + cER + cPR + newPd + newDq + R - ringCost[6] - ringCost[7];
        if (sOld2 > sNew2) {
            chosen = true;
            outer = ep;
            ringA = 6;
            ringB = 7;
            a = rEp, b = p, c = q, dd = e, t0 = nEp.triangle, t1 = T1;
            ab = ringEdge[7], bc = E, cd = qe, da = ringEdge[6];
            second[0] = cDiag, second[1] = cPR, second[2] = cE, second[3] = cQe, second[4] = cER;
        }
    }
    if (!chosen && rQe >= 0 && isStrictlyConvexQuad(P, Q, vertexPosition(rQe), V)) { // case D
        const double cE = edgeCost(p, q, rQe, d);
        const double cDiag = edgeCost(p, rQe, e, q);
        const double cEp = costOrZero(p, e, rEp, rQe);
        const double cQR = costOrZero(rQe, q, far[5], p);
        const double cER = costOrZero(e, rQe, far[4], p);
        const double sNew2 = cE + cDiag + cEp + cQR + cER + newPd + newDq + R - ringCost[4] - ringCost[5];
        if (sOld2 > sNew2) {
            chosen = true;
            outer = qe;
            ringA = 4;
            ringB = 5;
            a = p, b = q, c = rQe, dd = e, t0 = T1, t1 = nQe.triangle;
            ab = E, bc = ringEdge[5], cd = ringEdge[4], da = ep;
            second[0] = cDiag, second[1] = cE, second[2] = cQR, second[3] = cER, second[4] = cEp;
        }
    }
    if (!chosen)
        return 0;

    const double first[5] = {newE, newPd, newDq, newQe, newEp};
    flipEdge(p, d, q, e, T0, T1, E, pd, dq, qe, ep, first);
    flipEdge(a, b, c, dd, t0, t1, outer, ab, bc, cd, da, second);

    // The third ring all round, from the triangles beyond the ring edges as
    // they stood before the swaps.
    for (int k = 0; k < 8; ++k) {
        if (ringEdge[k] < 0 || beyond[k] < 0)
            continue;
        const EdgeIdPair third = otherEdges(ringEdge[k], beyond[k], -1);
        activate(third.first);
        activate(third.second);
    }
    // The fourth ring on the side of the second swap.
    for (int k : {ringA, ringB}) {
        if (ringEdge[k] < 0 || beyond[k] < 0)
            continue;
        const EdgeIdPair third = otherEdges(ringEdge[k], beyond[k], -1);
        for (int f : {third.first, third.second}) {
            if (f < 0)
                continue;
            const EdgeIdPair fourth = otherEdgesAcross(f, beyond[k], -1);
            activate(fourth.first);
            activate(fourth.second);
        }
    }
    return 2;
}

#define AMPLIRO_INSTANTIATE_MESH_SWAP(T)                                                                   \
    template double TriangleMesh<T>::edgeCost(int, int, int, int) const;                                  \
    template void TriangleMesh<T>::optimise(int, int, ProgressUpdateSink *, const AbortTester &);         \
    template void TriangleMesh<T>::beginSwapPasses(int, ProgressUpdateSink *, const AbortTester &);       \
    template std::unique_ptr<int[]> TriangleMesh<T>::takeActiveEdges(int &);                              \
    template void TriangleMesh<T>::runSwapPasses(int, int, ProgressUpdateSink *, const AbortTester &);    \
    template bool TriangleMesh<T>::isFlat(int, int, int, int) const;                                      \
    template int TriangleMesh<T>::swapEdges(int, const AbortTester &);

AMPLIRO_INSTANTIATE_MESH_SWAP(unsigned char)
AMPLIRO_INSTANTIATE_MESH_SWAP(unsigned short)
