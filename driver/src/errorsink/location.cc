/*
 * Positions in scripts form a chain built from the outside in: InFile makes the file, its AtLine a
 * line that points back to it, and the line's MakeLocation an offset that points back to the line.
 * The text is kept once, on the line, and its locations share it. The methods of Location walk
 * back up the chain to print or order a position.
 */
#include "morvel/errorsink/location.h"

#include "morvel/driverbottom/object.h"
#include "morvel/utils/format.h"

namespace errorsink {

namespace {

// The last element of a path, as people read it: trailing slashes are ignored.
std::string LastElement(const std::string& path) {
  // For "a/b/" end is 2 and start is 1, which gives "b"; a path of slashes alone gives "/".
  size_t end = path.find_last_not_of('/');
  if (end == std::string::npos) return path.empty() ? "." : "/";
  size_t start = path.find_last_of('/', end);
  return path.substr(start == std::string::npos ? 0 : start + 1,
                     end - (start == std::string::npos ? 0 : start + 1) + 1);
}

template <class T>
int Compare(const T& a, const T& b) {
  return a < b ? -1 : (b < a ? 1 : 0);
}

}  // namespace

FileLoc* InFile(const std::string& file) {
  auto* loc = driverbottom::New<FileLoc>();
  loc->File = file;
  return loc;
}

// The explicit copy selects the rvalue overload; passing text itself would call this overload
// again without end.
LineLoc* FileLoc::AtLine(int line, int indent, const std::string& text) { return AtLine(line, indent, std::string(text)); }

LineLoc* FileLoc::AtLine(int line, int indent, std::string&& text) {
  auto* loc = driverbottom::New<LineLoc>();
  loc->File = this;
  loc->Line = line;
  loc->Indent = indent;
  loc->Text = std::move(text);
  return loc;
}

Location* LineLoc::MakeLocation(int offset) {
  auto* loc = driverbottom::New<Location>();
  loc->Line = this;
  loc->Offset = offset;
  return loc;
}

std::string Location::String() const {
  if (Line == nullptr || Line->File == nullptr) return "<no loc>";
  return utils::Sprintf("%s:%d.%d", {LastElement(Line->File->File), Line->Line, Offset});
}

std::string Location::InFile() const { return utils::Sprintf("%d.%d", {Line ? Line->Line : 0, Offset}); }

int Location::ComparedTo(const Location& other) const {
  // A location without a line or file sorts as line 0 of the file "".
  auto file = [](const Location& l) { return l.Line && l.Line->File ? l.Line->File->File : std::string(); };
  auto line = [](const Location& l) { return l.Line ? l.Line->Line : 0; };
  if (int c = Compare(file(*this), file(other))) return c;
  if (int c = Compare(line(*this), line(other))) return c;
  return Compare(Offset, other.Offset);
}

}  // namespace errorsink
