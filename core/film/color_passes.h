#ifndef TAVROSA_CORE_FILM_COLOR_PASSES_H
#define TAVROSA_CORE_FILM_COLOR_PASSES_H

// The value of every internal pass for one camera sample: one colour per internal pass of the
// render, at the positions of the pass set's internal pass list. Shading code writes the passes
// it computes; the film reads them when it accumulates the sample.

#include <vector>

#include "core/film/render_passes.h"
#include "core/foundation/color.h"

namespace tavrosa
{

class colorPasses_t
{
public:
	// The pass set must outlive the colour passes and must not change while they exist.
	explicit colorPasses_t(const renderPasses_t *renderPasses);

	colorA_t init_color(const intPassTypes_t &intPassType) const;
	void reset_colors();
	int size() const { return static_cast<int>(colors.size()); }

	// Positions at or past size() and types that are not part of the render raise std::out_of_range.
	colorA_t &color(int intPassIndex) { return colors.at(static_cast<std::size_t>(static_cast<long long>(intPassIndex))); }
	colorA_t &operator()(int intPassIndex) { return color(intPassIndex); }
	colorA_t &color(intPassTypes_t intPassType) { return color(passDefinitions->intPassIndexFromType(intPassType)); }
	colorA_t &operator()(intPassTypes_t intPassType) { return color(intPassType); }
	const colorA_t &color(intPassTypes_t intPassType) const
	{
		return colors.at(static_cast<std::size_t>(static_cast<long long>(passDefinitions->intPassIndexFromType(intPassType))));
	}

	bool enabled(const intPassTypes_t &intPassType) const { return passDefinitions->intPassIndexFromType(intPassType) != -1; }
	intPassTypes_t intPassTypeFromIndex(int intPassIndex) const { return passDefinitions->intPassTypeFromIndex(intPassIndex); }

	float get_pass_mask_obj_index() const { return passDefinitions->pass_mask_obj_index; }
	float get_pass_mask_mat_index() const { return passDefinitions->pass_mask_mat_index; }
	bool get_pass_mask_invert() const { return passDefinitions->pass_mask_invert; }
	bool get_pass_mask_only() const { return passDefinitions->pass_mask_only; }

	colorPasses_t &operator*=(const colorA_t &a);
	colorPasses_t &operator*=(const color_t &a);
	colorPasses_t &operator*=(float f);
	void multiply_colors(float factor);
	// The other set must hold at least as many colours (std::out_of_range otherwise).
	colorPasses_t &operator+=(const colorPasses_t &a);

	// Write the pass only when the condition holds and the pass is part of the render; the
	// result is the given colour in every case.
	colorA_t probe_set(const intPassTypes_t &intPassType, const colorA_t &renderedColor, const bool &condition = true);
	colorA_t probe_add(const intPassTypes_t &intPassType, const colorA_t &renderedColor, const bool &condition = true);
	colorA_t probe_mult(const intPassTypes_t &intPassType, const colorA_t &renderedColor, const bool &condition = true);

	// The same from another set of the same pass set; (0, 0, 0, 0) when nothing is written.
	colorA_t probe_set(const intPassTypes_t &intPassType, const colorPasses_t &colorPasses, const bool &condition = true);
	colorA_t probe_add(const intPassTypes_t &intPassType, const colorPasses_t &colorPasses, const bool &condition = true);
	colorA_t probe_mult(const intPassTypes_t &intPassType, const colorPasses_t &colorPasses, const bool &condition = true);

private:
	std::vector<colorA_t> colors;
	const renderPasses_t *passDefinitions;
};

}  // namespace tavrosa

#endif
