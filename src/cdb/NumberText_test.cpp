#include "cdb/NumberText.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "database/ValueBytes.h"
#include "support/SampleDatabase.h"

namespace mero {
namespace {

std::string Written(double value, const NumberStyle& style) {
  std::vector<char> text(NumberTextCapacity(style));
  char* end = WriteNumberText(value, style, text.data());
  return std::string(text.data(), end);
}

// "%.16g" under the current locale, quoted when it holds a comma.
std::string Printed(double value) {
  char text[64];
  std::snprintf(text, sizeof text, "%.16g", value);
  const std::string printed = text;
  return printed.find(',') != std::string::npos ? "\"" + printed + "\"" : printed;
}

// Compares every value; stops reporting after a handful of differences.
void ExpectAsPrintf(const std::vector<double>& values) {
  const NumberStyle style = CurrentNumberStyle();
  int failures = 0;
  for (double value : values) {
    const std::string written = Written(value, style);
    ASSERT_LE(written.size(), NumberTextCapacity(style));
    if (written == Printed(value)) continue;
    ADD_FAILURE() << "bits " << std::hex << DoubleBits(value) << ": wrote " << written
                  << ", printf gives " << Printed(value);
    if (++failures == 10) return;
  }
}

double Parsed(const char* text) { return std::strtod(text, nullptr); }

// Values where a formatter goes wrong: the edges of the fixed and exponent
// forms, the carry into the next power of ten, ties in the 17th digit, and
// the ends of the double range.
std::vector<double> HardCases() {
  std::vector<double> values = {0.1,
                                1.0 / 3,
                                2.0 / 3,
                                -1.0 / 3,
                                -0.0,
                                -1.5,
                                123456789.123456789,
                                9.999999999999999e15,
                                9999999999999998.0,
                                999999999999999.9,
                                999999999999999.94,
                                1e15 + 0.5,
                                1e15 + 1.5,
                                4503599627370495.5,
                                5e-5,
                                9.9999999999999995e-5,
                                9.999999999999999e-5,
                                9.9999999999999999e-6,
                                0.00012345678901234567,
                                DBL_MAX,
                                -DBL_MAX,
                                DBL_MIN,
                                std::nextafter(DBL_MIN, 0.0),
                                std::numeric_limits<double>::denorm_min(),
                                -std::numeric_limits<double>::denorm_min(),
                                std::numeric_limits<double>::infinity(),
                                std::numeric_limits<double>::quiet_NaN()};
  for (int exponent = -40; exponent <= 60; ++exponent) {
    const double power = Parsed(("1e" + std::to_string(exponent)).c_str());
    for (double near : {power, std::nextafter(power, 0.0), std::nextafter(power, DBL_MAX)}) {
      values.push_back(near);
      values.push_back(-near);
      values.push_back(near * 5);
    }
    // The largest 16-digit mantissa and its neighbours in the 17th digit.
    for (const char* digits : {"9.999999999999999", "9.9999999999999994", "9.9999999999999995",
                               "9.9999999999999996", "1.0000000000000005", "5.0000000000000005"}) {
      values.push_back(Parsed((digits + std::string("e") + std::to_string(exponent)).c_str()));
    }
  }
  for (int k = 0; k < 256; ++k) values.push_back(0.5 + k * std::ldexp(1.0, -53));
  // Fractions of one to nine binary places around the largest whole part
  // that still leaves room for all their digits, and their neighbours.
  for (int k = 1; k <= 9; ++k) {
    for (double whole : {0.0, 1.0, 9.0, 9999999.0, 99999999.0, 100000000.0, 1e9}) {
      for (double part : {1.0, std::ldexp(1.0, k) - 1}) {
        const double value = whole + std::ldexp(part, -k);
        for (double near : {value, std::nextafter(value, 0.0), std::nextafter(value, DBL_MAX)}) {
          values.push_back(near);
          values.push_back(-near);
        }
      }
    }
  }
  // Exactly halfway in the 17th digit: an odd multiple of 2^-p with 17 - p
  // digits before the point.
  std::mt19937_64 random(17);
  for (int p = 1; p <= 16; ++p) {
    const std::uint64_t low = static_cast<std::uint64_t>(std::pow(10.0, 16 - p));
    for (int i = 0; i < 200; ++i) {
      const std::uint64_t whole = low + random() % (3 * low);
      const std::uint64_t odd = (random() % (std::uint64_t{1} << (p - 1))) * 2 + 1;
      values.push_back(std::ldexp(static_cast<double>((whole << p) + odd), -p));
    }
  }
  return values;
}

// Random bit patterns over the whole range, random mantissas where the exact
// arithmetic reaches, and short decimals of the kind records hold.
std::vector<double> RandomCases() {
  std::mt19937_64 random(1996);
  std::vector<double> values;
  for (int i = 0; i < 100000; ++i) values.push_back(DoubleFromBits(random()));
  for (int i = 0; i < 100000; ++i) {
    const std::uint64_t mantissa = random() >> 11;
    const int exponent = static_cast<int>(random() % 200) - 100;
    values.push_back(std::ldexp(static_cast<double>(mantissa), exponent - 53));
  }
  for (int i = 0; i < 100000; ++i) {
    values.push_back(i * 1.25);
    values.push_back(-0.5 * i);
    values.push_back(1e6 / (i + 1));
    values.push_back(i / 100.0);
    values.push_back(i * 0.1);
  }
  return values;
}

// A few million values, of every kind a formatter treats apart: random bit
// patterns (subnormals among them), binary fractions with a short exact
// decimal form and their neighbours, decimals of 1 to 17 digits as records
// hold them, 17-digit values halfway between two 16-digit ones, and every
// power of two and of ten with its neighbours.
std::vector<double> ManyCases() {
  std::mt19937_64 random(2024);
  std::vector<double> values;
  values.reserve(3000000);
  for (int i = 0; i < 1000000; ++i) values.push_back(DoubleFromBits(random()));
  for (int i = 0; i < 200000; ++i) {
    values.push_back(DoubleFromBits(random() & 0x800FFFFFFFFFFFFFull));  // subnormal
  }
  for (int i = 0; i < 300000; ++i) {
    const int k = 1 + static_cast<int>(random() % 40);
    const std::uint64_t odd = (random() >> (11 + random() % 40)) | 1;
    const double exact = std::ldexp(static_cast<double>(odd), -k) * (random() % 2 ? 1 : -1);
    values.push_back(exact);
    values.push_back(std::nextafter(exact, 0.0));
    values.push_back(std::nextafter(exact, DBL_MAX));
  }
  char text[64];
  for (int i = 0; i < 500000; ++i) {
    const int digits = 1 + static_cast<int>(random() % 17);
    const std::uint64_t mantissa = random() % static_cast<std::uint64_t>(std::pow(10.0, digits));
    const int exponent = static_cast<int>(random() % 61) - 30;
    std::snprintf(text, sizeof text, "%llue%d", static_cast<unsigned long long>(mantissa),
                  exponent - digits);
    values.push_back(Parsed(text));
  }
  for (int i = 0; i < 500000; ++i) {
    const std::uint64_t sixteen = 1000000000000000ull + random() % 9000000000000000ull;
    const int exponent = static_cast<int>(random() % 640) - 320;
    std::snprintf(text, sizeof text, "%llu5e%d", static_cast<unsigned long long>(sixteen),
                  exponent);
    values.push_back(Parsed(text));
  }
  for (int exponent = -1074; exponent <= 1023; ++exponent) {
    const double power = std::ldexp(1.0, exponent);
    values.push_back(power);
    values.push_back(std::nextafter(power, 0.0));
    values.push_back(std::nextafter(power, DBL_MAX));
  }
  for (int exponent = -323; exponent <= 308; ++exponent) {
    double near = Parsed(("1e" + std::to_string(exponent)).c_str());
    for (int step = 0; step < 3; ++step) near = std::nextafter(near, 0.0);
    for (int step = 0; step < 7; ++step, near = std::nextafter(near, DBL_MAX)) {
      values.push_back(near);
    }
  }
  return values;
}

TEST(NumberTextTest, MillionsOfValuesAsPrintf) {
  testing::ScopedNumberLocale locale("C");
  ASSERT_TRUE(locale.selected());
  ExpectAsPrintf(ManyCases());
}

TEST(NumberTextTest, HardCasesAsPrintf) {
  testing::ScopedNumberLocale locale("C");
  ASSERT_TRUE(locale.selected());
  ExpectAsPrintf(HardCases());
}

TEST(NumberTextTest, RandomCasesAsPrintf) {
  testing::ScopedNumberLocale locale("C");
  ASSERT_TRUE(locale.selected());
  ExpectAsPrintf(RandomCases());
}

TEST(NumberTextTest, DecimalCommaAsPrintf) {
  MERO_REQUIRE_COMMA_LOCALE(locale);
  const NumberStyle style = CurrentNumberStyle();
  EXPECT_EQ(std::string(style.point, style.pointLength), ",");
  EXPECT_TRUE(style.quotePoint);
  EXPECT_EQ(Written(-2.5e-7, style), "\"-2,5e-07\"");
  EXPECT_EQ(Written(1e300, style), "1e+300");
  ExpectAsPrintf(HardCases());
  std::vector<double> values = RandomCases();
  values.resize(50000);
  ExpectAsPrintf(values);
  values = ManyCases();
  values.resize(300000);
  ExpectAsPrintf(values);
}

TEST(NumberTextTest, PointOfSeveralCharacters) {
  NumberStyle style;
  style.point = "<,>";
  style.pointLength = 3;
  style.quotePoint = true;
  struct Case {
    double value;
    const char* text;
  };
  const Case cases[] = {
      {1.5, "\"1<,>5\""},
      {-0.000125, "\"-0<,>000125\""},
      {1.234567890123457e+17, "\"1<,>234567890123457e+17\""},
      {1e+300, "1e+300"},
      {2.5e-300, "\"2<,>5e-300\""},  // beyond the exact arithmetic
      {-42, "-42"},
  };
  for (const Case& c : cases) EXPECT_EQ(Written(c.value, style), c.text) << c.text;
}

}  // namespace
}  // namespace mero
