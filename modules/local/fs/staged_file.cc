#include "fs/staged_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "fs/attributes.h"
#include "fs/error_text.h"
#include "morvel/utils/format.h"
#include "morvel/utils/log.h"

namespace local {

using driverbottom::Error;

Error SyncStaged(StagedFile& file) {
  if (::fsync(file.fd.Get()) == 0) return Error();
  int failure = errno;
  DiscardStaged(file);
  return utils::Errorf("local: cannot write %s: %s", {file.path, SystemError(failure)});
}

Error PublishStaged(StagedFile& file, bool sync) {
  auto fail = [&](int failure) {
    DiscardStaged(file);
    return utils::Errorf("local: cannot write %s: %s", {file.path, SystemError(failure)});
  };
  if (file.chown && ::fchown(file.fd.Get(), file.uid, file.gid) != 0) {
    if (file.chownRequired) {
      const int failure = errno;
      DiscardStaged(file);
      return utils::Errorf("local: cannot change the owner of %s: %s", {file.path, SystemError(failure)});
    }
    utils::Logf("local: %s now belongs to this user: cannot keep its owner: %s", {file.path, SystemError(errno)});
  }
  if (file.keepAttributes) {
    if (Error err = ApplyKeptAttributes(file.fd.Get(), file.attributes)) {
      DiscardStaged(file);
      return utils::Errorf("local: cannot write %s: %s", {file.path, err.Text()});
    }
  }
  if (::fchmod(file.fd.Get(), file.mode) != 0) return fail(errno);
  if (sync && ::fsync(file.fd.Get()) != 0) return fail(errno);
  if (file.fd.Close() != 0) return fail(errno);
  if (::renameat(file.dirfd, file.temp.c_str(), file.dirfd, file.name.c_str()) != 0) return fail(errno);
  return Error();
}

void DiscardStaged(StagedFile& file) {
  file.fd.Reset();
  ::unlinkat(file.dirfd, file.temp.c_str(), 0);
}

}  // namespace local
