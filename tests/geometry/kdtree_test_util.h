#ifndef TAVROSA_TESTS_GEOMETRY_KDTREE_TEST_UTIL_H
#define TAVROSA_TESTS_GEOMETRY_KDTREE_TEST_UTIL_H

// Shared helpers of the kd-tree tests: a material with a chosen visibility and transparency,
// triangle scenes of several shapes, random rays, and brute-force answers to the three queries.

#include <cmath>
#include <limits>
#include <memory>
#include <random>
#include <set>
#include <vector>

#include "core/geometry/triangle.h"
#include "core/shading/material.h"
#include "core/shading/surface.h"
#include "tests/common/black_material.h"

namespace kdtest {

using namespace tavrosa;

class testMaterial_t : public tavrosa_test::blackMaterial_t
{
public:
	explicit testMaterial_t(visibility_t v = visNormal, bool transparent = false, color_t filter = color_t(1.f))
	    : see(transparent), filterColor(filter)
	{
		visibility = v;
	}
	bool isTransparent() const override { return see; }
	color_t getTransparency(const renderState_t&, const surfacePoint_t&, const vector3d_t&) const override
	{
		++filterCalls;
		return filterColor;
	}

	bool see;
	color_t filterColor;
	mutable int filterCalls = 0;
};

// A triangle mesh built from corner triples.
inline std::unique_ptr<triangleObject_t> makeMesh(const std::vector<point3d_t>& corners, const material_t* mat)
{
	auto mesh = std::make_unique<triangleObject_t>(static_cast<int>(corners.size() / 3), false, false);
	mesh->points = corners;
	for (size_t i = 0; i + 2 < corners.size(); i += 3)
	{
		triangle_t* t = mesh->addTriangle(triangle_t(int(i), int(i + 1), int(i + 2), mesh.get()));
		if (t) t->setMaterial(mat);
	}
	mesh->finish();
	return mesh;
}

inline std::vector<const triangle_t*> pointersOf(const triangleObject_t& mesh)
{
	std::vector<const triangle_t*> out;
	for (const triangle_t& t : mesh.triangles) out.push_back(&t);
	return out;
}

enum class sceneKind_t { soup, flat, coplanarGrid, duplicated, single, slivers };

// Corner triples of a test scene with about n triangles.
inline std::vector<point3d_t> sceneCorners(sceneKind_t kind, int n, unsigned seed)
{
	std::mt19937 rng(seed);
	std::uniform_real_distribution<float> u01(0.f, 1.f);
	std::vector<point3d_t> c;
	auto push = [&](point3d_t a, point3d_t b, point3d_t d) {
		c.push_back(a);
		c.push_back(b);
		c.push_back(d);
	};
	switch (kind)
	{
	case sceneKind_t::soup:
		for (int i = 0; i < n; ++i)
		{
			const point3d_t p(u01(rng) * 10.f, u01(rng) * 10.f, u01(rng) * 10.f);
			const float s = 0.2f + 1.5f * u01(rng);
			push(p, point3d_t(p.x + s * (u01(rng) - 0.5f), p.y + s * (u01(rng) - 0.5f), p.z + s * (u01(rng) - 0.5f)),
			     point3d_t(p.x + s * (u01(rng) - 0.5f), p.y + s * (u01(rng) - 0.5f), p.z + s * (u01(rng) - 0.5f)));
		}
		break;
	case sceneKind_t::flat:
		// Every triangle in the plane z = 0: the tree box is flat on z.
		for (int i = 0; i < n; ++i)
		{
			const float x = u01(rng) * 10.f, y = u01(rng) * 10.f;
			push(point3d_t(x, y, 0.f), point3d_t(x + u01(rng), y + 0.1f * u01(rng), 0.f),
			     point3d_t(x + 0.1f * u01(rng), y + u01(rng), 0.f));
		}
		break;
	case sceneKind_t::coplanarGrid:
	{
		// A regular grid in x = 2 with edges on whole coordinates, plus a few triangles elsewhere,
		// so that split planes fall exactly on shared edges.
		const int side = std::max(1, int(std::sqrt(n / 2.0)));
		for (int i = 0; i < side; ++i)
			for (int j = 0; j < side; ++j)
			{
				const float y = float(i), z = float(j);
				push(point3d_t(2.f, y, z), point3d_t(2.f, y + 1, z), point3d_t(2.f, y, z + 1));
				push(point3d_t(2.f, y + 1, z), point3d_t(2.f, y + 1, z + 1), point3d_t(2.f, y, z + 1));
			}
		for (int i = 0; i < 8; ++i)
			push(point3d_t(u01(rng) * 4, float(i), 0.5f), point3d_t(u01(rng) * 4, float(i) + 1, 0.5f),
			     point3d_t(u01(rng) * 4, float(i), 1.5f));
		break;
	}
	case sceneKind_t::duplicated:
		// The same few triangles many times over, with some others around them.
		for (int i = 0; i < n; ++i)
		{
			if (i % 3 == 0)
				push(point3d_t(u01(rng) * 6, u01(rng) * 6, u01(rng) * 6), point3d_t(u01(rng) * 6, u01(rng) * 6, u01(rng) * 6),
				     point3d_t(u01(rng) * 6, u01(rng) * 6, u01(rng) * 6));
			else if (i % 3 == 1)
				push(point3d_t(1, 1, 1), point3d_t(4, 1, 2), point3d_t(2, 4, 3));
			else
				push(point3d_t(3, 3, 0), point3d_t(5, 3, 0), point3d_t(3, 5, 0));
		}
		break;
	case sceneKind_t::single:
		push(point3d_t(0, 0, 0), point3d_t(1, 0, 0), point3d_t(0, 1, 0.5f));
		break;
	case sceneKind_t::slivers:
		// Long thin diagonal triangles: their boxes overlap many nodes their surfaces miss.
		for (int i = 0; i < n; ++i)
		{
			const float o = u01(rng) * 8.f;
			const float h = 0.01f * u01(rng);
			push(point3d_t(o, 0, 0), point3d_t(o + 6, 6, 6), point3d_t(o + 6 + h, 6, 6 + h));
		}
		break;
	}
	return c;
}

// Rays from a box three times the scene's size, aimed at points inside the scene; a share of them
// starts inside, and some are parallel to one or two axes.
inline std::vector<ray_t> randomRays(const bound_t& box, int n, unsigned seed)
{
	std::mt19937 rng(seed);
	std::uniform_real_distribution<float> u01(0.f, 1.f);
	std::vector<ray_t> rays;
	const point3d_t lo = box.minCorner, hi = box.maxCorner;
	auto inside = [&](float grow) {
		point3d_t p;
		for (int a = 0; a < 3; ++a)
		{
			const float ext = hi[a] - lo[a];
			const float mid = 0.5f * (hi[a] + lo[a]);
			p[a] = mid + (u01(rng) - 0.5f) * (ext > 0 ? ext : 1.f) * grow;
		}
		return p;
	};
	for (int i = 0; i < n; ++i)
	{
		const point3d_t from = inside(i % 5 == 0 ? 0.8f : 3.f);
		const point3d_t to = inside(1.f);
		vector3d_t d = to - from;
		if (i % 7 == 3) d.x = 0.f;
		if (i % 11 == 4)
		{
			d.y = 0.f;
			d.z = 0.f;
			if (d.x == 0.f) d.x = 1.f;
		}
		if (d.x == 0.f && d.y == 0.f && d.z == 0.f) d.z = 1.f;
		d.normalize();
		rays.emplace_back(from, d, 0.f, -1.f);
	}
	return rays;
}

struct bruteHit_t
{
	bool hit = false;
	float t = 0.f;
};

// The nearest hit with tmin <= t < dist among triangles whose material lets camera rays see them.
inline bruteHit_t bruteNearest(const std::vector<const triangle_t*>& tris, const ray_t& ray, float dist)
{
	bruteHit_t best;
	best.t = dist;
	for (const triangle_t* tri : tris)
	{
		const visibility_t v = tri->getMaterial() ? tri->getMaterial()->getVisibility() : visNormal;
		if (v != visNormal && v != visNoShadows) continue;
		float t;
		intersectData_t d;
		if (tri->intersect(ray, &t, d) && t < best.t && t >= ray.tmin)
		{
			best.t = t;
			best.hit = true;
		}
	}
	return best;
}

inline bool castsShadow(const triangle_t* tri)
{
	const visibility_t v = tri->getMaterial() ? tri->getMaterial()->getVisibility() : visNormal;
	return v == visNormal || v == visShadowsOnly;
}

} // namespace kdtest

#endif
