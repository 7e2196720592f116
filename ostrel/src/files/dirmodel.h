// DirModel: the value of a "files.dir" line, a file source rooted at the directory its values
// describe.
#pragma once

#include "files/pourer.h"

namespace files {

class DirModel : public corebottom::FileSource, public virtual driverbottom::Describable {
 public:
  DirModel(const driverbottom::Location* loc, driverbottom::ValueList paths) : loc_(loc), paths_(std::move(paths)) {}

  const driverbottom::Location* Loc() override { return loc_; }
  std::string ShortDescription() override { return "DirModel[]"; }
  void DumpTo(driverbottom::IndentWriter& writer) override;

  // Works out the pourer from the values once: the first is the absolute base directory, every
  // further value a relative directory under the one before. Stops the program on a value it
  // cannot use or a level that is not an existing directory.
  void ObtainPourer();
  void PourAll(corebottom::FileDest* dest) override;
  void PourOut(const std::string& name, corebottom::FileDest* dest) override;

  DirectoryPourer* Pourer() const { return pourer_; }

 private:
  const driverbottom::Location* loc_;
  driverbottom::ValueList paths_;
  DirectoryPourer* pourer_ = nullptr;
};

DirModel* NewDirModel(const driverbottom::Location* loc, const driverbottom::ValueList& paths);

}  // namespace files
