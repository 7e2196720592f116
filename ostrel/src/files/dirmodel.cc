/*
 * Works out which directory a list of values names and passes pours on to the pourer for it.
 * ObtainPourer walks the values once and keeps the result; both pour methods call it first, so a
 * model can be used without preparing it. Values that cannot be used stop the program through
 * utils::Stop or Stopf.
 */
#include "files/dirmodel.h"

#include <optional>

#include "morvel/utils/files.h"
#include "morvel/utils/log.h"

namespace files {

using driverbottom::Value;

namespace {

// The text a path value stands for: a text itself or the text form of a value that has one.
std::optional<std::string> PathText(const Value& value) {
  if (value.IsText()) return value.Text();
  if (auto* stringer = value.As<driverbottom::Stringer>()) return stringer->String();
  return std::nullopt;
}

DirectoryPourer* MustPour(const PourerResult& result) {
  if (result.error) utils::Stop(result.error.Text());
  return result.pourer;
}

bool IsAbsolute(const std::string& path) { return !path.empty() && path[0] == '/'; }

// Gives the dump a text for whatever a value holds, without failing: a description wins over a
// text form, and a plain number ends up as its type name, number.
std::string DumpText(const Value& value) {
  if (value.IsText()) return value.Text();
  if (auto* describable = value.As<driverbottom::Describable>()) return describable->ShortDescription();
  if (auto* stringer = value.As<driverbottom::Stringer>()) return stringer->String();
  return utils::TypeNameOfValue(value);
}

}  // namespace

DirModel* NewDirModel(const driverbottom::Location* loc, const driverbottom::ValueList& paths) {
  return driverbottom::New<DirModel>(loc, paths);
}

void DirModel::ObtainPourer() {
  // A pourer already worked out is kept, so later calls do not look at the directories again.
  if (pourer_ != nullptr) return;
  for (const Value& value : paths_) {
    if (pourer_ == nullptr) {
      // The base may already be a pourer, which is taken over as it is, without the check for an
      // absolute path.
      if (auto* pourer = value.As<DirectoryPourer>()) {
        pourer_ = pourer;
        continue;
      }
      std::optional<std::string> text = PathText(value);
      if (!text) utils::Stopf("cannot handle base path %T\n", {value});
      if (!IsAbsolute(*text)) utils::Stopf("cannot use non-abs path here: %s\n", {*text});
      pourer_ = MustPour(NewDirectoryPourer(*text));
      continue;
    }
    std::optional<std::string> text = PathText(value);
    if (!text) utils::Stopf("cannot handle nested path %T\n", {value});
    if (IsAbsolute(*text)) utils::Stopf("cannot use abs path here: %s\n", {*text});
    // Each step starts from the directory reached so far: a base /a followed by b and c ends at
    // /a/b/c.
    pourer_ = MustPour(pourer_->Relative(*text));
  }
}

void DirModel::PourAll(corebottom::FileDest* dest) {
  ObtainPourer();
  // The pourer is still null here only when the list of values was empty; then nothing is poured.
  if (pourer_ != nullptr) pourer_->PourAll(dest);
}

void DirModel::PourOut(const std::string& name, corebottom::FileDest* dest) {
  ObtainPourer();
  if (pourer_ != nullptr) pourer_->PourOut(name, dest);
}

void DirModel::DumpTo(driverbottom::IndentWriter& writer) {
  writer.Intro("DirModel");
  writer.AttrsWhere(this);
  for (const Value& value : paths_) writer.TextAttr("path", utils::HideWorkingDirectory(DumpText(value)));
  writer.EndAttrs();
}

}  // namespace files
