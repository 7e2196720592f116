// What a File line finds on a machine, and its plan computed from that alone: the run examines
// the same way (mode 1), so a plan says what the run then does.
#pragma once

#include <optional>
#include <string>

#include "kinds/owners.h"
#include "ostrel/corebottom/plan.h"
#include "place/machine.h"

namespace local {

struct FileExamined {
  Entry dir;       // the directory that holds the file
  Entry entry;     // what is at the path
  std::string refusal;  // why the machine would refuse to write there (WriteRefusal)
  Owners owners;   // the line's owner and group as the machine knows them (asked only when set)
  std::optional<std::string> content;  // what the file holds (asked by plans of an update)
  std::string error;  // why the machine could not be examined, or an unknown owner
};

// Examines the file at path on m (and the owners of names when it sets any); readContent also
// reads a regular file's content.
FileExamined ExamineFile(Machine& m, const std::string& path, const OwnerNames& names, bool readContent);

// Why mode 1 refuses a File line on a machine: a directory at the path, or where its directory
// should be; empty when it does not.
std::string FileRefusal(const std::string& path, const FileExamined& examined);

struct FilePlanInput {
  std::string path;
  std::string content;
  std::optional<unsigned> bits;
  OwnerNames names;
  std::string teardown;  // preserve | delete
};

// What the line's update or teardown would do on machine. Update: the file created (a link at
// the path is replaced) or rewritten when its content differs, the mode, owner and group set
// where the line sets them and they differ; a missing directory (that no earlier line makes), a
// directory in the way or an owner this user may not give says the update would stop. Teardown
// delete: whatever is at the path removed.
corebottom::Change PlanFile(const Machine& machine, const FilePlanInput& file, const FileExamined& examined,
                            const corebottom::PlanQuestion& question);

}  // namespace local
