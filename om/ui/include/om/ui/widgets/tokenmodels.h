// The token dialog's models over one options record of the auto-mapper or the matrix generator:
// the name separator as a choice of four (Space, Underscore, Dash, None; typed text matched
// against those names, empty text the default) and the switches. Each re-reads its field when
// the poll source ticks and announces a change; the record outlives the models. UI thread only.
#pragma once

#include <om/params/paramtypes.h>

#include <kvplug/uix/automated.h>
#include <kvplug/uix/parammodel.h>
#include <kvplug/uix/polling.h>

#include <cstdint>
#include <memory>
#include <stdexcept>

namespace OM::Ui {

namespace TokenModels {

struct SeparatorField {
  NameTokenSeparator* field;
  NameTokenSeparator get() const { return *field; }
  void set(NameTokenSeparator v) const { *field = v; }
};
using PolledSeparator = KVPlug::PollingValueModel<KVPlug::Uix::ParamModel<ParamTypes::TokenSeparator, SeparatorField>>;

// An index past the four is refused, not clamped onto None.
class Separator : public PolledSeparator {
public:
  using PolledSeparator::PolledSeparator;
  void setNumber(std::int64_t n) override {
    if (n < 0 || n > 3) throw std::out_of_range("invalid array<T, N> subscript");
    PolledSeparator::setNumber(n);
  }
};

} // namespace TokenModels

inline std::shared_ptr<KVUi::NumberModel> separatorModel(KVPlug::BasicPollSource* source, NameTokenSeparator& field) {
  return std::make_shared<TokenModels::Separator>(source, TokenModels::SeparatorField{&field});
}

} // namespace OM::Ui
