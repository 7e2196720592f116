// Source locations. Plain records made while a file is read, shared by pointer by every token
// and expression that points into a line, and never changed afterwards (they live in the
// arena). An operation that answers a location may answer null ("absent").
#pragma once

#include <string>

namespace errorsink {

struct FileLoc;
struct LineLoc;
struct Location;

FileLoc* InFile(const std::string& file);

struct FileLoc {
  std::string File;  // the path as the reader opened it
  LineLoc* AtLine(int line, int indent, const std::string& text);
  LineLoc* AtLine(int line, int indent, std::string&& text);  // the same, taking the text over
};

struct LineLoc {
  FileLoc* File = nullptr;  // may be null
  int Line = 0;             // 1-based
  int Indent = 0;           // the line's indentation level
  std::string Text;         // the text after the indentation
  Location* MakeLocation(int offset);  // a new Location at offset of this line
};

struct Location {
  LineLoc* Line = nullptr;  // may be null
  int Offset = 0;           // character position within the line's text

  // "%s:%d.%d" of the file's last path element, the line and the offset; "<no loc>" when there
  // is no line or the line has no file.
  std::string String() const;
  // "%d.%d" of the line number and the offset.
  std::string InFile() const;
  // -1, 0 or 1: file texts byte-wise, then line numbers, then offsets.
  int ComparedTo(const Location& other) const;
};

}  // namespace errorsink
