#include "core/foundation/faure.h"

#include <cstddef>

namespace {

constexpr int kEntries = 51;

// The n-th prime, counted from 1 (the first prime is 2).
constexpr int nthPrime(int n)
{
	int count = 0;
	for(int candidate = 2;; ++candidate)
	{
		bool prime = true;
		for(int d = 2; d * d <= candidate; ++d)
			if(candidate % d == 0) { prime = false; break; }
		if(prime && ++count == n) return candidate;
	}
}

// Faure's recursive rule: sigma_2 = (0, 1); for b = 2c, sigma_b(i) = 2 sigma_c(i) and
// sigma_b(c + i) = 2 sigma_c(i) + 1 for i < c; for b = 2c + 1, sigma_b(c) = c and every other
// position takes sigma_2c at the same position (i < c) or one earlier (i > c), raised by one
// when that value is c or more.
constexpr int faureDigit(int b, int i)
{
	if(b <= 2) return i;
	const int c = b / 2;
	if(b % 2 == 0)
		return i < c ? 2 * faureDigit(c, i) : 2 * faureDigit(c, i - c) + 1;
	if(i == c) return c;
	const int v = faureDigit(2 * c, i < c ? i : i - 1);
	return v >= c ? v + 1 : v;
}

constexpr int totalDigits()
{
	int sum = 0;
	for(int i = 2; i < kEntries; ++i) sum += nthPrime(i);
	return sum;
}

struct faureData_t
{
	int digits[totalDigits()];
	int offset[kEntries];
};

constexpr faureData_t makeFaureData()
{
	faureData_t data{};
	int pos = 0;
	for(int i = 2; i < kEntries; ++i)
	{
		const int base = nthPrime(i);
		data.offset[i] = pos;
		for(int d = 0; d < base; ++d) data.digits[pos++] = faureDigit(base, d);
	}
	data.offset[0] = data.offset[1] = data.offset[2];
	return data;
}

constexpr faureData_t kFaure = makeFaureData();

} // namespace

#define TAV_FAURE_ENTRY(i) kFaure.digits + kFaure.offset[i]
#define TAV_FAURE_TEN(t) \
	TAV_FAURE_ENTRY(t##0), TAV_FAURE_ENTRY(t##1), TAV_FAURE_ENTRY(t##2), TAV_FAURE_ENTRY(t##3), \
	TAV_FAURE_ENTRY(t##4), TAV_FAURE_ENTRY(t##5), TAV_FAURE_ENTRY(t##6), TAV_FAURE_ENTRY(t##7), \
	TAV_FAURE_ENTRY(t##8), TAV_FAURE_ENTRY(t##9)

const int *faure[kEntries] = {
	TAV_FAURE_ENTRY(0), TAV_FAURE_ENTRY(1), TAV_FAURE_ENTRY(2), TAV_FAURE_ENTRY(3),
	TAV_FAURE_ENTRY(4), TAV_FAURE_ENTRY(5), TAV_FAURE_ENTRY(6), TAV_FAURE_ENTRY(7),
	TAV_FAURE_ENTRY(8), TAV_FAURE_ENTRY(9),
	TAV_FAURE_TEN(1), TAV_FAURE_TEN(2), TAV_FAURE_TEN(3), TAV_FAURE_TEN(4),
	TAV_FAURE_ENTRY(50)
};

#undef TAV_FAURE_TEN
#undef TAV_FAURE_ENTRY

static_assert(sizeof(faure) / sizeof(faure[0]) == kEntries, "one entry per index 0 .. 50");
