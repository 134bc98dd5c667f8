/*
 * Supplies the defaults of primitives and scene objects and keeps the class-wide numbering. Unless
 * overridden, a primitive cannot be clipped, and an object yields no primitives and declines
 * sampling. Default construction takes the next automatic number, while setObjectIndex raises the
 * shared maximum that normalised indices are divided by.
 */
#include "core/geometry/object3d.h"

#include "core/foundation/index_color.h"

namespace tavrosa {

// Starting at 1 keeps that division clear of zero; with indices 2 and 8 set, the first normalises
// to 0.25.
float object3d_t::highestObjectIndex = 1.f;
unsigned int object3d_t::objectIndexAuto = 0;

bool primitive_t::intersectsBound(exBound_t&) const
{
	return true;
}

bool primitive_t::clippingSupport() const
{
	return false;
}

bool primitive_t::clipToBound(double[2][3], int, bound_t&, void*, void*) const
{
	return false;
}

object3d_t::object3d_t() : light(nullptr), visible(true), baseObject(false), objectIndex(0.f)
{
	// Seeding with the counter makes the same number always give the same colour.
	++objectIndexAuto;
	autoIndexColor = autoIndexColorOf(objectIndexAuto);
	autoIndexNumber = color_t(static_cast<float>(objectIndexAuto));
}

object3d_t::~object3d_t()
{
	resetObjectIndex();
}

int object3d_t::getPrimitives(const primitive_t**) const
{
	return 0;
}

void object3d_t::setLight(const light_t* l)
{
	light = l;
}

bool object3d_t::canSample()
{
	return false;
}

bool object3d_t::enableSampling()
{
	return false;
}

void object3d_t::sample(float, float, point3d_t&, vector3d_t&) const {}

void object3d_t::setObjectIndex(const int& newObjIndex)
{
	// The cast selects the float overload; without it this would call itself forever.
	setObjectIndex(static_cast<float>(newObjIndex));
}

void object3d_t::setObjectIndex(const float& newObjIndex)
{
	objectIndex = newObjIndex;
	if (objectIndex > highestObjectIndex) highestObjectIndex = objectIndex;
}

void object3d_t::resetObjectIndex()
{
	highestObjectIndex = 1.f;
	objectIndexAuto = 0;
}

primObject_t::~primObject_t()
{
	delete prim;
}

} // namespace tavrosa
