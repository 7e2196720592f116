/*
 * Checks number conversion against a table of texts, then checks the fast prefix search against a
 * brute-force one built on that same conversion. Random runs cover mixed forms, and fixed runs
 * cover lengths where overflow decides. The comparison shows only that the two agree, so the table
 * must pin down what conversion itself accepts.
 */
#include "parser/lexicator/numbers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "parser/lexicator/chars.h"

namespace lexicator {
namespace {

TEST(ConvertNumber, Texts) {
  struct Case {
    std::string text;
    std::optional<double> value;
  };
  // The positive 64-bit limit is no exact double: literal and conversion both round to 2^63, so
  // exact comparison holds.
  const std::vector<Case> cases = {
      {"12", 12},
      {"1e-3", 0.001},
      {"2.5", 2.5},
      {"1.", 1},
      {"1.e2", 100},
      {"0x10", 16},
      {"0x1F", 31},
      {"0xff", 255},
      {"0x-1F", -31},
      {"0x+1F", 31},
      {"0x7FFFFFFFFFFFFFFF", 9223372036854775807.0},
      {"0x-8000000000000000", -9223372036854775808.0},
      {"0x8000000000000000", std::nullopt},
      {"0x", std::nullopt},
      {"0x-", std::nullopt},
      {"0xg", std::nullopt},
      {"0X1F", std::nullopt},  // only a lower-case x marks hexadecimal
      {"1e400", std::nullopt},
      {"1e-400", 0},  // too small to represent: zero, not a failure
      {"12a", std::nullopt},
      {"1e", std::nullopt},
      {"1e+", std::nullopt},
      {"2.5.", std::nullopt},
      {"inf", std::nullopt},
      {"-1", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ConvertNumber(c.text), c.value) << c.text;
  }
}

// The prefix tried first-longest, one conversion per length.
std::optional<NumberPrefix> naivePrefix(std::u32string_view run) {
  const size_t min = NumberMinimumLength(run);
  // Stopping above the minimum keeps "0xg" from falling back to the number 0: with minimum 2, only
  // length 3 is tried.
  for (size_t len = run.size(); len > min; len--) {
    if (auto v = ConvertNumber(EncodeUtf8(run.substr(0, len)))) return NumberPrefix{len, *v};
  }
  return std::nullopt;
}

void expectSameAsNaive(const std::u32string& run) {
  const auto fast = LongestNumberPrefix(run);
  const auto slow = naivePrefix(run);
  ASSERT_EQ(fast.has_value(), slow.has_value()) << EncodeUtf8(run);
  // Both are empty here, since the assertion above leaves the function on a mismatch.
  if (!fast) return;
  EXPECT_EQ(fast->length, slow->length) << EncodeUtf8(run);
  EXPECT_EQ(fast->value, slow->value) << EncodeUtf8(run);
}

TEST(LongestNumberPrefix, AgreesWithTryingEveryPrefix) {
  // Runs as the lexer collects them: a decimal digit, then number characters.
  const std::u32string alphabet = U"0123456789xXeEabfg+-.";
  // The fixed seed repeats the same runs, so a failure can be reproduced.
  std::mt19937 rng(7);
  for (int i = 0; i < 20000; i++) {
    std::u32string run(1, U"0123456789"[rng() % 10]);
    const size_t len = rng() % 12;
    for (size_t j = 0; j < len; j++) run.push_back(alphabet[rng() % alphabet.size()]);
    // Makes a hexadecimal marker only after a leading 0; "1x..." must yield just 1.
    if (rng() % 4 == 0) run.insert(1, U"x");
    expectSameAsNaive(run);
  }
  // Where the range decides: long mantissas and exponents around the largest double.
  const std::vector<std::u32string> edges = {
      std::u32string(400, U'9'),
      U"1" + std::u32string(308, U'0') + U"." + std::u32string(40, U'5'),
      U"17976931348623157" + std::u32string(292, U'0') + U"e0",
      U"17976931348623159" + std::u32string(292, U'0') + U".5",
      U"2" + std::u32string(308, U'0') + U".9999",
      U"1e" + std::u32string(30, U'9'),
      U"1e+308e",
      U"1e-" + std::u32string(30, U'9'),
      std::u32string(400, U'9') + U"e-100",
      std::u32string(400, U'9') + U"e-10",
      U"0.000" + std::u32string(400, U'0') + U"1e700",
      U"0x" + std::u32string(20, U'F'),
      U"0x-8" + std::u32string(16, U'0'),
      U"\u0663"
      U"12",
  };
  // For example, 400 nines give length 308, because 309 nines overflow. With "e-10" appended the
  // value is still near 1e390, so the search falls back to those 308 digits, while "e-100" lets
  // the whole run fit.
  for (const auto& run : edges) expectSameAsNaive(run);
}

}  // namespace
}  // namespace lexicator
