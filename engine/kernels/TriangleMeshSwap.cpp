// Edge-swap optimisation of the triangle mesh: per-edge costs of how much
// the luminance planes of neighbouring triangles disagree, and greedy passes
// of single and double diagonal swaps that lower them, so that triangle
// edges come to run along the image's edges.
#include "engine/kernels/TriangleMesh.h"

#include "engine/kernels/AbortTester.h"
#include "engine/kernels/RowStripes.h"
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

// Whether no edge cost among the quadrilateral P, D, Q, V and its neighbours'
// far vertices can come out negative. The cost's numerator is the rounded
// square root of |f|^2 |g|^2 less f.g; with 8-bit luminance and every vertex
// within 13 grid steps of every other across and down, every product and
// sum in it is an integer below 2^53, exact as a double, so by
// Cauchy-Schwarz and rounding's monotonicity the numerator is at least 0.
// Its denominator is positive for two triangles on opposite sides of their
// edge: every pair of the triangulation, and every pair of a strictly
// convex quadrilateral's split.
template <typename T>
bool costsCannotBeNegative(Point P, Point D, Point Q, Point V, const FarVertex &a, const FarVertex &b,
                           const FarVertex &c, const FarVertex &d)
{
    if (sizeof(T) != 1)
        return false;
    int minX = std::min(std::min(P.x, D.x), std::min(Q.x, V.x));
    int maxX = std::max(std::max(P.x, D.x), std::max(Q.x, V.x));
    int minY = std::min(std::min(P.y, D.y), std::min(Q.y, V.y));
    int maxY = std::max(std::max(P.y, D.y), std::max(Q.y, V.y));
    for (const FarVertex *f : {&a, &b, &c, &d}) {
        // A missing far vertex takes part in no cost.
        const Point r = f->vertex >= 0 ? f->position : P;
        minX = std::min(minX, r.x);
        maxX = std::max(maxX, r.x);
        minY = std::min(minY, r.y);
        maxY = std::max(maxY, r.y);
    }
    return maxX - minX <= 13 && maxY - minY <= 13;
}

} // namespace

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

    // The gradients of interior vertices; border vertices hold 65535, so that
    // no square touching the border counts as flat (see isFlat).
    viewGradients = allocateArray<std::uint16_t>(std::size_t(width) * std::size_t(height));
    runChunks(chunkCount(height, 64), [&](int chunk) {
        const int last = std::min(height, (chunk + 1) * 64);
        for (int y = chunk * 64; y < last; ++y) {
            std::uint16_t *g = viewGradients.get() + std::size_t(y) * std::size_t(width);
            for (int x = 0; x < width; ++x) {
                if (x < 1 || x > width - 2 || y < 1 || y > height - 2) {
                    g[x] = 0xFFFF;
                    continue;
                }
                // Up to 2 x 32768: above 65535 the sum is certainly not flat,
                // whatever the threshold (at most the full scale).
                const int v = std::abs(viewSample(x + 1, y) - viewSample(x - 1, y)) +
                              std::abs(viewSample(x, y + 1) - viewSample(x, y - 1));
                g[x] = std::uint16_t(std::min(v, 0xFFFF));
            }
        }
    });

    edgeCosts = allocateArray<double>(std::size_t(edgeCount));
    ProgressRange costRange(progress, 0.1, 0.2);
    // Each cost depends on its edge alone: idle cores may take chunks.
    constexpr int kChunk = 1 << 14;
    runChunks(
        chunkCount(edgeCount, kChunk),
        [&](int chunk) {
            const int last = int(std::min<std::int64_t>(edgeCount, std::int64_t(chunk + 1) * kChunk));
            for (int i = chunk * kChunk; i < last; ++i) {
                if (i % 1000 == 0)
                    abort.testAbort();
                const EdgeTriangles &pair = edgeTriangles[i];
                if (pair.second < 0) {
                    edgeCosts[i] = 0.0;
                    continue;
                }
                const EdgeVertices ends = edgeEnds(i);
                edgeCosts[i] = edgeCost(ends.low, ends.high, oppositeVertex(pair.first, i),
                                        oppositeVertex(pair.second, i));
            }
        },
        progress ? &costRange : nullptr);
}

template <typename T>
int TriangleMesh<T>::takeActiveBits(std::uint64_t *into)
{
    int n = 0;
    for (std::size_t w = 0, words = activeWordCount(); w < words; ++w) {
        into[w] = activeEdges[w];
        activeEdges[w] = 0;
        n += popcount64(into[w]);
    }
    return n;
}

template <typename T>
void TriangleMesh<T>::runSwapPasses(int level, int passes, ProgressUpdateSink *progress,
                                    const AbortTester &abort)
{
    beginSwapPasses(level, progress, abort);
    ProgressRange passesRange(progress, 0.2, 1.0);
    // A pass visits the edges active when it starts, in ascending id order,
    // while its swaps mark edges for the next pass: it walks a copy of the
    // active bits (one bit per edge rather than a four-byte id).
    const std::size_t words = activeWordCount();
    const BlockArray<std::uint64_t> pass = allocateArray<std::uint64_t>(words);
    for (int k = 0; k < passes; ++k) {
        ProgressRange passRange(&passesRange, double(k) / double(passes), double(k + 1) / double(passes));
        const int n = takeActiveBits(pass.get());
        int i = 0;
        for (std::size_t w = 0; w < words; ++w) {
            for (std::uint64_t bits = pass[w]; bits; bits &= bits - 1, ++i) {
                if (i % 1000 == 0)
                    passRange.update(double(i) / double(n));
                swapEdges(int(w * 64) + __builtin_ctzll(bits), abort);
            }
        }
    }
}

template <typename T>
bool TriangleMesh<T>::isFlat(int p, int d, int q, int e) const
{
    // A vertex's id is its index in the gradients, and border vertices hold
    // 65535 there: under any threshold up to that, the maximum alone tells.
    if (flatnessThreshold <= 65535.0f) {
        const int largest = std::max(std::max(viewGradients[std::size_t(p)], viewGradients[std::size_t(d)]),
                                     std::max(viewGradients[std::size_t(q)], viewGradients[std::size_t(e)]));
        return flatnessThreshold > float(largest);
    }
    const Point corners[4] = {vertexPosition(p), vertexPosition(d), vertexPosition(q), vertexPosition(e)};
    int largest = 0;
    for (const Point &c : corners) {
        if (c.x < 1 || c.x > width - 2 || c.y < 1 || c.y > height - 2)
            return false;
        largest = std::max(largest, int(viewGradients[std::size_t(c.y) * std::size_t(width) + std::size_t(c.x)]));
    }
    return flatnessThreshold > float(largest);
}

template <typename T>
int TriangleMesh<T>::swapEdges(int E, const AbortTester &abort)
{
    if (swapCallCount++ % 1000u == 0u)
        abort.testAbort();

    const EdgeTriangles pair = edgeTriangles[E];
    if (pair.second < 0)
        return 0;
    const int T0 = pair.first;
    const int T1 = pair.second;
    const EdgeVertices ends = edgeEnds(E);
    const int d = ends.low;
    const int e = ends.high;
    const int p = oppositeVertex(T0, E);
    const int q = oppositeVertex(T1, E);
    const Point P = vertexPosition(p), D = vertexPosition(d), Q = vertexPosition(q), V = vertexPosition(e);
    // The quadrilateral's turns, as isStrictlyConvexQuad(P, D, Q, V) forms
    // them; a turn does not change under rotation of its three points, so
    // the double swaps' shapes below take the two they share from here.
    const int turnPDQ = cornerTurn(P, D, Q);
    const int turnDQV = cornerTurn(D, Q, V);
    const int turnQVP = cornerTurn(Q, V, P);
    const int turnVPD = cornerTurn(V, P, D);
    if (!allOfOneSign(turnPDQ, turnDQV, turnQVP, turnVPD))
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
    const CostVertex none{0.0, 0.0, 0.0};
    // Every cost below reads its vertices from these records, each made once
    // and only when a cost is needed.
    CostVertex vp = none, vd = none, vq = none, ve = none;
    CostVertex vPd = none, vDq = none, vQe = none, vEp = none;
    // edgeCost, or 0 when the third or fourth vertex does not exist.
    const auto costOrZero = [](const CostVertex &u, const CostVertex &w, int s, const CostVertex &cs, int t,
                               const CostVertex &ct) { return (s < 0 || t < 0) ? 0.0 : edgeCost(u, w, cs, ct); };

    // Costs after swapping E to p-q.
    double newE = 0.0, newPd = 0.0, newDq = 0.0, newQe = 0.0, newEp = 0.0;
    const auto costSwapped = [&] {
        vp = costVertex(P), vd = costVertex(D), vq = costVertex(Q), ve = costVertex(V);
        vPd = rPd >= 0 ? costVertex(nPd.position) : none;
        vDq = rDq >= 0 ? costVertex(nDq.position) : none;
        vQe = rQe >= 0 ? costVertex(nQe.position) : none;
        vEp = rEp >= 0 ? costVertex(nEp.position) : none;
        newE = edgeCost(vq, vp, vd, ve);
        newPd = costOrZero(vd, vp, rPd, vPd, q, vq);
        newDq = costOrZero(vq, vd, rDq, vDq, p, vp);
        newQe = costOrZero(ve, vq, rQe, vQe, p, vp);
        newEp = costOrZero(vp, ve, rEp, vEp, q, vq);
    };

    // In flat surroundings noise alone would decide; leave single swaps out:
    // the old sum counts as 0. The new costs are then needed only when a
    // double swap is examined, if none of them can be negative (see
    // costsCannotBeNegative).
    const bool flat = isFlat(p, d, q, e);
    const bool deferCosts = flat && costsCannotBeNegative<T>(P, D, Q, V, nPd, nDq, nQe, nEp);
    double sOld = 0.0;
    bool single = false;
    if (!deferCosts) {
        sOld = edgeCosts[E] + edgeCosts[pd] + edgeCosts[dq] + edgeCosts[qe] + edgeCosts[ep];
        costSwapped();
        const double sNew = newE + newPd + newDq + newQe + newEp;
        if (flat)
            sOld = 0.0;
        single = sOld > sNew;
    }
    if (!single && !lookAhead)
        return 0;
    // The shapes of the double swaps' second quadrilaterals: when none is
    // convex, no double swap can happen and nothing more is needed.
    // The turn at D, Q, P of A and B is that at P, D, Q of this quadrilateral;
    // the turn at P, Q, V of C and D that at Q, V, P.
    const Point RA = nPd.position, RB = nDq.position, RC = nEp.position, RD = nQe.position;
    const bool convexA = !single && rPd >= 0 &&
                         allOfOneSign(cornerTurn(P, RA, D), cornerTurn(RA, D, Q), turnPDQ, cornerTurn(Q, P, RA));
    const bool convexB = !single && rDq >= 0 &&
                         allOfOneSign(cornerTurn(P, D, RB), cornerTurn(D, RB, Q), cornerTurn(RB, Q, P), turnPDQ);
    const bool convexC = !single && rEp >= 0 &&
                         allOfOneSign(turnQVP, cornerTurn(Q, V, RC), cornerTurn(V, RC, P), cornerTurn(RC, P, Q));
    const bool convexD = !single && rQe >= 0 &&
                         allOfOneSign(cornerTurn(P, Q, RD), cornerTurn(Q, RD, V), cornerTurn(RD, V, P), turnQVP);
    if (!single && !convexA && !convexB && !convexC && !convexD)
        return 0;
    if (deferCosts)
        costSwapped();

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

    if (single) {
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
    // A triangle beyond has a far vertex; the vertex itself is looked up
    // only for the cases that need it (reachFar), since most calls reject
    // every case on its shape alone.
    int beyond[8];
    int far[8];
    CostVertex vFar[8];
    double ringCost[8];
    double R = 0.0;
    for (int k = 0; k < 8; ++k) {
        beyond[k] = -1;
        far[k] = -1;
        vFar[k] = none;
        ringCost[k] = 0.0;
        if (ringEdge[k] < 0)
            continue;
        beyond[k] = triangleAcross(ringEdge[k], ringOwner[k]);
        if (beyond[k] >= 0)
            ringCost[k] = edgeCosts[ringEdge[k]];
        R += ringCost[k];
    }
    const double sOld2 = sOld + R;
    const auto reachFar = [&](int k) {
        if (beyond[k] < 0)
            return;
        far[k] = oppositeVertex(beyond[k], ringEdge[k]);
        vFar[k] = costVertex(vertexPosition(far[k]));
    };

    // One case of the double swap: E to p-q, then the outer edge named by
    // the case to its new diagonal.
    int outer = -1;          // the outer edge swapped second
    int ringA = -1, ringB = -1; // indices of that edge's ring edges
    int a = 0, b = 0, c = 0, dd = 0, t0 = 0, t1 = 0, ab = 0, bc = 0, cd = 0, da = 0;
    double second[5] = {0, 0, 0, 0, 0};

    bool chosen = false;
    if (!chosen && convexA) { // case A
        reachFar(0);
        reachFar(1);
        const double cE = edgeCost(vq, vp, vPd, ve);
        const double cDiag = edgeCost(vq, vPd, vd, vp);
        const double cDq = costOrZero(vd, vq, rPd, vPd, rDq, vDq);
        const double cPR = costOrZero(vPd, vp, far[1], vFar[1], q, vq);
        const double cDR = costOrZero(vd, vPd, far[0], vFar[0], q, vq);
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
    if (!chosen && convexB) { // case B
        reachFar(2);
        reachFar(3);
        const double cE = edgeCost(vq, vp, vDq, ve);
        const double cDiag = edgeCost(vDq, vp, vd, vq);
        const double cPd = costOrZero(vd, vp, rPd, vPd, rDq, vDq);
        const double cDR = costOrZero(vDq, vd, far[3], vFar[3], p, vp);
        const double cQR = costOrZero(vq, vDq, far[2], vFar[2], p, vp);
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
    if (!chosen && convexC) { // case C
        reachFar(6);
        reachFar(7);
        const double cE = edgeCost(vp, vq, vEp, vd);
        const double cDiag = edgeCost(vq, vEp, vp, ve);
        const double cQe = costOrZero(ve, vq, rQe, vQe, rEp, vEp);
        const double cER = costOrZero(vEp, ve, far[6], vFar[6], q, vq);
        const double cPR = costOrZero(vp, vEp, far[7], vFar[7], q, vq);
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
    if (!chosen && convexD) { // case D
        reachFar(4);
        reachFar(5);
        const double cE = edgeCost(vp, vq, vQe, vd);
        const double cDiag = edgeCost(vp, vQe, ve, vq);
        const double cEp = costOrZero(vp, ve, rEp, vEp, rQe, vQe);
        const double cQR = costOrZero(vQe, vq, far[5], vFar[5], p, vp);
        const double cER = costOrZero(ve, vQe, far[4], vFar[4], p, vp);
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
    template void TriangleMesh<T>::optimise(int, int, ProgressUpdateSink *, const AbortTester &);         \
    template void TriangleMesh<T>::beginSwapPasses(int, ProgressUpdateSink *, const AbortTester &);       \
    template int TriangleMesh<T>::takeActiveBits(std::uint64_t *);                                        \
    template void TriangleMesh<T>::runSwapPasses(int, int, ProgressUpdateSink *, const AbortTester &);    \
    template bool TriangleMesh<T>::isFlat(int, int, int, int) const;                                      \
    template int TriangleMesh<T>::swapEdges(int, const AbortTester &);

AMPLIRO_INSTANTIATE_MESH_SWAP(unsigned char)
AMPLIRO_INSTANTIATE_MESH_SWAP(unsigned short)
