// Vertex normals of a triangle mesh from its face normals. Each face contributes with the angle of
// its corner at the vertex. Up to 180 degrees only faces whose normals lie within the angle limit
// of each other are averaged, so a vertex on a sharp edge gets one normal per side.

#include <cmath>
#include <utility>
#include <vector>

#include "core/foundation/logger.h"
#include "core/foundation/sample_utils.h"
#include "core/geometry/scene.h"
#include "core/geometry/triangle.h"

namespace tavrosa {

namespace {

// Weights of the three corners a, b, c: the angle between the two edges leaving each corner.
void cornerWeights(const triangleObject_t& mesh, const triangle_t& t, float w[3])
{
	const point3d_t& a = mesh.points[t.getVertexIndexA()];
	const point3d_t& b = mesh.points[t.getVertexIndexB()];
	const point3d_t& c = mesh.points[t.getVertexIndexC()];
	w[0] = (b - a).sinFromVectors(c - a);
	w[1] = (a - b).sinFromVectors(c - b);
	w[2] = (a - c).sinFromVectors(b - c);
}

} // namespace

bool scene_t::smoothMesh(unsigned int id, float angle)
{
	if (currentState() != GEOMETRY) return false;
	meshRecord_t* rec = nullptr;
	if (id != 0)
	{
		auto it = meshes.find(id);
		if (it == meshes.end()) return false;
		rec = &it->second;
	}
	else rec = currentMesh;
	// Only triangle meshes have vertex normals.
	if (!rec || rec->kind != TRIANGLE_MESH || !rec->triObject) return false;
	triangleObject_t& mesh = *rec->triObject;

	// The caller's own normals, one per point, are used as they are.
	if (mesh.normalsExported && mesh.normals.size() == mesh.points.size())
	{
		mesh.isSmooth = true;
		return true;
	}

	const std::size_t pointCount = mesh.points.size();
	if (mesh.normals.size() < pointCount) mesh.normals.resize(pointCount, normal_t(0.f, 0.f, 0.f));
	std::vector<triangle_t>& tris = mesh.triangles;

	if (angle >= 180.f)
	{
		for (triangle_t& t : tris)
		{
			const vector3d_t N = t.getNormal();
			float w[3];
			cornerWeights(mesh, t, w);
			mesh.normals[t.getVertexIndexA()] += N * w[0];
			mesh.normals[t.getVertexIndexB()] += N * w[1];
			mesh.normals[t.getVertexIndexC()] += N * w[2];
			t.setNormals(t.getVertexIndexA(), t.getVertexIndexB(), t.getVertexIndexC());
		}
		for (normal_t& n : mesh.normals) n.normalize();
	}
	else if (static_cast<double>(angle) > 0.1)
	{
		const float cosLimit = fastSin(static_cast<float>(static_cast<double>(angle) * 3.14159265358979323846 / 180.0) + 1.5707964f);

		// Per point, the triangles using it (in triangle order) with their corner weight there.
		std::vector<std::vector<std::pair<int, float>>> users(pointCount);
		for (std::size_t k = 0; k < tris.size(); ++k)
		{
			const triangle_t& t = tris[k];
			float w[3];
			cornerWeights(mesh, t, w);
			users[t.getVertexIndexA()].emplace_back(static_cast<int>(k), w[0]);
			users[t.getVertexIndexB()].emplace_back(static_cast<int>(k), w[1]);
			users[t.getVertexIndexC()].emplace_back(static_cast<int>(k), w[2]);
		}

		std::vector<std::pair<vector3d_t, int>> created;
		for (std::size_t i = 0; i < pointCount; ++i)
		{
			const int point = static_cast<int>(i);
			created.clear();
			for (const auto& use : users[i])
			{
				triangle_t& t = tris[use.first];
				const vector3d_t N = t.getNormal();
				vector3d_t v = N * use.second;
				bool smooth = false;
				for (const auto& other : users[i])
				{
					const triangle_t& t2 = tris[other.first];
					if (t2.getIndex() == t.getIndex()) continue;
					const vector3d_t N2 = t2.getNormal();
					if (N2 * N > cosLimit)
					{
						smooth = true;
						v += N2 * other.second;
					}
				}
				int index = -1;
				if (smooth)
				{
					v.normalize();
					for (const auto& c : created)
					{
						const double d = static_cast<double>(c.first.x) * v.x + static_cast<double>(c.first.y) * v.y +
						                 static_cast<double>(c.first.z) * v.z;
						if (d > 0.999)
						{
							index = c.second;
							break;
						}
					}
					if (index < 0)
					{
						index = static_cast<int>(mesh.normals.size());
						mesh.normals.push_back(normal_t(v));
						created.emplace_back(v, index);
					}
				}
				int na = t.getNormalIndexA(), nb = t.getNormalIndexB(), nc = t.getNormalIndexC();
				if (t.getVertexIndexA() == point) na = index;
				else if (t.getVertexIndexB() == point) nb = index;
				else if (t.getVertexIndexC() == point) nc = index;
				else
				{
					tavLog.out(VL_ERROR) << "Scene: Mesh smoothing error!" << std::endl;
					return false;
				}
				t.setNormals(na, nb, nc);
			}
		}
	}

	mesh.isSmooth = true;
	return true;
}

} // namespace tavrosa
