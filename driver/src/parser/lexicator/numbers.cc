#include "parser/lexicator/numbers.h"

#include <charconv>
#include <cstdint>
#include <string>
#include <system_error>

namespace lexicator {

namespace {

bool isAsciiDigit(char32_t c) { return c >= '0' && c <= '9'; }

int hexDigit(char32_t c) {
  if (c >= '0' && c <= '9') return static_cast<int>(c - '0');
  if (c >= 'a' && c <= 'f') return static_cast<int>(c - 'a' + 10);
  if (c >= 'A' && c <= 'F') return static_cast<int>(c - 'A' + 10);
  return -1;
}

char32_t codeAt(std::string_view text, size_t i) { return static_cast<unsigned char>(text[i]); }
char32_t codeAt(std::u32string_view text, size_t i) { return text[i]; }

template <class Run>
bool startsWithHexMarker(Run run) {
  return run.size() >= 2 && run[0] == '0' && run[1] == 'x';
}

constexpr uint64_t kMaxPositive = static_cast<uint64_t>(INT64_MAX);
constexpr uint64_t kMaxNegative = kMaxPositive + 1;

// Scans an optional sign and hex digits at text[from..]; stops before the digit that would take
// the magnitude out of the signed 64-bit range. Answers the end of the digits taken (from when
// there are none) and the value.
template <class Text>
size_t scanHex(Text text, size_t from, double* value) {
  size_t i = from;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    i++;
  }
  const uint64_t limit = negative ? kMaxNegative : kMaxPositive;
  uint64_t magnitude = 0;
  size_t end = from;
  for (; i < text.size(); i++) {
    const int d = hexDigit(codeAt(text, i));
    if (d < 0 || magnitude > (limit - static_cast<uint64_t>(d)) / 16) break;
    magnitude = magnitude * 16 + static_cast<uint64_t>(d);
    end = i + 1;
  }
  const double m = static_cast<double>(magnitude);
  *value = negative ? -m : m;
  return end;
}

// The sign of the decimal exponent of a decimal text that has the form of a number: positive
// for values of at least 10, negative for values below 1. Only asked for values that do not fit
// a double, whose exponents are far from zero.
int decimalMagnitudeSign(std::string_view text) {
  size_t i = 0;
  int64_t base = 0;
  bool seen = false;  // a non-zero digit
  for (; i < text.size() && isAsciiDigit(static_cast<unsigned char>(text[i])); i++) {
    if (text[i] != '0') seen = true;
    if (seen) base++;
  }
  if (seen) {
    base--;
  } else if (i < text.size() && text[i] == '.') {
    for (i++; i < text.size() && text[i] == '0'; i++) base--;
    base--;
  }
  while (i < text.size() && text[i] != 'e' && text[i] != 'E') i++;
  int64_t exponent = 0;
  if (i < text.size()) {
    i++;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    for (; i < text.size(); i++) {
      if (exponent < INT64_MAX / 100) exponent = exponent * 10 + (text[i] - '0');
    }
    if (negative) exponent = -exponent;
  }
  // Saturated, so the sum cannot overflow: base is at most a text length.
  const int64_t total = base + exponent;
  return total > 0 ? 1 : (total < 0 ? -1 : 0);
}

std::optional<double> convertDecimal(std::string_view text) {
  if (text.empty() || !(isAsciiDigit(static_cast<unsigned char>(text[0])) || text[0] == '.')) return std::nullopt;
  double value = 0;
  const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::general);
  if (ptr != text.data() + text.size()) return std::nullopt;
  if (ec == std::errc()) return value;
  if (ec == std::errc::result_out_of_range && decimalMagnitudeSign(text) < 0) return 0.0;
  return std::nullopt;
}

// The decimal number form at the start of a run: digits, optionally "." and digits, optionally
// an exponent. Every prefix that ends inside the mantissa (after a digit or the dot) has the
// form of a number, and so has every prefix that ends after an exponent digit: the candidates
// are the lengths 1..mantissaEnd and exponentStart+1..exponentEnd.
template <class Run>
class decimalForm {
 public:
  explicit decimalForm(Run run) : run_(run) {
    size_t i = 0;
    for (; i < run.size() && isAsciiDigit(codeAt(run, i)); i++) {
      if (run[i] != '0' && firstIntDigit_ == kNone) firstIntDigit_ = i;
    }
    intEnd_ = i;
    if (intEnd_ == 0) return;  // a number run always starts with a digit
    if (i < run.size() && run[i] == '.') {
      for (i++; i < run.size() && isAsciiDigit(codeAt(run, i)); i++) {
        if (run[i] != '0' && firstFracDigit_ == kNone) firstFracDigit_ = i;
      }
    }
    mantissaEnd_ = i;
    if (i < run.size() && (run[i] == 'e' || run[i] == 'E')) {
      i++;
      if (i < run.size() && (run[i] == '+' || run[i] == '-')) negativeExponent_ = run[i++] == '-';
      exponentStart_ = i;
      for (; i < run.size() && isAsciiDigit(codeAt(run, i)); i++) {
      }
      exponentEnd_ = i;
    }
  }

  size_t mantissaEnd() const { return mantissaEnd_; }
  bool hasExponent() const { return exponentEnd_ > exponentStart_; }
  size_t exponentStart() const { return exponentStart_; }
  size_t exponentEnd() const { return exponentEnd_; }
  bool negativeExponent() const { return negativeExponent_; }

  // Whether the prefix of this length (a candidate) converts. Values below 1e308 always do
  // (too small ones become zero or subnormal) and values from 1e309 never do; only those in
  // between are converted to decide, so no long text is converted just to learn that it does
  // not fit.
  bool fits(size_t length) const {
    int64_t e10;
    if (!decimalExponent(length, &e10) || e10 < 308) return true;
    if (e10 > 308) return false;
    return convert(length).has_value();
  }

  std::optional<double> convert(size_t length) const {
    // Number forms are ASCII, so the code points are the characters of the text.
    std::string text(length, '\0');
    for (size_t i = 0; i < length; i++) text[i] = static_cast<char>(run_[i]);
    return convertDecimal(text);
  }

 private:
  static constexpr size_t kNone = static_cast<size_t>(-1);
  static constexpr int64_t kSaturated = int64_t{1} << 40;

  // The decimal exponent E of the prefix's value (d.ddd times ten to the E); false for zero.
  bool decimalExponent(size_t length, int64_t* e10) const {
    const size_t mantissa = length < mantissaEnd_ ? length : mantissaEnd_;
    const size_t intDigits = mantissa < intEnd_ ? mantissa : intEnd_;
    if (firstIntDigit_ < intDigits) {
      *e10 = static_cast<int64_t>(intDigits - firstIntDigit_) - 1;
    } else if (firstFracDigit_ < mantissa) {
      *e10 = -static_cast<int64_t>(firstFracDigit_ - intEnd_);  // the dot sits at intEnd_
    } else {
      return false;
    }
    if (length > mantissaEnd_) {
      int64_t exponent = 0;
      for (size_t i = exponentStart_; i < length; i++) {
        exponent = exponent * 10 + static_cast<int64_t>(run_[i] - '0');
        if (exponent > kSaturated) exponent = kSaturated;
      }
      *e10 += negativeExponent_ ? -exponent : exponent;
    }
    return true;
  }

  Run run_;
  size_t intEnd_ = 0;
  size_t firstIntDigit_ = kNone;   // the first non-zero digit of the integer part
  size_t firstFracDigit_ = kNone;  // the first non-zero digit of the fraction
  size_t mantissaEnd_ = 0;
  bool negativeExponent_ = false;
  size_t exponentStart_ = 0;
  size_t exponentEnd_ = 0;
};

// The longest length in [lo, hi] that fits, given that the lengths that fit come first (the
// value does not shrink as the prefix grows); 0 when none fits.
template <class Form>
size_t longestFitting(const Form& form, size_t lo, size_t hi) {
  if (lo > hi) return 0;
  if (form.fits(hi)) return hi;
  if (!form.fits(lo)) return 0;
  // fits(lo) and not fits(hi)
  while (hi - lo > 1) {
    const size_t mid = lo + (hi - lo) / 2;
    if (form.fits(mid)) {
      lo = mid;
    } else {
      hi = mid;
    }
  }
  return lo;
}

template <class Form>
size_t longestDecimal(const Form& form) {
  if (form.hasExponent()) {
    const size_t lo = form.exponentStart() + 1, hi = form.exponentEnd();
    if (form.negativeExponent()) {
      // A longer negative exponent only makes the value smaller: if the longest does not fit,
      // no shorter one does.
      if (form.fits(hi)) return hi;
    } else if (size_t got = longestFitting(form, lo, hi)) {
      return got;
    }
  }
  return longestFitting(form, 1, form.mantissaEnd());
}

template <class Run>
std::optional<NumberPrefix> longestNumberPrefix(Run run) {
  if (startsWithHexMarker(run)) {
    double value = 0;
    const size_t end = scanHex(run, 2, &value);
    if (end <= 2) return std::nullopt;
    return NumberPrefix{end, value};
  }
  const decimalForm<Run> form(run);
  const size_t length = longestDecimal(form);
  if (length == 0) return std::nullopt;
  const std::optional<double> value = form.convert(length);
  if (!value) return std::nullopt;  // cannot happen: the length was found to fit
  return NumberPrefix{length, *value};
}

}  // namespace

std::optional<double> ConvertNumber(std::string_view text) {
  if (text.size() > 2 && text[0] == '0' && text[1] == 'x') {
    double value = 0;
    if (scanHex(text, 2, &value) != text.size()) return std::nullopt;
    return value;
  }
  return convertDecimal(text);
}

size_t NumberMinimumLength(std::u32string_view run) { return startsWithHexMarker(run) ? 2 : 0; }
size_t NumberMinimumLength(std::string_view run) { return startsWithHexMarker(run) ? 2 : 0; }

std::optional<NumberPrefix> LongestNumberPrefix(std::u32string_view run) { return longestNumberPrefix(run); }
std::optional<NumberPrefix> LongestNumberPrefix(std::string_view run) { return longestNumberPrefix(run); }

}  // namespace lexicator
