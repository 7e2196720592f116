#include "vars/vars.h"

namespace vars {

ValuePresenter* NewCoinPresenter(driverbottom::RuntimeStorage* storage, CoinId* coinId, ValuePresenter* presenter) {
  return driverbottom::New<CoinPresenter>(storage, coinId, presenter);
}

ValuePresenter* NewCoinPresenter(Tools* tools, CoinId* coinId, ValuePresenter* presenter) {
  return NewCoinPresenter(tools->Storage(), coinId, presenter);
}

void CoinPresenter::Present(const driverbottom::Value& value) {
  if (presenter_ != nullptr) presenter_->Present(value);
  if (coinId_ == nullptr) return;
  // The value may just have been bound to an assigned variable; the identity binds it too.
  storage_->IgnoreDuplicate(value);
  storage_->Bind(coinId_, value);
}

void CoinPresenter::NotFound() {
  if (presenter_ != nullptr) presenter_->NotFound();
}

void CoinPresenter::WantDestruction(const driverbottom::Location* location) {
  if (presenter_ != nullptr) presenter_->WantDestruction(location);
}

}  // namespace vars
