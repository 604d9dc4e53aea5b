#include "cdb/NumberText.h"

#include <algorithm>
#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "database/ValueBytes.h"

namespace mero {
namespace {

constexpr std::uint64_t kTenToThe15 = 1000000000000000ull;
constexpr std::uint64_t kTenToThe16 = 10000000000000000ull;
constexpr std::uint64_t kTenToThe17 = 100000000000000000ull;

// "00" to "99", two characters each.
struct DigitPairs {
  char text[200];
  constexpr DigitPairs() : text() {
    for (int i = 0; i < 100; ++i) {
      text[2 * i] = static_cast<char>('0' + i / 10);
      text[2 * i + 1] = static_cast<char>('0' + i % 10);
    }
  }
};
constexpr DigitPairs kDigitPairs;

// The eight digits of a value below 10^8, one per byte from the lowest byte
// up (most significant first), as numbers 0 to 9: split into halves of four
// digits, then pairs, then single digits, each lane at a time.
std::uint64_t EightDigitLanes(std::uint32_t value) {
  const std::uint64_t fours = (value / 10000) | (std::uint64_t{value % 10000} << 32);
  const std::uint64_t hundreds = ((fours * 10486) >> 20) & 0x0000007F0000007Full;
  const std::uint64_t pairs = hundreds | ((fours - hundreds * 100) << 16);
  const std::uint64_t tens = ((pairs * 103) >> 10) & 0x000F000F000F000Full;
  return tens | ((pairs - tens * 10) << 8);
}

constexpr std::uint64_t kAsciiZeros = 0x3030303030303030ull;

// Eight characters at once, the lowest byte first. Digit lanes are built so
// that their lowest byte is their first digit.
void StoreWord(std::uint64_t value, char* out) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
  value = __builtin_bswap64(value);
#endif
  std::memcpy(out, &value, sizeof value);
}

// The digits of nonzero `lanes` without their leading zeros. Writes eight
// characters; returns the end of the digits.
char* WriteWithoutLeadingZeros(std::uint64_t lanes, char* out) {
  const int leading = __builtin_ctzll(lanes) / 8;
  StoreWord((lanes >> (8 * leading)) + kAsciiZeros, out);
  return out + 8 - leading;
}

// The decimal digits of a value below 10^16; up to 16 characters.
char* WriteWholeNumber(std::uint64_t value, char* out) {
  if (value < 10) {
    *out = static_cast<char>('0' + value);
    return out + 1;
  }
  const auto high = static_cast<std::uint32_t>(value / 100000000);
  const std::uint64_t low = EightDigitLanes(static_cast<std::uint32_t>(value % 100000000));
  if (high == 0) return WriteWithoutLeadingZeros(low, out);
  out = WriteWithoutLeadingZeros(EightDigitLanes(high), out);
  StoreWord(low + kAsciiZeros, out);
  return out + 8;
}

constexpr std::uint64_t kHiddenBit = std::uint64_t{1} << 52;

// Zero and the integral magnitudes below 2^53, from the biased exponent and
// fraction bits of a double: "%.16g" prints them as they are, with no point
// and no exponent.
bool IntegralMagnitude(int biased, std::uint64_t fraction, std::uint64_t* whole) {
  if (biased == 0) {
    *whole = 0;
    return fraction == 0;
  }
  if (biased < 1023 || biased > 1075) return false;
  const int shift = 1075 - biased;
  const std::uint64_t m = fraction | kHiddenBit;
  if ((m & ((std::uint64_t{1} << shift) - 1)) != 0) return false;
  *whole = m >> shift;
  return true;
}

// 5^k for k up to 22 and the largest odd mantissa that, times 5^k, stays
// below 10^16; 10^k for k up to 16.
struct ShortPowers {
  std::uint64_t fives[23];
  std::uint64_t largest[23];
  std::uint64_t tens[17];
  constexpr ShortPowers() : fives(), largest(), tens() {
    fives[0] = 1;
    for (int k = 1; k < 23; ++k) fives[k] = fives[k - 1] * 5;
    for (int k = 0; k < 23; ++k) largest[k] = (kTenToThe16 - 1) / fives[k];
    tens[0] = 1;
    for (int k = 1; k < 17; ++k) tens[k] = tens[k - 1] * 10;
  }
};
constexpr ShortPowers kShortPowers;

// A value m * 2^q (m a normal's mantissa, its hidden bit set, q < 0) whose
// exact decimal expansion has at most 16 significant digits: 1.25, -0.5,
// 3.0517578125e-05. m * 2^q is m' * 2^-k once the trailing zero bits of m
// are dropped, which is m' * 5^k / 10^k: those digits, with nothing to round,
// are what "%.16g" prints. As SixteenDigits gives them; false for any other
// value.
bool ExactShortDigits(std::uint64_t m, int q, std::uint64_t* digits, int* exponent) {
  const int zeros = __builtin_ctzll(m);
  const int k = -(q + zeros);
  if (k <= 0 || k > 22) return false;
  const std::uint64_t odd = m >> zeros;
  if (odd > kShortPowers.largest[k]) return false;
  const std::uint64_t exact = odd * kShortPowers.fives[k];
  // Its digit count: the first power of ten above it.
  int count = 1;
  while (count < 16 && exact >= kShortPowers.tens[count]) ++count;
  *digits = exact * kShortPowers.tens[16 - count];
  *exponent = count - 1 - k;
  return true;
}

#if defined(__SIZEOF_INT128__)

using Wide = unsigned __int128;

struct PowersOfTen {
  Wide value[39];
  constexpr PowersOfTen() : value() {
    value[0] = 1;
    for (int i = 1; i < 39; ++i) value[i] = value[i - 1] * 10;
  }
};
constexpr PowersOfTen kPowersOfTen;

// floor(e2 * log10(2)) for |e2| up to 1650: 78913 / 2^18 is close enough to
// log10(2) that no integer falls between the two products.
int FloorLog10OfPowerOfTwo(int e2) {
  const int scaled = e2 * 78913;
  return scaled >= 0 ? scaled >> 18 : -((-scaled + 262143) >> 18);
}

// floor(m * 2^q * 10^k) in `whole`, and in `inexact` whether that dropped
// anything. False when the exact value is beyond 128-bit arithmetic.
bool ScaleExactly(std::uint64_t m, int q, int k, Wide* whole, bool* inexact) {
  if (k >= 0) {
    if (k > 22) return false;  // m * 10^k stays below 2^53 * 10^22 < 2^127
    const Wide product = Wide{m} * kPowersOfTen.value[k];
    if (q >= 0) {
      if (q >= 64 || (product >> 64) != 0) return false;
      *whole = product << q;
      *inexact = false;
      return true;
    }
    if (q < -127) return false;
    *whole = product >> -q;
    *inexact = (product << (128 + q)) != 0;
    return true;
  }
  if (-k > 38 || q < 0 || q > 74) return false;  // m * 2^q stays below 2^127
  const Wide value = Wide{m} << q;
  const Wide divisor = kPowersOfTen.value[-k];
  *whole = value / divisor;
  *inexact = value % divisor != 0;
  return true;
}

// The 16 significant digits of m * 2^q (m a normal's mantissa, its hidden
// bit set) rounded half to even, as a value in [10^15, 10^16), and the decimal exponent of the
// first. False where the exact arithmetic does not reach (the caller falls back).
bool SixteenDigits(std::uint64_t m, int q, std::uint64_t* digits, int* exponent) {
  // The decimal exponent is this or one more. Scaling for 17 or 18 digits
  // keeps at least one digit below the 16th, so the rounding needs no second
  // pass whichever it is.
  const int low = FloorLog10OfPowerOfTwo(q + 52);
  Wide whole = 0;
  bool inexact = false;
  if (!ScaleExactly(m, q, 16 - low, &whole, &inexact)) return false;
  if (whole < kTenToThe16 || whole >= 10 * Wide{kTenToThe17}) return false;
  // Which digit count it is, and the rounding, are chosen without branches:
  // both depend on the value in ways no predictor follows.
  const auto scaled = static_cast<std::uint64_t>(whole);
  const std::uint64_t higher = scaled >= kTenToThe17 ? 1 : 0;
  const std::uint64_t tenths = scaled / 10;
  const std::uint64_t hundredths = tenths / 10;
  std::uint64_t n = higher != 0 ? hundredths : tenths;
  const std::uint64_t unit = 10 + 90 * higher;
  const std::uint64_t rest = scaled - n * unit;
  const std::uint64_t half = unit / 2;
  n += (rest > half) | ((rest == half) & (inexact | ((n & 1) != 0)));
  int e = low + static_cast<int>(higher);
  const bool carry = n == kTenToThe16;
  n = carry ? kTenToThe15 : n;
  e += carry ? 1 : 0;
  *digits = n;
  *exponent = e;
  return true;
}

#else

bool SixteenDigits(std::uint64_t, int, std::uint64_t*, int*) { return false; }

#endif

char* WritePoint(const NumberStyle& style, char* out) {
  if (style.pointLength == 1) {
    *out = *style.point;
  } else {
    std::memcpy(out, style.point, style.pointLength);
  }
  return out + style.pointLength;
}

// The digits of `first` and `second` (16 in all, as ASCII words) from the
// `skip`th on (1 to 15), at `out`. Writes 16 characters.
void WriteDigitsFrom(std::uint64_t first, std::uint64_t second, int skip, char* out) {
  if (skip < 8) {
    StoreWord((first >> (8 * skip)) | (second << (64 - 8 * skip)), out);
    StoreWord(second >> (8 * skip), out + 8);
  } else {
    StoreWord(second >> (8 * (skip - 8)), out);
  }
}

// `negative`, the digits and the exponent laid out by the rules of "%.16g":
// fixed from 1e-4 up to below 1e16, else one digit, a point and an exponent of
// at least two digits; trailing zeros and a bare point dropped. Digits are
// written eight at a time; what lands past the end of the text is not part
// of it.
char* WriteDecimal(bool negative, std::uint64_t n, int e, const NumberStyle& style, char* out) {
  const std::uint64_t firstLanes = EightDigitLanes(static_cast<std::uint32_t>(n / 100000000));
  const std::uint64_t secondLanes = EightDigitLanes(static_cast<std::uint32_t>(n % 100000000));
  // A zero digit is a zero byte, and the last digits are the highest bytes.
  const int count = secondLanes != 0 ? 16 - __builtin_clzll(secondLanes) / 8
                                     : 8 - __builtin_clzll(firstLanes) / 8;
  const std::uint64_t first = firstLanes + kAsciiZeros;
  const std::uint64_t second = secondLanes + kAsciiZeros;
  const bool fixed = e >= -4 && e < 16;
  const int whole = fixed ? std::max(e + 1, 1) : 1;  // digits before the point
  const bool point = fixed ? (e < 0 || count > e + 1) : count > 1;
  const bool quote = point && style.quotePoint;
  char* p = out;
  if (quote) *p++ = '"';
  if (negative) *p++ = '-';
  if (fixed && e < 0) {
    *p++ = '0';
    p = WritePoint(style, p);
    std::memcpy(p, "0000", 4);
    p += -e - 1;
    StoreWord(first, p);
    StoreWord(second, p + 8);
    p += count;
  } else {
    StoreWord(first, p);
    StoreWord(second, p + 8);
    p += whole;
    if (point) {
      p = WritePoint(style, p);
      WriteDigitsFrom(first, second, whole, p);
      p += count - whole;
    }
  }
  if (!fixed) {
    *p++ = 'e';
    *p++ = e < 0 ? '-' : '+';
    const int magnitude = e < 0 ? -e : e;
    if (magnitude >= 100) *p++ = static_cast<char>('0' + magnitude / 100);
    std::memcpy(p, kDigitPairs.text + 2 * (magnitude % 100), 2);
    p += 2;
  }
  if (quote) *p++ = '"';
  return p;
}

// A value m * 2^q (m a normal's mantissa, its hidden bit set) that is m' *
// 2^-k with m' odd, k from 1 to 8 and an integer part below 10^8: 1.25,
// -0.5, 81918.75. Its integer part is m' >> k and its fraction the k digits
// of (m' mod 2^k) * 5^k, exactly: 16 digits at most, nothing to round, the
// last one odd. None is below 2^-8, so "%.16g" writes them all in the fixed
// form; false, writing nothing, for any other value.
bool WriteShortFraction(bool negative, std::uint64_t m, int q, const NumberStyle& style,
                        char** out) {
  const int zeros = __builtin_ctzll(m);
  const int k = -(q + zeros);
  if (k <= 0 || k > 8) return false;
  const std::uint64_t odd = m >> zeros;
  const std::uint64_t whole = odd >> k;
  if (whole >= 100000000) return false;
  const std::uint64_t fraction = (odd & ((std::uint64_t{1} << k) - 1)) * kShortPowers.fives[k];
  char* p = *out;
  const bool quote = style.quotePoint;
  if (quote) *p++ = '"';
  if (negative) *p++ = '-';
  p = WriteWholeNumber(whole, p);
  p = WritePoint(style, p);
  // The fraction's eight digits, zeros first, less the 8 - k leading zeros.
  const std::uint64_t lanes = EightDigitLanes(static_cast<std::uint32_t>(fraction));
  StoreWord((lanes >> (8 * (8 - k))) + kAsciiZeros, p);
  p += k;
  if (quote) *p++ = '"';
  *out = p;
  return true;
}

// Infinities and NaNs are left to printf itself, whose spelling of them is
// the runtime library's.
[[gnu::noinline]] char* WriteNotFinite(double value, char* out) {
  char text[64];
  const int length = std::snprintf(text, sizeof text, "%.16g", value);
  const std::size_t used = std::min<std::size_t>(length > 0 ? length : 0, sizeof text - 1);
  const bool comma = std::memchr(text, ',', used) != nullptr;
  char* p = out;
  if (comma) *p++ = '"';
  std::memcpy(p, text, used);
  p += used;
  if (comma) *p++ = '"';
  return p;
}

// For finite values to_chars is defined to give what printf gives in the C
// locale; the locale only changes the decimal point.
[[gnu::noinline]] char* WriteThroughToChars(double value, const NumberStyle& style, char* out) {
  char text[64];
  const char* end =
      std::to_chars(text, text + sizeof text, value, std::chars_format::general, 16).ptr;
  const char* point = static_cast<const char*>(std::memchr(text, '.', end - text));
  const std::size_t head = static_cast<std::size_t>((point ? point : end) - text);
  const bool quote = point != nullptr && style.quotePoint;
  char* p = out;
  if (quote) *p++ = '"';
  std::memcpy(p, text, head);
  p += head;
  if (point != nullptr) {
    p = WritePoint(style, p);
    std::memcpy(p, point + 1, static_cast<std::size_t>(end - point - 1));
    p += end - point - 1;
  }
  if (quote) *p++ = '"';
  return p;
}

}  // namespace

NumberStyle CurrentNumberStyle() {
  NumberStyle style;
  const std::lconv* conventions = std::localeconv();
  if (conventions != nullptr && conventions->decimal_point != nullptr &&
      conventions->decimal_point[0] != '\0') {
    style.point = conventions->decimal_point;
    style.pointLength = std::strlen(style.point);
  }
  style.quotePoint = std::strchr(style.point, ',') != nullptr;
  return style;
}

char* WriteNumberText(double value, const NumberStyle& style, char* out) {
  const std::uint64_t bits = DoubleBits(value);
  const int biased = static_cast<int>(bits >> 52) & 0x7FF;
  if (biased == 0x7FF) return WriteNotFinite(value, out);
  const bool negative = (bits >> 63) != 0;
  const std::uint64_t fraction = bits & (kHiddenBit - 1);
  std::uint64_t whole = 0;
  if (IntegralMagnitude(biased, fraction, &whole)) {
    if (negative) *out++ = '-';
    return WriteWholeNumber(whole, out);
  }
  if (biased != 0 &&
      WriteShortFraction(negative, fraction | kHiddenBit, biased - 1075, style, &out)) {
    return out;
  }
  std::uint64_t digits = 0;
  int exponent = 0;
  if (biased != 0 && (ExactShortDigits(fraction | kHiddenBit, biased - 1075, &digits, &exponent) ||
                      SixteenDigits(fraction | kHiddenBit, biased - 1075, &digits, &exponent))) {
    return WriteDecimal(negative, digits, exponent, style, out);
  }
  return WriteThroughToChars(value, style, out);
}

}  // namespace mero
