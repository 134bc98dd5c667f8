#ifndef TAVROSA_PLUGINS_SKY_WAVELENGTH_CURVE_H
#define TAVROSA_PLUGINS_SKY_WAVELENGTH_CURVE_H

// Spectral curves of the sun-colour model: a value per wavelength (nanometres), tabulated either
// at irregular wavelengths or at equal steps over a range, with linear interpolation between.

namespace tavrosa {

class Curve
{
public:
	virtual float valueAt(float wavelength) const = 0;
	virtual ~Curve() = default;
	// Stores the next value of a curve made without its values; ignored once the curve is full.
	virtual void append(float value) = 0;
};

class IrregularCurve : public Curve
{
public:
	// Copies count values and their wavelengths (ascending).
	IrregularCurve(const float* values, const float* wavelengths, int count);
	// Copies only the values; the wavelengths follow through append.
	IrregularCurve(const float* values, int count);
	~IrregularCurve() override;
	IrregularCurve(const IrregularCurve&) = delete;
	IrregularCurve& operator=(const IrregularCurve&) = delete;

	// 0 outside the tabulated wavelengths (and for NaN); the stored value at a tabulated one.
	float valueAt(float wavelength) const override;
	void append(float wavelength) override;

	float* wavelengths = nullptr;
	float* values = nullptr;
	int count = 0;
	int filled = 0;
};

class RegularCurve : public Curve
{
public:
	// count values, value k at begin + k / step with step = count / (end - begin).
	RegularCurve(const float* values, float begin, float end, int count);
	// Allocates count values, filled through append.
	RegularCurve(float begin, float end, int count);
	~RegularCurve() override;
	RegularCurve(const RegularCurve&) = delete;
	RegularCurve& operator=(const RegularCurve&) = delete;

	// 0 outside [begin, end]. The step puts `end` one past the last value, so positions beyond
	// the last value hold the last value instead of reading past the table.
	float valueAt(float wavelength) const override;
	void append(float value) override;

	float* values = nullptr;
	float begin = 0.f;
	float end = 0.f;
	float step = 0.f;
	int count = 0;
	int filled = 0;
};

} // namespace tavrosa

#endif
