// kdtree_vs_embree: our triangle kd-tree against Embree 3 on the same triangles, one thread each,
// single rays (rtcIntersect1 / rtcOccluded1 on the Embree side).
//
//   bench/fetch_meshes.sh /tmp/tavrosa-meshes          # optional: real OFF meshes (bunny, dragon, ...)
//   <build>/bin/kdtree_vs_embree [--quick] [--no-scaling] [--cycle] [--build-values] [--only=<mesh>]
//                            [--kdbuild] [--build-threads=1,2,4,8] [mesh.off|mesh.ply|mesh.obj ...]
//   e.g. <build>/bin/kdtree_vs_embree /tmp/tavrosa-meshes/*.off
//
// Procedural meshes come first: a tessellated sphere of about 1M triangles, a height-field terrain
// and a random triangle soup; then every file named. For each mesh the two engines are first
// checked to agree (hit or miss on at least 99.999 % of the rays, the same distance within 1e-5 of
// the box diagonal; disagreements are printed), then build, camera rays (a pinhole grid), random
// rays (origin in three times the box, aimed inside it) and shadow rays (from a light to the
// visible points) are timed, interleaved, 5 repetitions with fixed seeds, and the medians printed:
//
//   kdbench mesh=<name> tris=<n> kind=<camera|random|shadow> ours_mrays=<x> embree_mrays=<y>
//           ratio=<x/y> ours_build_ms=<a> embree_build_ms=<b> agree=<fraction>
//
// (one line each), followed by ours_vs_exact=<fraction> embree_vs_exact=<fraction>. Rays on which
// the engines disagree are judged against an exact reference (Moller-Trumbore in double
// precision against every triangle, no tolerance): a "kdbench-exact" line counts which engine
// was right, the cracks of each (a surface the reference hits passed by), and why our triangle
// test turned the exact hit down (its bias on the determinant or the distance, a barycentric
// test, or a grazing hit whose single-precision distance is off by more than the tolerance).
// Embree's default (non-robust) traversal has cracks of its own, so agreement with Embree alone
// understates ours: the _vs_exact figures give each engine's agreement with the reference, where
// rays the engines agree on count as agreeing with it.
// Then the build times of the sphere from 20k to 1M triangles, to show their growth against
// N log N. --quick uses smaller meshes and fewer rays. --cycle adds, per mesh, "kdbench-cycle"
// lines: the random rays timed again with only their first 50, 500 or 5000 traced over and over,
// which tells the cost of cold caches and branch prediction from the cost of the work.
// --build-values adds "kdbench-values" lines: our tree built again with other constructor values
// than the scene's (a higher cost ratio, a bigger leaf size, no empty bonus, a lower depth limit)
// and timed against the same Embree figures, which tells how much of the gap the tree's shape
// accounts for.
// Last for each mesh, our build on several threads (1, 2, 4 and 8, or --build-threads), one line
// per thread count, each tree checked to be the one-thread tree byte for byte:
//
//   kdbuild mesh=<name> tris=<n> threads=<t> build_ms=<a> speedup=<one-thread time / a> identical=<yes|no>
//
// --kdbuild prints these lines alone (no rays, no Embree).

#include <embree3/rtcore.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iostream>
#include <limits>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "core/foundation/logger.h"
#include "core/geometry/tri_kdtree.h"
#include "core/geometry/triangle.h"

using namespace tavrosa;

namespace {

struct meshData_t
{
	std::string name;
	std::vector<float> v;         // x, y, z per vertex
	std::vector<uint32_t> idx;    // three per triangle
	size_t triangles() const { return idx.size() / 3; }
};

double nowMs()
{
	using namespace std::chrono;
	return duration<double, std::milli>(steady_clock::now().time_since_epoch()).count();
}

double median(std::vector<double> v)
{
	std::sort(v.begin(), v.end());
	return v[v.size() / 2];
}

// ---- procedural meshes ----

meshData_t makeSphere(int rings, int segs)
{
	meshData_t m;
	m.name = "sphere";
	const double pi = 3.14159265358979323846;
	m.v.insert(m.v.end(), {0.f, 0.f, 1.f});
	for (int r = 1; r < rings; ++r)
	{
		const double th = pi * r / rings;
		for (int s = 0; s < segs; ++s)
		{
			const double ph = 2 * pi * s / segs;
			m.v.insert(m.v.end(), {float(std::sin(th) * std::cos(ph)), float(std::sin(th) * std::sin(ph)), float(std::cos(th))});
		}
	}
	m.v.insert(m.v.end(), {0.f, 0.f, -1.f});
	const uint32_t south = uint32_t(m.v.size() / 3 - 1);
	auto at = [&](int r, int s) { return uint32_t(1 + (r - 1) * segs + (s % segs)); };
	for (int s = 0; s < segs; ++s) m.idx.insert(m.idx.end(), {0u, at(1, s), at(1, s + 1)});
	for (int r = 1; r < rings - 1; ++r)
		for (int s = 0; s < segs; ++s)
		{
			m.idx.insert(m.idx.end(), {at(r, s), at(r + 1, s), at(r + 1, s + 1)});
			m.idx.insert(m.idx.end(), {at(r, s), at(r + 1, s + 1), at(r, s + 1)});
		}
	for (int s = 0; s < segs; ++s) m.idx.insert(m.idx.end(), {at(rings - 1, s), south, at(rings - 1, s + 1)});
	return m;
}

meshData_t makeSphereOf(size_t triangles)
{
	const int rings = std::max(4, int(std::sqrt(double(triangles) / 4.0)));
	return makeSphere(rings, 2 * rings);
}

meshData_t makeTerrain(int g, unsigned seed)
{
	meshData_t m;
	m.name = "terrain";
	std::mt19937 rng(seed);
	std::uniform_real_distribution<float> u(-1.f, 1.f);
	const float f1 = 3.f + u(rng), f2 = 11.f + u(rng), f3 = 37.f;
	for (int i = 0; i < g; ++i)
		for (int j = 0; j < g; ++j)
		{
			const float x = float(i) / (g - 1), y = float(j) / (g - 1);
			const float h = 0.15f * std::sin(f1 * x) * std::cos(f1 * y) + 0.05f * std::sin(f2 * x + 1.f) * std::sin(f2 * y) +
			                0.01f * std::sin(f3 * (x + y)) + 0.004f * u(rng);
			m.v.insert(m.v.end(), {x, y, h});
		}
	for (int i = 0; i + 1 < g; ++i)
		for (int j = 0; j + 1 < g; ++j)
		{
			const uint32_t a = uint32_t(i * g + j), b = a + 1, c = a + uint32_t(g), d = c + 1;
			m.idx.insert(m.idx.end(), {a, c, d});
			m.idx.insert(m.idx.end(), {a, d, b});
		}
	return m;
}

meshData_t makeSoup(size_t n, unsigned seed)
{
	meshData_t m;
	m.name = "soup";
	std::mt19937 rng(seed);
	std::uniform_real_distribution<float> u(0.f, 1.f);
	const float size = 2.5f / std::cbrt(float(n));
	for (size_t i = 0; i < n; ++i)
	{
		const float cx = u(rng), cy = u(rng), cz = u(rng);
		for (int k = 0; k < 3; ++k)
		{
			m.v.insert(m.v.end(), {cx + size * (u(rng) - 0.5f), cy + size * (u(rng) - 0.5f), cz + size * (u(rng) - 0.5f)});
			m.idx.push_back(uint32_t(3 * i + k));
		}
	}
	return m;
}

// ---- mesh files ----

std::string baseName(const std::string& path)
{
	std::string b = path.substr(path.find_last_of('/') + 1);
	const size_t dot = b.find_last_of('.');
	return dot == std::string::npos ? b : b.substr(0, dot);
}

void addPolygon(meshData_t& m, const std::vector<uint32_t>& poly, size_t nv)
{
	for (uint32_t i : poly)
		if (i >= nv) return;
	for (size_t k = 2; k < poly.size(); ++k) m.idx.insert(m.idx.end(), {poly[0], poly[k - 1], poly[k]});
}

bool loadOff(const std::string& path, meshData_t& m)
{
	std::ifstream in(path);
	std::string word;
	if (!(in >> word) || word.find("OFF") == std::string::npos) return false;
	auto skipComments = [&]() {
		while (in >> std::ws && in.peek() == '#') in.ignore(1 << 20, '\n');
	};
	skipComments();
	size_t nv, nf, ne;
	if (!(in >> nv >> nf >> ne)) return false;
	for (size_t i = 0; i < nv; ++i)
	{
		skipComments();
		float x, y, z;
		if (!(in >> x >> y >> z)) return false;
		in.ignore(1 << 20, '\n');
		m.v.insert(m.v.end(), {x, y, z});
	}
	for (size_t f = 0; f < nf; ++f)
	{
		skipComments();
		size_t k;
		if (!(in >> k)) return false;
		std::vector<uint32_t> poly(k);
		for (size_t j = 0; j < k; ++j) in >> poly[j];
		in.ignore(1 << 20, '\n');
		addPolygon(m, poly, nv);
	}
	return true;
}

bool loadObj(const std::string& path, meshData_t& m)
{
	std::ifstream in(path);
	std::string line;
	std::vector<uint32_t> poly;
	std::vector<std::vector<uint32_t>> faces;
	while (std::getline(in, line))
	{
		std::istringstream ls(line);
		std::string tag;
		ls >> tag;
		if (tag == "v")
		{
			float x, y, z;
			ls >> x >> y >> z;
			m.v.insert(m.v.end(), {x, y, z});
		}
		else if (tag == "f")
		{
			poly.clear();
			std::string item;
			while (ls >> item)
			{
				const long i = std::strtol(item.c_str(), nullptr, 10);
				const long nv = long(m.v.size() / 3);
				poly.push_back(uint32_t(i > 0 ? i - 1 : nv + i));
			}
			faces.push_back(poly);
		}
	}
	for (const auto& f : faces) addPolygon(m, f, m.v.size() / 3);
	return !m.idx.empty();
}

size_t plySize(const std::string& t)
{
	if (t == "char" || t == "uchar" || t == "int8" || t == "uint8") return 1;
	if (t == "short" || t == "ushort" || t == "int16" || t == "uint16") return 2;
	if (t == "int" || t == "uint" || t == "float" || t == "int32" || t == "uint32" || t == "float32") return 4;
	if (t == "double" || t == "float64") return 8;
	return 0;
}

double plyRead(const unsigned char* p, const std::string& t)
{
	if (t == "char" || t == "int8") return double(int8_t(p[0]));
	if (t == "uchar" || t == "uint8") return double(p[0]);
	int16_t s16;
	uint16_t u16;
	int32_t s32;
	uint32_t u32;
	float f;
	double d;
	if (t == "short" || t == "int16") { std::memcpy(&s16, p, 2); return s16; }
	if (t == "ushort" || t == "uint16") { std::memcpy(&u16, p, 2); return u16; }
	if (t == "int" || t == "int32") { std::memcpy(&s32, p, 4); return s32; }
	if (t == "uint" || t == "uint32") { std::memcpy(&u32, p, 4); return u32; }
	if (t == "float" || t == "float32") { std::memcpy(&f, p, 4); return f; }
	std::memcpy(&d, p, 8);
	return d;
}

// ASCII and little-endian binary PLY with vertex x, y, z and a face index list.
bool loadPly(const std::string& path, meshData_t& m)
{
	std::ifstream in(path, std::ios::binary);
	std::string line;
	if (!std::getline(in, line) || line.rfind("ply", 0) != 0) return false;
	struct prop_t
	{
		std::string name, type, countType;
		bool list = false;
	};
	struct element_t
	{
		std::string name;
		size_t count;
		std::vector<prop_t> props;
	};
	std::vector<element_t> elems;
	bool binary = false;
	while (std::getline(in, line))
	{
		std::istringstream ls(line);
		std::string w;
		ls >> w;
		if (w == "format")
		{
			std::string f;
			ls >> f;
			if (f == "binary_big_endian") return false;
			binary = f == "binary_little_endian";
		}
		else if (w == "element")
		{
			element_t e;
			ls >> e.name >> e.count;
			elems.push_back(e);
		}
		else if (w == "property" && !elems.empty())
		{
			prop_t p;
			ls >> p.type;
			if (p.type == "list")
			{
				p.list = true;
				ls >> p.countType >> p.type;
			}
			ls >> p.name;
			elems.back().props.push_back(p);
		}
		else if (w == "end_header") break;
	}
	size_t nv = 0;
	for (const element_t& e : elems)
	{
		const bool isVertex = e.name == "vertex", isFace = e.name == "face";
		if (isVertex) nv = e.count;
		for (size_t i = 0; i < e.count; ++i)
		{
			float xyz[3] = {0, 0, 0};
			std::vector<uint32_t> poly;
			std::string asciiLine;
			std::istringstream ls;
			if (!binary)
			{
				if (!std::getline(in, asciiLine)) return false;
				ls.str(asciiLine);
			}
			for (const prop_t& p : e.props)
			{
				auto value = [&](const std::string& type) -> double {
					if (!binary)
					{
						double d = 0;
						ls >> d;
						return d;
					}
					unsigned char buf[8];
					const size_t n = plySize(type);
					if (!n || !in.read(reinterpret_cast<char*>(buf), std::streamsize(n))) return 0;
					return plyRead(buf, type);
				};
				if (p.list)
				{
					const size_t k = size_t(value(p.countType));
					for (size_t j = 0; j < k; ++j)
					{
						const double x = value(p.type);
						if (isFace && (p.name == "vertex_indices" || p.name == "vertex_index")) poly.push_back(uint32_t(x));
					}
				}
				else
				{
					const double x = value(p.type);
					if (isVertex && p.name == "x") xyz[0] = float(x);
					if (isVertex && p.name == "y") xyz[1] = float(x);
					if (isVertex && p.name == "z") xyz[2] = float(x);
				}
			}
			if (!in) return false;
			if (isVertex) m.v.insert(m.v.end(), {xyz[0], xyz[1], xyz[2]});
			if (isFace) addPolygon(m, poly, nv);
		}
	}
	return !m.idx.empty();
}

bool loadMesh(const std::string& path, meshData_t& m)
{
	m.name = baseName(path);
	std::string ext = path.substr(path.find_last_of('.') + 1);
	std::transform(ext.begin(), ext.end(), ext.begin(), ::tolower);
	if (ext == "off") return loadOff(path, m);
	if (ext == "obj") return loadObj(path, m);
	if (ext == "ply") return loadPly(path, m);
	return false;
}

// ---- the two engines ----

struct oursScene_t
{
	std::unique_ptr<triangleObject_t> mesh;
	std::vector<const triangle_t*> tris;
	std::unique_ptr<triKdTree_t> tree;

	explicit oursScene_t(const meshData_t& m)
	{
		mesh = std::make_unique<triangleObject_t>(int(m.triangles()), false, false);
		mesh->points.reserve(m.v.size() / 3);
		for (size_t i = 0; i < m.v.size(); i += 3) mesh->points.emplace_back(m.v[i], m.v[i + 1], m.v[i + 2]);
		mesh->triangles.reserve(m.triangles());
		for (size_t t = 0; t < m.idx.size(); t += 3)
			mesh->addTriangle(triangle_t(int(m.idx[t]), int(m.idx[t + 1]), int(m.idx[t + 2]), mesh.get()));
		mesh->finish();
		tris.resize(mesh->triangles.size());
		mesh->getPrimitives(tris.data());
	}
	double build()
	{
		tree.reset();
		const double t0 = nowMs();
		tree = std::make_unique<triKdTree_t>(tris.data(), int(tris.size()), -1, 1, 0.8f, 0.33f);
		return nowMs() - t0;
	}
};

struct embreeScene_t
{
	RTCDevice device;
	RTCScene scene = nullptr;
	const meshData_t& m;

	explicit embreeScene_t(const meshData_t& mesh) : m(mesh) { device = rtcNewDevice("threads=1"); }
	~embreeScene_t()
	{
		if (scene) rtcReleaseScene(scene);
		rtcReleaseDevice(device);
	}
	double build()
	{
		if (scene) rtcReleaseScene(scene);
		const double t0 = nowMs();
		scene = rtcNewScene(device);
		RTCGeometry g = rtcNewGeometry(device, RTC_GEOMETRY_TYPE_TRIANGLE);
		float* vb = static_cast<float*>(
		    rtcSetNewGeometryBuffer(g, RTC_BUFFER_TYPE_VERTEX, 0, RTC_FORMAT_FLOAT3, 3 * sizeof(float), m.v.size() / 3));
		std::memcpy(vb, m.v.data(), m.v.size() * sizeof(float));
		uint32_t* ib = static_cast<uint32_t*>(
		    rtcSetNewGeometryBuffer(g, RTC_BUFFER_TYPE_INDEX, 0, RTC_FORMAT_UINT3, 3 * sizeof(uint32_t), m.triangles()));
		std::memcpy(ib, m.idx.data(), m.idx.size() * sizeof(uint32_t));
		rtcCommitGeometry(g);
		rtcAttachGeometry(scene, g);
		rtcReleaseGeometry(g);
		rtcCommitScene(scene);
		return nowMs() - t0;
	}
};

struct rayJob_t
{
	std::vector<ray_t> rays;
	std::vector<float> dist;  // shadow rays: the end of the segment
	bool shadow = false;
};

const float INF = std::numeric_limits<float>::infinity();

// Distance of the nearest hit, or -1.
float oursTrace(const triKdTree_t& tree, const ray_t& r, float dist, int* tri = nullptr)
{
	triangle_t* tr = nullptr;
	float Z;
	intersectData_t d;
	const bool hit = tree.Intersect(r, dist, &tr, Z, d);
	if (tri) *tri = hit ? int(tr->getIndex()) : -1;
	return hit ? Z : -1.f;
}

bool oursOccluded(const triKdTree_t& tree, const ray_t& r, float dist)
{
	triangle_t* tr = nullptr;
	return tree.IntersectS(r, dist, &tr, 0.f);
}

void fillRay(RTCRay& er, const ray_t& r, float tfar)
{
	er.org_x = r.from.x;
	er.org_y = r.from.y;
	er.org_z = r.from.z;
	er.dir_x = r.dir.x;
	er.dir_y = r.dir.y;
	er.dir_z = r.dir.z;
	er.tnear = r.tmin;
	er.tfar = tfar;
	er.time = 0.f;
	er.mask = 0xffffffffu;
	er.id = 0;
	er.flags = 0;
}

float embreeTrace(RTCScene scene, const ray_t& r, float dist, unsigned* prim = nullptr)
{
	RTCIntersectContext ctx;
	rtcInitIntersectContext(&ctx);
	RTCRayHit rh;
	fillRay(rh.ray, r, dist);
	rh.hit.geomID = RTC_INVALID_GEOMETRY_ID;
	rh.hit.instID[0] = RTC_INVALID_GEOMETRY_ID;
	rtcIntersect1(scene, &ctx, &rh);
	if (prim) *prim = rh.hit.primID;
	return rh.hit.geomID != RTC_INVALID_GEOMETRY_ID ? rh.ray.tfar : -1.f;
}

bool embreeOccluded(RTCScene scene, const ray_t& r, float dist)
{
	RTCIntersectContext ctx;
	rtcInitIntersectContext(&ctx);
	RTCRay er;
	fillRay(er, r, dist);
	rtcOccluded1(scene, &ctx, &er);
	return er.tfar < 0.f;
}

struct box_t
{
	float lo[3], hi[3];
	float diag() const
	{
		return std::sqrt((hi[0] - lo[0]) * (hi[0] - lo[0]) + (hi[1] - lo[1]) * (hi[1] - lo[1]) + (hi[2] - lo[2]) * (hi[2] - lo[2]));
	}
};

box_t boxOf(const meshData_t& m)
{
	box_t b{{INF, INF, INF}, {-INF, -INF, -INF}};
	for (size_t i = 0; i < m.v.size(); i += 3)
		for (int a = 0; a < 3; ++a)
		{
			b.lo[a] = std::min(b.lo[a], m.v[i + a]);
			b.hi[a] = std::max(b.hi[a], m.v[i + a]);
		}
	return b;
}

vector3d_t unit(vector3d_t v) { return v.normalize(); }

rayJob_t cameraRays(const box_t& b, int w, int h)
{
	rayJob_t job;
	const point3d_t c(0.5f * (b.lo[0] + b.hi[0]), 0.5f * (b.lo[1] + b.hi[1]), 0.5f * (b.lo[2] + b.hi[2]));
	const float d = b.diag();
	const point3d_t eye(c.x + 0.55f * d, c.y - 0.75f * d, c.z + 0.6f * d);
	const vector3d_t fwd = unit(c - eye);
	const vector3d_t right = unit(fwd ^ vector3d_t(0, 0, 1));
	const vector3d_t up = right ^ fwd;
	const float fov = 0.45f;
	for (int y = 0; y < h; ++y)
		for (int x = 0; x < w; ++x)
		{
			const float sx = (2.f * (x + 0.5f) / w - 1.f) * fov * float(w) / float(h);
			const float sy = (1.f - 2.f * (y + 0.5f) / h) * fov;
			job.rays.emplace_back(eye, unit(fwd + right * sx + up * sy));
		}
	job.dist.assign(job.rays.size(), INF);
	return job;
}

rayJob_t randomRays(const box_t& b, size_t n, unsigned seed)
{
	rayJob_t job;
	std::mt19937 rng(seed);
	std::uniform_real_distribution<float> u(0.f, 1.f);
	for (size_t i = 0; i < n; ++i)
	{
		point3d_t from, to;
		for (int a = 0; a < 3; ++a)
		{
			const float ext = b.hi[a] - b.lo[a];
			const float mid = 0.5f * (b.hi[a] + b.lo[a]);
			from[a] = mid + (u(rng) - 0.5f) * 3.f * ext;
			to[a] = b.lo[a] + u(rng) * ext;
		}
		vector3d_t d = to - from;
		if (d.lengthSqr() == 0.f) d = vector3d_t(0, 0, 1);
		job.rays.emplace_back(from, unit(d));
	}
	job.dist.assign(job.rays.size(), INF);
	return job;
}

// From a light above the scene towards the points the camera sees, ending just short of them.
rayJob_t shadowRays(const box_t& b, const rayJob_t& camera, const triKdTree_t& tree)
{
	rayJob_t job;
	job.shadow = true;
	const float d = b.diag();
	const point3d_t light(b.hi[0] + 0.3f * d, b.lo[1] - 0.2f * d, b.hi[2] + 0.8f * d);
	for (const ray_t& r : camera.rays)
	{
		const float t = oursTrace(tree, r, INF);
		if (t < 0.f) continue;
		const point3d_t p = r.from + t * r.dir;
		vector3d_t toP = p - light;
		const float len = toP.length();
		job.rays.emplace_back(light, toP / len);
		job.dist.push_back(len * (1.f - 1e-4f));
	}
	return job;
}

// The exact answer for one ray, as far as double precision goes: Moller-Trumbore in double
// against every triangle of the mesh, no tolerance, edges included. margin is the smallest
// barycentric of that hit (how close the ray passes to the triangle's border).
struct reference_t
{
	double t = -1;       // nearest hit with lo <= t < hi, or -1
	double margin = 0;
	size_t tri = 0;      // the triangle of that hit
};

// Why our single-precision triangle test (with its bias) turns down the triangle the reference
// hits: "det" the determinant lies within the bias (a ray nearly in the triangle's plane), "bary"
// the plain barycentric tests fail (the ray passes within rounding of an edge or a corner; our
// tree's watertight edge test decides those), "t" the distance lies below the bias, "none" the
// test accepts it (so the difference lies elsewhere); then tOut holds the single-precision
// distance. The caller also files a shadow hit whose single-precision distance lies at or
// beyond the segment's end under "t".
const char* whyOursRejects(const meshData_t& m, size_t tri, const ray_t& r, float& tOut)
{
	const float* pa = &m.v[3 * size_t(m.idx[3 * tri])];
	const float* pb = &m.v[3 * size_t(m.idx[3 * tri + 1])];
	const float* pc = &m.v[3 * size_t(m.idx[3 * tri + 2])];
	const point3d_t a(pa[0], pa[1], pa[2]), b(pb[0], pb[1], pb[2]), c(pc[0], pc[1], pc[2]);
	const vector3d_t e1 = b - a, e2 = c - a;
	const float eps = static_cast<float>(static_cast<double>(5e-6f) * std::max(e1.length(), e2.length()));
	const vector3d_t p = r.dir ^ e2;
	const float det = e1 * p;
	if (!(std::fabs(det) >= eps) || det == 0.f) return "det";
	const vector3d_t s = r.from - a;
	const float u = (s * p) / det;
	if (u < 0.f || u > 1.f) return "bary";
	const vector3d_t q = s ^ e1;
	const float v = (r.dir * q) / det;
	if (v < 0.f || u + v > 1.f) return "bary";
	tOut = (e2 * q) / det;
	if (tOut < eps) return "t";
	return "none";
}

reference_t referenceHit(const meshData_t& m, const ray_t& r, double lo, double hi)
{
	reference_t best;
	const double o[3] = {r.from.x, r.from.y, r.from.z}, d[3] = {r.dir.x, r.dir.y, r.dir.z};
	for (size_t k = 0; k < m.idx.size(); k += 3)
	{
		const float* a = &m.v[3 * size_t(m.idx[k])];
		const float* b = &m.v[3 * size_t(m.idx[k + 1])];
		const float* c = &m.v[3 * size_t(m.idx[k + 2])];
		double e1[3], e2[3], s[3];
		for (int i = 0; i < 3; ++i)
		{
			e1[i] = double(b[i]) - a[i];
			e2[i] = double(c[i]) - a[i];
			s[i] = o[i] - a[i];
		}
		const double p[3] = {d[1] * e2[2] - d[2] * e2[1], d[2] * e2[0] - d[0] * e2[2], d[0] * e2[1] - d[1] * e2[0]};
		const double det = e1[0] * p[0] + e1[1] * p[1] + e1[2] * p[2];
		if (det == 0) continue;
		const double u = (s[0] * p[0] + s[1] * p[1] + s[2] * p[2]) / det;
		if (u < 0 || u > 1) continue;
		const double q[3] = {s[1] * e1[2] - s[2] * e1[1], s[2] * e1[0] - s[0] * e1[2], s[0] * e1[1] - s[1] * e1[0]};
		const double v = (d[0] * q[0] + d[1] * q[1] + d[2] * q[2]) / det;
		if (v < 0 || u + v > 1) continue;
		const double t = (e2[0] * q[0] + e2[1] * q[1] + e2[2] * q[2]) / det;
		if (t < lo || t >= hi) continue;
		if (best.t < 0 || t < best.t)
		{
			best.t = t;
			best.tri = k / 3;
			best.margin = std::min(std::min(u, v), 1 - u - v);
		}
	}
	return best;
}

// The smallest barycentric, in double precision, of where the ray's line meets triangle tri
// (negative: it passes outside, by that much).
double exactMargin(const meshData_t& m, size_t tri, const ray_t& r)
{
	double p[3][3];
	for (int k = 0; k < 3; ++k)
		for (int i = 0; i < 3; ++i) p[k][i] = double(m.v[3 * size_t(m.idx[3 * tri + k]) + i]) - r.from[i];
	const double d[3] = {r.dir.x, r.dir.y, r.dir.z};
	auto triple = [&](const double* a, const double* b) {
		return d[0] * (a[1] * b[2] - a[2] * b[1]) + d[1] * (a[2] * b[0] - a[0] * b[2]) + d[2] * (a[0] * b[1] - a[1] * b[0]);
	};
	const double w0 = triple(p[1], p[2]), w1 = triple(p[2], p[0]), w2 = triple(p[0], p[1]);
	const double sum = w0 + w1 + w2;
	if (sum == 0) return -1;
	return std::min(std::min(w0 / sum, w1 / sum), w2 / sum);
}

// Agreement of the two engines on one set of rays: the share of rays where both hit or both
// miss with distances within tol. Disagreeing rays are judged against the exact reference.
struct agreement_t
{
	double engines = 1;  // share of rays on which the two engines agree
	double oursExact = 1; // share on which ours agrees with the exact reference (rays where the two
	                      // engines agree count as agreeing with it; only the others are judged)
	double embreeExact = 1;
};

agreement_t agreement(const triKdTree_t& tree, RTCScene scene, const rayJob_t& job, float tol, const char* kind,
                      const meshData_t& meshData)
{
	const std::string& mesh = meshData.name;
	size_t ok = 0, printed = 0;
	size_t judged = 0, oursRight = 0, embreeRight = 0, neither = 0, oursCrack = 0, embreeCrack = 0;
	size_t whyDet = 0, whyBary = 0, whyT = 0, whyRounding = 0, whyNone = 0;
	for (size_t i = 0; i < job.rays.size(); ++i)
	{
		const ray_t& r = job.rays[i];
		bool same;
		float a = 0, b = 0;
		if (job.shadow)
		{
			const bool x = oursOccluded(tree, r, job.dist[i]), y = embreeOccluded(scene, r, job.dist[i]);
			same = x == y;
			a = x;
			b = y;
		}
		else
		{
			a = oursTrace(tree, r, job.dist[i]);
			b = embreeTrace(scene, r, job.dist[i]);
			same = (a < 0) == (b < 0) && (a < 0 || std::fabs(a - b) <= tol);
		}
		if (same)
		{
			++ok;
			continue;
		}
		if (judged >= 5000) continue;
		++judged;
		// Shadow rays: anything from tmin to the segment's end blocks. Nearest hits: the
		// reference distance, compared with the same tolerance.
		const reference_t ref = referenceHit(meshData, r, r.tmin, job.shadow ? job.dist[i] : 1e30);
		bool oursOk, embreeOk;
		if (job.shadow)
		{
			oursOk = (a != 0) == (ref.t >= 0);
			embreeOk = (b != 0) == (ref.t >= 0);
		}
		else
		{
			auto matches = [&](float x) { return (x < 0) == (ref.t < 0) && (x < 0 || std::fabs(x - ref.t) <= tol); };
			oursOk = matches(a);
			embreeOk = matches(b);
		}
		const char* why = "-";
		float tf = -1.f;
		double oursMargin = 1;
		if (!job.shadow && !oursOk && a >= 0)
		{
			int tri = -1;
			oursTrace(tree, r, job.dist[i], &tri);
			if (tri >= 0) oursMargin = exactMargin(meshData, size_t(tri), r);
		}
		if (!oursOk && ref.t >= 0)
		{
			why = whyOursRejects(meshData, ref.tri, r, tf);
			// Accepted, and our tree found that very distance: the single-precision distance of
			// a grazing hit lies further from the exact one than the tolerance. A shadow ray
			// whose exact hit lies so close to the segment's end that in single precision it
			// lies beyond.
			if (why[0] == 'n' && !job.shadow && tf == a) why = "rounding";
			if (why[0] == 'n' && job.shadow && !(tf < job.dist[i])) why = "t";
			whyDet += why[0] == 'd';
			whyBary += why[0] == 'b';
			whyT += why[0] == 't';
			whyRounding += why[0] == 'r';
			whyNone += why[0] == 'n';
			// A crack: the surface the reference hits is passed (not a rounded distance on it).
			if (why[0] != 'r' && (job.shadow || a < 0 || a > ref.t + tol)) ++oursCrack;
		}
		if (!embreeOk && ref.t >= 0)
		{
			unsigned prim = 0;
			if (job.shadow || embreeTrace(scene, r, job.dist[i], &prim) < 0 || prim != ref.tri) ++embreeCrack;
		}
		oursRight += oursOk && !embreeOk;
		embreeRight += embreeOk && !oursOk;
		neither += !oursOk && !embreeOk;
		if (printed++ < 10)
			std::printf("disagree mesh=%s kind=%s ray=%zu from=(%.9g,%.9g,%.9g) dir=(%.9g,%.9g,%.9g) ours=%.9g embree=%.9g "
			            "dist=%.9g exact=%.9g exact_margin=%.3g ours_rejects=%s ours_t_on_exact=%.9g "
			            "ours_hit_exact_margin=%.3g\n",
			            mesh.c_str(), kind, i, r.from.x, r.from.y, r.from.z, r.dir.x, r.dir.y, r.dir.z, a, b, job.dist[i],
			            ref.t, ref.margin, why, tf, oursMargin);
	}
	if (judged)
		std::printf("kdbench-exact mesh=%s kind=%s judged=%zu ours_right=%zu embree_right=%zu neither=%zu ours_cracks=%zu "
		            "embree_cracks=%zu ours_rejects_det=%zu ours_rejects_bary=%zu ours_rejects_t=%zu ours_t_rounding=%zu "
		            "ours_other=%zu\n",
		            mesh.c_str(), kind, judged, oursRight, embreeRight, neither, oursCrack, embreeCrack, whyDet, whyBary,
		            whyT, whyRounding, whyNone);
	agreement_t res;
	if (!job.rays.empty())
	{
		const double n = double(job.rays.size());
		res.engines = double(ok) / n;
		// Rays beyond the judged ones count as wrong for both.
		res.oursExact = double(ok + oursRight) / n;
		res.embreeExact = double(ok + embreeRight) / n;
	}
	return res;
}

volatile double sink = 0;

// Milliseconds for one pass over the job's rays: trace(ray, dist) for nearest hits, occluded(ray,
// dist) for shadow rays. The answers are summed into sink so that nothing is optimised away.
template <class Trace, class Occluded>
double timeRays(const rayJob_t& job, Trace trace, Occluded occluded)
{
	double acc = 0;
	const double t0 = nowMs();
	if (job.shadow)
		for (size_t i = 0; i < job.rays.size(); ++i) acc += occluded(job.rays[i], job.dist[i]);
	else
		for (size_t i = 0; i < job.rays.size(); ++i) acc += trace(job.rays[i], job.dist[i]);
	const double ms = nowMs() - t0;
	sink = sink + acc;
	return ms;
}

double timeOurs(const triKdTree_t& tree, const rayJob_t& job)
{
	return timeRays(
	    job, [&](const ray_t& r, float d) { return oursTrace(tree, r, d); },
	    [&](const ray_t& r, float d) { return oursOccluded(tree, r, d); });
}

double timeEmbree(RTCScene scene, const rayJob_t& job)
{
	return timeRays(
	    job, [&](const ray_t& r, float d) { return embreeTrace(scene, r, d); },
	    [&](const ray_t& r, float d) { return embreeOccluded(scene, r, d); });
}

// The random rays again, but only their first n traced over and over, as many rays in all. With
// few distinct rays the caches and the branch predictor learn their paths, so the lines show how
// much of the gap between the engines comes from cold caches and unpredictable turns.
void cycleRandom(const triKdTree_t& tree, RTCScene scene, const rayJob_t& job, const std::string& mesh, int reps)
{
	const size_t total = job.rays.size();
	for (size_t n : {size_t(50), size_t(500), size_t(5000), total})
	{
		if (n == 0 || n > total) continue;
		auto nsPerRay = [&](auto trace) {
			std::vector<double> t;
			for (int r = 0; r < reps; ++r)
			{
				double acc = 0;
				const double t0 = nowMs();
				for (size_t i = 0, j = 0; i < total; ++i)
				{
					acc += trace(job.rays[j]);
					if (++j == n) j = 0;
				}
				t.push_back(nowMs() - t0);
				sink = sink + acc;
			}
			return median(t) * 1e6 / double(total);
		};
		const double o = nsPerRay([&](const ray_t& r) { return oursTrace(tree, r, INF); });
		const double e = nsPerRay([&](const ray_t& r) { return embreeTrace(scene, r, INF); });
		std::printf("kdbench-cycle mesh=%s kind=random distinct=%zu ours_ns=%.0f embree_ns=%.0f ratio=%.3f\n",
		            mesh.c_str(), n, o, e, e / o);
		std::fflush(stdout);
	}
}

// Our tree built with other constructor values than the scene's, timed on the same rays; the
// Embree times are those of the main lines.
void otherBuildValues(oursScene_t& ours, const rayJob_t* jobs, const double* embreeMs, const std::string& mesh,
                      int reps)
{
	struct values_t
	{
		int depth, leafSize;
		float costRatio, emptyBonus;
	};
	const values_t table[] = {{-1, 1, 0.8f, 0.33f}, {-1, 1, 2.f, 0.33f}, {-1, 1, 4.f, 0.33f}, {-1, 1, 8.f, 0.33f},
	                          {-1, 4, 0.8f, 0.33f}, {-1, 1, 0.8f, 0.f},  {20, 1, 0.8f, 0.33f}};
	const char* kinds[3] = {"camera", "random", "shadow"};
	for (const values_t& v : table)
	{
		const double t0 = nowMs();
		const triKdTree_t tree(ours.tris.data(), int(ours.tris.size()), v.depth, v.leafSize, v.costRatio, v.emptyBonus);
		const double buildMs = nowMs() - t0;
		std::printf("kdbench-values mesh=%s depth=%d leaf=%d cr=%.2f eb=%.2f nodes=%u build_ms=%.1f", mesh.c_str(), v.depth,
		            v.leafSize, v.costRatio, v.emptyBonus, tree.getUsedNodes(), buildMs);
		for (int k = 0; k < 3; ++k)
		{
			std::vector<double> t;
			for (int r = 0; r < reps; ++r) t.push_back(timeOurs(tree, jobs[k]));
			std::printf(" %s_ratio=%.3f", kinds[k], embreeMs[k] / median(t));
		}
		std::printf("\n");
		std::fflush(stdout);
	}
}

struct options_t
{
	bool quick = false;
	bool scaling = true;
	bool cycle = false;  // --cycle: also the random rays cycled over few distinct ones
	bool values = false;  // --build-values: also our tree with other constructor values
	bool buildOnly = false;  // --kdbuild: only the build on several threads
	std::vector<int> buildThreads = {1, 2, 4, 8};  // --build-threads=1,2,4,8
	int reps = 5;
	std::string only;  // --only=<mesh name>: that mesh alone
};

// Whether two trees hold the same bytes: nodes, leaf lists, records, the primitives the records
// name, the counts and statistics.
bool sameTree(const triKdTree_t& a, const triKdTree_t& b)
{
	const kdBuildStats &sa = a.getBuildStats(), &sb = b.getBuildStats();
	if (a.getUsedNodes() != b.getUsedNodes() || a.getAllocatedNodes() != b.getAllocatedNodes() ||
	    a.getLeafPoolSize() != b.getLeafPoolSize() || a.getRecordCount() != b.getRecordCount() ||
	    a.getDepthLimitLeaves() != b.getDepthLimitLeaves() || a.getBadSplitLeaves() != b.getBadSplitLeaves() ||
	    sa.interiorNodes != sb.interiorNodes || sa.leafNodes != sb.leafNodes || sa.emptyLeaves != sb.emptyLeaves ||
	    sa.leafPrimRefs != sb.leafPrimRefs || sa.clippedPrims != sb.clippedPrims || sa.badClips != sb.badClips ||
	    sa.nullClips != sb.nullClips)
		return false;
	if (std::memcmp(a.getNodes(), b.getNodes(), size_t(a.getUsedNodes()) * sizeof(kdPackedNode_t)) != 0) return false;
	if (a.getLeafPoolSize() &&
	    std::memcmp(a.getLeafPool(), b.getLeafPool(), size_t(a.getLeafPoolSize()) * sizeof(uint32_t)) != 0)
		return false;
	if (std::memcmp(a.getRecords(), b.getRecords(), size_t(a.getRecordCount()) * sizeof(kdPrimRecord_t)) != 0)
		return false;
	for (uint32_t i = 0; i < a.getRecordCount(); ++i)
		if (a.getRecordPrimitive(i) != b.getRecordPrimitive(i)) return false;
	return true;
}

// The build of our tree on 1, 2, 4 and 8 threads (by default), medians of the repetitions with
// the thread counts interleaved, each tree compared with the one-thread tree:
//   kdbuild mesh=<name> tris=<n> threads=<t> build_ms=<a> speedup=<one-thread time / a> identical=<yes|no>
void buildOnThreads(oursScene_t& ours, const meshData_t& m, const options_t& opt)
{
	const int n = int(ours.tris.size());
	const triKdTree_t reference(ours.tris.data(), n, -1, 1, 0.8f, 0.33f, 1);
	const size_t counts = opt.buildThreads.size();
	std::vector<std::vector<double>> ms(counts);
	std::vector<bool> identical(counts, true);
	for (int r = 0; r < opt.reps; ++r)
		for (size_t i = 0; i < counts; ++i)
		{
			const double t0 = nowMs();
			const triKdTree_t tree(ours.tris.data(), n, -1, 1, 0.8f, 0.33f, opt.buildThreads[i]);
			ms[i].push_back(nowMs() - t0);
			if (!sameTree(reference, tree)) identical[i] = false;
		}
	double one = 0.0;
	for (size_t i = 0; i < counts; ++i)
		if (opt.buildThreads[i] == 1) one = median(ms[i]);
	for (size_t i = 0; i < counts; ++i)
	{
		const double t = median(ms[i]);
		std::printf("kdbuild mesh=%s tris=%zu threads=%d build_ms=%.1f speedup=%.2f identical=%s\n", m.name.c_str(),
		            m.triangles(), opt.buildThreads[i], t, one > 0.0 ? one / t : 0.0, identical[i] ? "yes" : "no");
	}
	std::fflush(stdout);
}

void benchMesh(const meshData_t& m, const options_t& opt)
{
	oursScene_t ours(m);
	if (opt.buildOnly)
	{
		buildOnThreads(ours, m, opt);
		return;
	}
	embreeScene_t emb(m);
	std::vector<double> ob, eb;
	for (int r = 0; r < opt.reps; ++r)
	{
		ob.push_back(ours.build());
		eb.push_back(emb.build());
	}
	const box_t box = boxOf(m);
	const int w = opt.quick ? 320 : 1024, h = opt.quick ? 240 : 768;
	rayJob_t jobs[3] = {cameraRays(box, w, h), randomRays(box, opt.quick ? 100000 : 500000, 1234), rayJob_t()};
	jobs[2] = shadowRays(box, jobs[0], *ours.tree);
	const char* kinds[3] = {"camera", "random", "shadow"};
	const float tol = 1e-5f * box.diag();
	double embreeMs[3];
	for (int k = 0; k < 3; ++k)
	{
		const agreement_t ag = agreement(*ours.tree, emb.scene, jobs[k], tol, kinds[k], m);
		const double agree = ag.engines;
		if (agree < 0.99999)
			std::printf("kdbench-check mesh=%s kind=%s agree=%.6f is below 0.99999\n", m.name.c_str(), kinds[k], agree);
		std::vector<double> ot, et;
		for (int r = 0; r < opt.reps; ++r)
		{
			ot.push_back(timeOurs(*ours.tree, jobs[k]));
			et.push_back(timeEmbree(emb.scene, jobs[k]));
		}
		const double n = double(jobs[k].rays.size());
		const double om = n / median(ot) / 1000.0, em = n / median(et) / 1000.0;
		embreeMs[k] = median(et);
		std::printf("kdbench mesh=%s tris=%zu kind=%s ours_mrays=%.3f embree_mrays=%.3f ratio=%.3f ours_build_ms=%.1f "
		            "embree_build_ms=%.1f agree=%.6f ours_vs_exact=%.6f embree_vs_exact=%.6f\n",
		            m.name.c_str(), m.triangles(), kinds[k], om, em, om / em, median(ob), median(eb), agree, ag.oursExact,
		            ag.embreeExact);
		std::fflush(stdout);
	}
	if (opt.cycle) cycleRandom(*ours.tree, emb.scene, jobs[1], m.name, opt.reps);
	if (opt.values) otherBuildValues(ours, jobs, embreeMs, m.name, opt.reps);
	buildOnThreads(ours, m, opt);
}

void buildScaling(const options_t& opt)
{
	const size_t sizes[] = {20000, 50000, 100000, 200000, 500000, 1000000};
	double base = 0;
	for (size_t n : sizes)
	{
		if (opt.quick && n > 200000) break;
		meshData_t m = makeSphereOf(n);
		oursScene_t ours(m);
		embreeScene_t emb(m);
		std::vector<double> ob, eb;
		for (int r = 0; r < 3; ++r)
		{
			ob.push_back(ours.build());
			eb.push_back(emb.build());
		}
		const double nlogn = double(m.triangles()) * std::log2(double(m.triangles()));
		const double per = median(ob) / nlogn * 1e6;
		if (base == 0) base = per;
		std::printf("kdbench-scaling mesh=sphere tris=%zu ours_build_ms=%.1f embree_build_ms=%.1f "
		            "ours_ns_per_nlog2n=%.2f relative=%.2f\n",
		            m.triangles(), median(ob), median(eb), per, per / base);
		std::fflush(stdout);
	}
}

} // namespace

int main(int argc, char** argv)
{
	tavLog.setConsoleMasterVerbosity("mute");
	tavLog.setLogMasterVerbosity("mute");
	options_t opt;
	std::vector<std::string> files;
	for (int i = 1; i < argc; ++i)
	{
		const std::string a = argv[i];
		if (a == "--quick") opt.quick = true;
		else if (a == "--no-scaling") opt.scaling = false;
		else if (a == "--cycle") opt.cycle = true;
		else if (a == "--build-values") opt.values = true;
		else if (a == "--kdbuild") opt.buildOnly = true;
		else if (a.rfind("--build-threads=", 0) == 0)
		{
			opt.buildThreads.clear();
			std::stringstream list(a.substr(16));
			for (std::string t; std::getline(list, t, ',');)
				if (std::atoi(t.c_str()) > 0) opt.buildThreads.push_back(std::atoi(t.c_str()));
		}
		else if (a.rfind("--only=", 0) == 0) opt.only = a.substr(7);
		else files.push_back(a);
	}

	std::vector<std::function<meshData_t()>> meshes = {
	    [&] { return makeSphereOf(opt.quick ? 100000 : 1000000); },
	    [&] { return makeTerrain(opt.quick ? 200 : 708, 7); },
	    [&] { return makeSoup(opt.quick ? 30000 : 300000, 11); },
	};
	for (const std::string& f : files)
		meshes.push_back([f] {
			meshData_t m;
			if (!loadMesh(f, m)) std::fprintf(stderr, "kdtree_vs_embree: cannot read %s\n", f.c_str());
			return m;
		});
	for (auto& make : meshes)
	{
		const meshData_t m = make();
		if (m.triangles() == 0 || (!opt.only.empty() && m.name != opt.only)) continue;
		benchMesh(m, opt);
	}
	if (opt.scaling && !opt.buildOnly) buildScaling(opt);
	return 0;
}
