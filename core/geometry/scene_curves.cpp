// Strand (curve) meshes: the caller gives a polyline, the scene turns it into a closed tube of
// triangles with UVs along the strand, tapered from the start width to the end width.

#include <algorithm>
#include <cmath>

#include "core/foundation/logger.h"
#include "core/geometry/scene.h"
#include "core/geometry/triangle.h"

namespace tavrosa {

bool scene_t::startCurveMesh(unsigned int id, int vertices, int objPassIndex)
{
	if (currentState() != GEOMETRY) return false;
	// The taper and the frame need at least one segment.
	if (vertices < 2)
	{
		tavLog.out(VL_ERROR) << "Scene: Curve mesh " << id << " with " << vertices
		                     << " vertices not started, a strand needs at least 2" << std::endl;
		return false;
	}
	if (idInUse(id))
	{
		tavLog.out(VL_ERROR) << "Scene: Object ID " << id << " already in use, curve mesh not started" << std::endl;
		return false;
	}
	// The count only sizes storage, so a huge one is capped rather than reserved (or overflowed).
	const int hintVertices = std::min(vertices, 1 << 20);
	triangleObject_t* mesh = new triangleObject_t(2 * hintVertices - 2, true, false);
	mesh->setObjectIndex(objPassIndex);
	mesh->points.reserve(2 * static_cast<std::size_t>(hintVertices));

	meshRecord_t rec;
	rec.triObject = mesh;
	beginMesh(id, rec, false, true);
	return true;
}

bool scene_t::endCurveMesh(const material_t* mat, float strandStart, float strandEnd, float strandShape)
{
	if (currentState() != OBJECT) return false;
	if (!currentIsCurve || currentMesh->kind != TRIANGLE_MESH || !currentMesh->triObject)
	{
		tavLog.out(VL_ERROR) << "Scene: The mesh being defined is not a curve mesh" << std::endl;
		return false;
	}
	triangleObject_t& mesh = *currentMesh->triObject;
	const int n = static_cast<int>(mesh.points.size());
	changes |= CHANGE_GEOMETRY;
	// Every hit is shaded through its material; what a failed createMaterial returned has none.
	if (!mat)
	{
		tavLog.out(VL_ERROR) << "Scene: A strand needs a material, got none; curve mesh discarded" << std::endl;
		discardCurrentMesh();
		return false;
	}
	if (n < 2)
	{
		tavLog.out(VL_ERROR) << "Scene: A strand needs at least 2 vertices, got " << n << "; curve mesh discarded"
		                     << std::endl;
		discardCurrentMesh();
		return false;
	}
	// Outside [-1, 1] the taper's power of 0 becomes infinite and the tube's points non-finite.
	if (!(strandShape >= -1.f && strandShape <= 1.f))
	{
		const float clamped = strandShape > 1.f ? 1.f : (strandShape < -1.f ? -1.f : 0.f);
		tavLog.out(VL_WARNING) << "Scene: Strand shape " << strandShape << " outside [-1, 1], using " << clamped
		                       << std::endl;
		strandShape = clamped;
	}

	// Cross sections: vertex i keeps its point o at index i and gets a at n + 2i, b at n + 2i + 1.
	mesh.points.reserve(static_cast<std::size_t>(n) * 3);
	const float last = static_cast<float>(n - 1);
	const float C_SCALE = 0.5f;
	const float L_SCALE = 1.5f / std::sqrt(3.f);
	vector3d_t u(1.f, 0.f, 0.f), v(0.f, 1.f, 0.f);
	for (int i = 0; i < n; ++i)
	{
		const point3d_t o = mesh.points[i];
		float f;
		if (strandShape < 0.f)
			f = static_cast<float>(std::pow(static_cast<double>(i / last), static_cast<double>(strandShape + 1.f)));
		else
			f = 1.f - static_cast<float>(
			              std::pow(static_cast<double>((n - 1 - i) / last), static_cast<double>(1.f - strandShape)));
		const float r = strandStart + (strandEnd - strandStart) * f;

		if (i < n - 1)
		{
			vector3d_t d = mesh.points[i + 1] - o;
			if (d.lengthSqr() != 0.f) d.normalize();
			if (d.x != 0.f || d.y != 0.f)
			{
				const float l = std::sqrt(d.x * d.x + d.y * d.y);
				u = vector3d_t(d.y / l, -d.x / l, 0.f);
				v = vector3d_t(-d.z * u.y, d.z * u.x, d.x * u.y - d.y * u.x);
			}
			else
			{
				u = vector3d_t(d.z >= 0.f ? 1.f : -1.f, 0.f, 0.f);
				v = vector3d_t(0.f, 1.f, 0.f);
			}
		}
		const float Cw = r * C_SCALE;
		const float Lw = r * L_SCALE;
		mesh.points.push_back(o - Cw * v - Lw * u);
		mesh.points.push_back(o - Cw * v + Lw * u);
	}

	// Triangles: the start cap, six per segment around the tube, the end cap.
	auto tri = [&](int pa, int pb, int pc, int ua, int ub, int uc) {
		triangle_t t(pa, pb, pc, &mesh);
		t.setMaterial(mat);
		mesh.addTriangle(t);
		mesh.uvOffsets.push_back(ua);
		mesh.uvOffsets.push_back(ub);
		mesh.uvOffsets.push_back(uc);
	};
	auto addUVPair = [&](float t) {
		mesh.uvValues.emplace_back(t, t);
		return static_cast<int>(mesh.uvValues.size()) - 1;
	};
	const double step = 1.0 / (n - 1);
	int U2 = 0;
	for (int s = 0; s < n - 1; ++s)
	{
		const float t1 = static_cast<float>(s) / last;
		const float t2 = static_cast<float>(t1 + step);
		const int U1 = addUVPair(t1);
		U2 = addUVPair(t2);
		const int os = s, os1 = s + 1;
		const int as = n + 2 * s, as1 = n + 2 * (s + 1);
		const int bs = as + 1, bs1 = as1 + 1;
		if (s == 0) tri(os, bs, as, U1, U1, U1);
		tri(os, as1, os1, U1, U2, U2);
		tri(os, as, as1, U1, U1, U2);
		tri(as, bs1, as1, U1, U2, U2);
		tri(as, bs, bs1, U1, U1, U2);
		tri(bs1, bs, os, U2, U1, U1);
		tri(bs1, os, os1, U2, U1, U2);
	}
	const int oe = n - 1, ae = n + 2 * (n - 1), be = ae + 1;
	tri(oe, ae, be, U2, U2, U2);

	mesh.finish();
	stateStack.pop_front();
	return true;
}

} // namespace tavrosa
