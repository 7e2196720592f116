/*
 * Turns script values into text and fills printf-like formats with them. Sprintf walks the format,
 * has Render turn one argument into text for its verb, and has Pad widen the result. Render leans
 * on ValueText for whole values, which in turn uses FormatNumber for floats. Mistakes in a format
 * do not fail: they show up in the output as "%!" marks. Errorf wraps the same text in an Error.
 */
#include "morvel/utils/format.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <iterator>
#include <vector>

namespace utils {

using driverbottom::Value;

// Takes the shortest digits that read back as the same double and lays them out again: plain for
// decimal exponents -4 to 5, with an exponent outside that. So 123456 stays "123456", while
// 1234567 becomes "1.234567e+06" and 0.00001 becomes "1e-05".
std::string FormatNumber(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value > 0 ? "+Inf" : "-Inf";
  // -0 compares equal to 0, so only the sign bit tells them apart.
  if (value == 0) return std::signbit(value) ? "-0" : "0";
  char buf[64];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
  std::string sci(buf, end);  // e.g. "-1.234567e+06": shortest digits that read back the same
  bool negative = sci[0] == '-';
  if (negative) sci.erase(0, 1);
  size_t epos = sci.find('e');
  // stoi accepts the sign and the leading zero: "+06" gives 6.
  int exponent = std::stoi(sci.substr(epos + 1));
  std::string digits;
  for (char c : sci.substr(0, epos))
    if (c != '.') digits += c;
  std::string out = negative ? "-" : "";
  if (exponent < -4 || exponent >= 6) {
    out += digits[0];
    if (digits.size() > 1) {
      out += '.';
      out.append(digits, 1, std::string::npos);
    }
    char exp[16];
    std::snprintf(exp, sizeof exp, "e%c%02d", exponent < 0 ? '-' : '+', std::abs(exponent));
    return out + exp;
  }
  // For 0.00012 the digits are "12" and the exponent is -4, so three zeros follow the point.
  if (exponent < 0) return out + "0." + std::string(-exponent - 1, '0') + digits;
  // A whole number: 1500 has digits "15" and exponent 3, so 4 - 2 = 2 zeros are added.
  if (static_cast<int>(digits.size()) <= exponent + 1)
    return out + digits + std::string(exponent + 1 - digits.size(), '0');
  // For 12.5 the digits are "125" and the exponent is 1, so the point goes after the second digit.
  return out + digits.substr(0, exponent + 1) + "." + digits.substr(exponent + 1);
}

namespace {

std::string Utf8(int64_t code) {
  auto cp = static_cast<uint32_t>(code);
  // Surrogates and numbers past U+10FFFF have no UTF-8 form; the replacement character U+FFFD
  // stands in for them.
  if (code < 0 || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = 0xFFFD;
  std::string out;
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    // U+20AC splits into 2, 0x02 and 0x2C, which gives the bytes E2 82 AC.
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
  return out;
}

std::string Pad(std::string text, int width, bool left) {
  // Widths count characters, not bytes.
  int length = 0;
  // Bytes of the form 10xxxxxx continue a character and are not counted, so a two-byte letter has
  // length 1.
  for (unsigned char c : text)
    if ((c & 0xC0) != 0x80) length++;
  // Text that is too wide is kept whole, and the subtraction below stays positive.
  if (length >= width) return text;
  std::string fill(width - length, ' ');
  return left ? text + fill : fill + text;
}

// The value as a whole number (a float truncated toward zero); false for anything else and for
// floats outside the 64-bit range, whose conversion would be undefined.
bool WholeNumber(const Value& v, int64_t& out) {
  if (v.IsInteger()) {
    out = v.Integer();
    return true;
  }
  // The upper bound is exclusive because 2^63 itself is one more than int64_t can hold. NaN fails
  // both comparisons and so ends as false.
  if (v.IsNumber() && v.Number() >= -0x1p63 && v.Number() < 0x1p63) {
    out = static_cast<int64_t>(v.Number());
    return true;
  }
  return false;
}

// Shows the verb and the value it could not take: %d with the text abc gives "%!d(abc)".
std::string BadVerb(char verb, const Arg& arg) { return std::string("%!") + verb + "(" + ValueText(arg.value()) + ")"; }

// An error argument gives its text for every verb except T, so even %d prints the message.
std::string Render(char verb, const Arg& arg) {
  if (arg.isError()) {
    if (verb == 'T') return "error";
    return arg.error() ? arg.error().Text() : "<nil>";
  }
  const Value& v = arg.value();
  switch (verb) {
    case 's':
    case 'v':
      return ValueText(v);
    case 'T':
      return TypeNameOfValue(v);
    case 'd': {
      int64_t whole;
      return WholeNumber(v, whole) ? std::to_string(whole) : BadVerb(verb, arg);
    }
    case 'f': {
      if (!v.IsNumber() && !v.IsInteger()) return BadVerb(verb, arg);
      // The largest double has 309 digits before the point; with sign, point, six decimals and the
      // closing zero that is 318 bytes.
      char buf[512];
      std::snprintf(buf, sizeof buf, "%.6f", v.IsNumber() ? v.Number() : static_cast<double>(v.Integer()));
      return buf;
    }
    case 'c': {
      int64_t code;
      return WholeNumber(v, code) ? Utf8(code) : BadVerb(verb, arg);
    }
    default:
      return BadVerb(verb, arg);
  }
}

}  // namespace

std::string ValueText(const Value& root) {
  // Lists and maps are written from an explicit stack of pieces still to write, so a value
  // nested however deeply costs no machine stack.
  struct piece {
    const Value* value = nullptr;      // a value to write, or
    const std::string* key = nullptr;  // a map key, written with its ":", or
    const char* literal = nullptr;     // fixed text
  };
  std::string out;
  // The last piece is written next. Pieces point into root, which must stay unchanged until the
  // loop ends.
  std::vector<piece> pending{{&root}};
  while (!pending.empty()) {
    // Copied, not referenced: it is popped at once, and the pushes below may move the vector's
    // storage.
    piece next = pending.back();
    pending.pop_back();
    if (next.literal != nullptr) {
      out += next.literal;
      continue;
    }
    if (next.key != nullptr) {
      out += *next.key + ":";
      continue;
    }
    const Value& v = *next.value;
    switch (v.kind()) {
      case Value::Kind::Absent:
        out += "<nil>";
        break;
      case Value::Kind::Number:
        out += FormatNumber(v.Number());
        break;
      case Value::Kind::Integer:
        out += std::to_string(v.Integer());
        break;
      case Value::Kind::Text:
        out += v.Text();
        break;
      case Value::Kind::List: {
        // Pushed in reverse: "[", the members separated by spaces, "]".
        out += "[";
        pending.push_back({nullptr, nullptr, "]"});
        const auto& members = v.List();
        // For a list of 1 and 2 this pushes "]", 2, " ", 1, which pops as 1, " ", 2, "]". Testing
        // k before lowering it lets an unsigned index reach 0, and an empty list skips the loop.
        for (size_t k = members.size(); k-- > 0;) {
          pending.push_back({&members[k]});
          if (k > 0) pending.push_back({nullptr, nullptr, " "});
        }
        break;
      }
      case Value::Kind::Map: {
        out += "map[";
        pending.push_back({nullptr, nullptr, "]"});
        const auto& entries = v.Map();
        for (auto entry = entries.rbegin(); entry != entries.rend(); ++entry) {
          pending.push_back({&entry->second});
          // Pushed after its value so that it is popped, and written, before it.
          pending.push_back({nullptr, &entry->first});
          // The entry that has rend() after it is the map's first, which gets no space in front.
          if (std::next(entry) != entries.rend()) pending.push_back({nullptr, nullptr, " "});
        }
        break;
      }
      case Value::Kind::Object:
        // An object's own String() is preferred; one without it is shown by its type name.
        if (auto* s = v.As<driverbottom::Stringer>()) {
          out += s->String();
        } else {
          out += v.Obj()->TypeName();
        }
        break;
    }
  }
  return out;
}

// The names a script's author reads in messages: "number" for every number a script writes.
std::string TypeNameOfValue(const Value& v) {
  switch (v.kind()) {
    case Value::Kind::Absent:
      return "<nil>";
    case Value::Kind::Number:
      return "number";
    case Value::Kind::Integer:
      return "int";
    case Value::Kind::Text:
      return "string";
    case Value::Kind::List:
      return "list";
    case Value::Kind::Map:
      return "map";
    case Value::Kind::Object:
      return v.Obj()->TypeName();
  }
  return "";
}

// Accepts "%", an optional "-", an optional width and one verb letter: "%-5s|" with ab gives "ab
// |". Only a verb that finds an argument moves next on; "%%" uses none, and arguments left over at
// the end are ignored.
std::string Sprintf(std::string_view format, const Args& args) {
  std::string out;
  size_t next = 0;
  for (size_t i = 0; i < format.size(); i++) {
    char c = format[i];
    if (c != '%') {
      out += c;
      continue;
    }
    if (++i >= format.size()) {
      out += "%!(NOVERB)";
      break;
    }
    bool left = false;
    int width = 0;
    if (format[i] == '-') {
      left = true;
      i++;
    }
    while (i < format.size() && format[i] >= '0' && format[i] <= '9') width = width * 10 + (format[i++] - '0');
    if (i >= format.size()) {
      out += "%!(NOVERB)";
      break;
    }
    char verb = format[i];
    if (verb == '%') {
      out += '%';
      continue;
    }
    if (next >= args.size()) {
      out += std::string("%!") + verb + "(MISSING)";
      continue;
    }
    out += Pad(Render(verb, args[next++]), width, left);
  }
  return out;
}

driverbottom::Error Errorf(std::string_view format, const Args& args) {
  return driverbottom::Error::New(Sprintf(format, args));
}

}  // namespace utils
