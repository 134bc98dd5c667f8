#ifndef TAVROSA_CORE_GEOMETRY_OBJECT3D_H
#define TAVROSA_CORE_GEOMETRY_OBJECT3D_H

// The base of every scene object: visibility, the base-object flag, the pass index with the
// colours derived from it, an optional bound light and the primitives the object consists of.

#include "core/foundation/color.h"
#include "core/foundation/vector3d.h"
#include "core/geometry/primitive.h"

namespace tavrosa {

class light_t;

class object3d_t
{
public:
	object3d_t();
	// A copy takes all six fields and leaves the class-wide numbering alone.
	object3d_t(const object3d_t&) = default;
	object3d_t& operator=(const object3d_t&) = default;

	virtual int numPrimitives() const = 0;
	// Writes the object's primitives into `prims` (room for numPrimitives) and returns the count.
	virtual int getPrimitives(const primitive_t** prims) const;
	virtual void setLight(const light_t* l);
	virtual bool canSample();
	virtual bool enableSampling();
	virtual void sample(float s1, float s2, point3d_t& p, vector3d_t& n) const;
	// Resets the class-wide numbering, as resetObjectIndex does, whenever any object goes.
	virtual ~object3d_t();

	const light_t* getLight() const { return light; }
	void setVisibility(bool v) { visible = v; }
	bool isVisible() const { return visible; }
	void useAsBaseObject(bool v) { baseObject = v; }
	bool isBaseObject() const { return baseObject; }

	void setObjectIndex(const int& newObjIndex);
	void setObjectIndex(const float& newObjIndex);
	void resetObjectIndex();
	float getAbsObjectIndex() const { return objectIndex; }
	float getNormObjectIndex() const { return objectIndex / highestObjectIndex; }
	color_t getAbsObjectIndexColor() const { return color_t(objectIndex); }
	color_t getNormObjectIndexColor() const { return color_t(getNormObjectIndex()); }
	color_t getAutoObjectIndexColor() const { return autoIndexColor; }
	color_t getAutoObjectIndexNumber() const { return autoIndexNumber; }

	static float getHighestObjectIndex() { return highestObjectIndex; }

protected:
	const light_t* light;
	bool visible;
	bool baseObject;
	float objectIndex;
	color_t autoIndexColor;
	color_t autoIndexNumber;

	static float highestObjectIndex;
	static unsigned int objectIndexAuto;
};

// An object made of exactly one primitive, which it owns.
class primObject_t : public object3d_t
{
public:
	explicit primObject_t(primitive_t* p) : prim(p) {}
	primObject_t(const primObject_t&) = delete;
	primObject_t& operator=(const primObject_t&) = delete;

	int numPrimitives() const override { return 1; }
	int getPrimitives(const primitive_t** prims) const override
	{
		prims[0] = prim;
		return 1;
	}
	~primObject_t() override;

	const primitive_t* getPrimitive() const { return prim; }

protected:
	primitive_t* prim;
};

} // namespace tavrosa

#endif
