/*
 * Looks up tabulated spectral values by wavelength, interpolating linearly between neighbours.
 * Each curve owns heap arrays that its destructor frees; a count of 0 or less leaves them null,
 * and valueAt then returns 0. A curve built without part of its data must be filled through append
 * before it is read.
 */
#include "plugins/sky/wavelength_curve.h"

#include <algorithm>
#include <cmath>

namespace tavrosa {

IrregularCurve::IrregularCurve(const float* v, const float* w, int n) : count(n > 0 ? n : 0)
{
	if(count == 0) return;
	values = new float[count];
	wavelengths = new float[count];
	std::copy(v, v + count, values);
	std::copy(w, w + count, wavelengths);
}

IrregularCurve::IrregularCurve(const float* v, int n) : count(n > 0 ? n : 0)
{
	if(count == 0) return;
	values = new float[count];
	// Zeroed wavelengths make valueAt return 0 for every positive wavelength until the last one is
	// appended.
	wavelengths = new float[count]();
	std::copy(v, v + count, values);
}

IrregularCurve::~IrregularCurve()
{
	delete[] values;
	delete[] wavelengths;
}

void IrregularCurve::append(float wavelength)
{
	if(filled < count) wavelengths[filled++] = wavelength;
}

float IrregularCurve::valueAt(float x) const
{
	if(count == 0 || !(x >= wavelengths[0] && x <= wavelengths[count - 1])) return 0.f;
	// Exact matches come first because the bracket search below excludes the last wavelength.
	for(int i = 0; i < count; ++i)
		if(wavelengths[i] == x) return values[i];
	int i = 0;
	for(int k = 0; k + 1 < count; ++k)
	{
		if(wavelengths[k] <= x && x < wavelengths[k + 1])
		{
			i = k;
			break;
		}
	}
	if(i + 1 >= count) return values[i];
	// For 765 nm between (760, 3) and (770, 0.21) this gives 3 - 0.279 * 5 = 1.605.
	return values[i] + (values[i + 1] - values[i]) / (wavelengths[i + 1] - wavelengths[i]) * (x - wavelengths[i]);
}

RegularCurve::RegularCurve(const float* v, float b, float e, int n)
    : begin(b), end(e), step(static_cast<float>(n) / (e - b)), count(n > 0 ? n : 0)
{
	if(count == 0) return;
	values = new float[count];
	std::copy(v, v + count, values);
}

RegularCurve::RegularCurve(float b, float e, int n)
    : begin(b), end(e), step(static_cast<float>(n) / (e - b)), count(n > 0 ? n : 0)
{
	if(count == 0) return;
	values = new float[count]();
}

RegularCurve::~RegularCurve()
{
	delete[] values;
}

void RegularCurve::append(float value)
{
	if(filled < count) values[filled++] = value;
}

float RegularCurve::valueAt(float x) const
{
	if(count == 0 || !(x >= begin && x <= end)) return 0.f;
	const float t = (x - begin) * step;
	const int last = count - 1;
	const int i = std::min(static_cast<int>(std::floor(t)), last);
	const int j = std::min(static_cast<int>(std::ceil(t)), last);
	// With 38 values over 380 to 750, 745 nm gives t = 37.49: floor 37, and ceil 38 held to 37.
	// Equal indices return here, since xj - xi would be 0.
	if(i == j) return values[i];
	const float xi = static_cast<float>(i) / step + begin;
	const float xj = static_cast<float>(j) / step + begin;
	return values[i] + (values[j] - values[i]) / (xj - xi) * (x - xi);
}

} // namespace tavrosa
