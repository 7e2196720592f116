/*
 * Wraps message text in a shared ErrorInfo: Error::New uses plainError, which only this file can
 * name, while UserError uses the separately declared userError type.
 */
#include "morvel/driverbottom/error.h"

namespace driverbottom {

ErrorInfo::~ErrorInfo() = default;

namespace {
class plainError : public ErrorInfo {
 public:
  explicit plainError(std::string text) : text_(std::move(text)) {}
  std::string Text() const override { return text_; }

 private:
  std::string text_;
};
}  // namespace

Error Error::New(std::string text) { return Error(std::make_shared<plainError>(std::move(text))); }

Error UserError(std::string msg) { return Error(std::make_shared<userError>(std::move(msg))); }

}  // namespace driverbottom
