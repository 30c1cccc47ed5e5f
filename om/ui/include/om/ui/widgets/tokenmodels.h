// The token dialog's models: the actions a token position may take (read-only lists in stored
// order) and, over one options record of the auto-mapper or the matrix generator, the name
// separator as a choice of four (Space, Underscore, Dash, None; typed text matched against those
// names, empty text the default), which re-reads its field when the poll source ticks and
// announces a change. The record outlives the model. UI thread only.
#pragma once

#include <om/params/paramtypes.h>

#include <kvplug/uix/automated.h>
#include <kvplug/uix/parammodel.h>
#include <kvplug/uix/polling.h>
#include <kvui/models/listmodel.h>

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <vector>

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

// The actions a token position may take, in their stored order; read-only.
template <class P, std::size_t N> class Actions : public KVUi::ListModelAdaptor<KVPlug::Uix::TypedValue<P>> {
  using Base = KVUi::ListModelAdaptor<KVPlug::Uix::TypedValue<P>>;

public:
  Actions() : Base(rows(), false) {}
  KVUi::Value valueAt(std::uint64_t index) const override {
    if (index >= N) throw std::out_of_range("invalid array<T, N> subscript");
    return Base::valueAt(index);
  }

private:
  static std::vector<KVPlug::Uix::TypedValue<P>> rows() {
    std::vector<KVPlug::Uix::TypedValue<P>> out;
    for (std::size_t i = 0; i < N; ++i) out.push_back({typename P::storage_type(i)});
    return out;
  }
};

} // namespace TokenModels

// Eight for the auto-mapper, four for the matrix generator.
inline std::shared_ptr<KVUi::ListModel> autoMapActions() {
  return std::make_shared<TokenModels::Actions<ParamTypes::AutoMapAction, 8>>();
}
inline std::shared_ptr<KVUi::ListModel> matrixGenActions() {
  return std::make_shared<TokenModels::Actions<ParamTypes::MatrixGenAction, 4>>();
}

inline std::shared_ptr<KVUi::NumberModel> separatorModel(KVPlug::BasicPollSource* source, NameTokenSeparator& field) {
  return std::make_shared<TokenModels::Separator>(source, TokenModels::SeparatorField{&field});
}

} // namespace OM::Ui
