/*
 * Holds one colour per internal pass and changes them either all together, through the operators,
 * or one at a time, through the probe functions. The constructor fills the vector in the order of
 * the pass set's list, and every later lookup by type depends on that order. The probes ask
 * enabled() first, so shading code may call them for a pass that is not rendered.
 */
#include "core/film/color_passes.h"

namespace tavrosa
{

colorPasses_t::colorPasses_t(const renderPasses_t *renderPasses) : passDefinitions(renderPasses)
{
	colors.reserve(static_cast<std::size_t>(renderPasses->intPassesSize()));
	for(int i = 0; i < renderPasses->intPassesSize(); ++i)
		colors.push_back(init_color(renderPasses->intPassTypeFromIndex(i)));
}

colorA_t colorPasses_t::init_color(const intPassTypes_t &intPassType) const
{
	switch(intPassType)
	{
		// Shadow, mask and wireframe passes start transparent.
		case intPassShadow:
		case intPassObjIndexMask:
		case intPassObjIndexMaskShadow:
		case intPassObjIndexMaskAll:
		case intPassMatIndexMask:
		case intPassMatIndexMaskShadow:
		case intPassMatIndexMaskAll:
		case intPassDebugWireframe: return colorA_t(0.f, 0.f, 0.f, 0.f);
		default: return colorA_t(0.f, 0.f, 0.f, 1.f);
	}
}

void colorPasses_t::reset_colors()
{
	// Restores the starting values in place; the number of colours stays the same.
	for(std::size_t i = 0; i < colors.size(); ++i)
		colors[i] = init_color(passDefinitions->intPassTypeFromIndex(static_cast<int>(i)));
}

colorPasses_t &colorPasses_t::operator*=(const colorA_t &a)
{
	for(colorA_t &c : colors) c *= a;
	return *this;
}

// Multiplies red, green and blue one by one and leaves alpha alone: (0.5, 0.5, 0.5, 1) times (0.5,
// 1, 0) gives (0.25, 0.5, 0, 1).
colorPasses_t &colorPasses_t::operator*=(const color_t &a)
{
	for(colorA_t &c : colors)
	{
		c.R *= a.R;
		c.G *= a.G;
		c.B *= a.B;
	}
	return *this;
}

colorPasses_t &colorPasses_t::operator*=(float f)
{
	for(colorA_t &c : colors) c *= f;
	return *this;
}

void colorPasses_t::multiply_colors(float factor)
{
	for(colorA_t &c : colors) c *= factor;
}

colorPasses_t &colorPasses_t::operator+=(const colorPasses_t &a)
{
	// Adds by position, not by type, so both sets need the same pass order. Extra colours in the
	// other set are ignored; if it is shorter, the positions before the gap have already been
	// added when at() throws.
	for(std::size_t i = 0; i < colors.size(); ++i) colors[i] += a.colors.at(i);
	return *this;
}

colorA_t colorPasses_t::probe_set(const intPassTypes_t &intPassType, const colorA_t &renderedColor, const bool &condition)
{
	// The enabled() test has to come before color(), which throws for a type that is not part of
	// the render.
	if(condition && enabled(intPassType)) color(intPassType) = renderedColor;
	return renderedColor;
}

colorA_t colorPasses_t::probe_add(const intPassTypes_t &intPassType, const colorA_t &renderedColor, const bool &condition)
{
	if(condition && enabled(intPassType)) color(intPassType) += renderedColor;
	return renderedColor;
}

colorA_t colorPasses_t::probe_mult(const intPassTypes_t &intPassType, const colorA_t &renderedColor, const bool &condition)
{
	if(condition && enabled(intPassType)) color(intPassType) *= renderedColor;
	return renderedColor;
}

colorA_t colorPasses_t::probe_set(const intPassTypes_t &intPassType, const colorPasses_t &colorPasses, const bool &condition)
{
	if(!condition || !enabled(intPassType) || !colorPasses.enabled(intPassType)) return colorA_t(0.f, 0.f, 0.f, 0.f);
	// This set's index is used for both vectors, so a set built from a differently ordered pass
	// list would supply another pass's colour.
	const std::size_t i = static_cast<std::size_t>(passDefinitions->intPassIndexFromType(intPassType));
	const colorA_t &other = colorPasses.colors.at(i);
	colors.at(i) = other;
	return other;
}

colorA_t colorPasses_t::probe_add(const intPassTypes_t &intPassType, const colorPasses_t &colorPasses, const bool &condition)
{
	if(!condition || !enabled(intPassType) || !colorPasses.enabled(intPassType)) return colorA_t(0.f, 0.f, 0.f, 0.f);
	const std::size_t i = static_cast<std::size_t>(passDefinitions->intPassIndexFromType(intPassType));
	const colorA_t &other = colorPasses.colors.at(i);
	colors.at(i) += other;
	return other;
}

colorA_t colorPasses_t::probe_mult(const intPassTypes_t &intPassType, const colorPasses_t &colorPasses, const bool &condition)
{
	if(!condition || !enabled(intPassType) || !colorPasses.enabled(intPassType)) return colorA_t(0.f, 0.f, 0.f, 0.f);
	const std::size_t i = static_cast<std::size_t>(passDefinitions->intPassIndexFromType(intPassType));
	const colorA_t &other = colorPasses.colors.at(i);
	// The caller gets the factor from the other set, not the product stored here.
	colors.at(i) *= other;
	return other;
}

}  // namespace tavrosa
