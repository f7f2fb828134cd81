// A full consistency check of a triangle mesh, for tests and debugging: it
// walks every triangle and edge, so it is far too slow for a render.
#pragma once

#include "engine/kernels/TriangleMesh.h"

#include <string>
#include <vector>

// An empty string when the mesh is consistent, else a description of the
// first fault found. Checks:
// - counts and id ranges match the grid;
// - incidence both ways: every triangle lists three distinct edges, each
//   joining two of its vertices, edge k joining vertices k and k + 1 (the
//   order the edges' vertices are read in), and each of those edges lists
//   the triangle;
//   every triangle an edge lists contains it;
// - every triangle has non-zero area, the two triangles of an interior edge
//   lie on opposite sides of it, and the areas add up to the grid's, so the
//   triangles tile the grid without overlap;
// - border edges keep their grid vertices and their only triangle in the
//   first slot; every other edge has two triangles;
// - with previousPairs (a copy of edgeTriangles taken earlier): a triangle
//   found in an edge's pair both then and now sits in the same slot, so
//   replacements were made in place;
// - once costs exist: each is finite, a border edge's is 0 and an interior
//   edge's agrees with edgeCost of its current triangles up to rounding.
template <typename T>
std::string meshConsistencyFault(const TriangleMesh<T> &mesh,
                                 const std::vector<EdgeTriangles> *previousPairs = nullptr);

// A copy of the mesh's edge pairs, for a later meshConsistencyFault call.
template <typename T>
std::vector<EdgeTriangles> edgePairsSnapshot(const TriangleMesh<T> &mesh);
