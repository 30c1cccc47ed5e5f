// The root-key model of the selected matrix cells: the lead cell's effective root with its
// override mark (RootKeyOverride), re-read at the idle poll; a write sets the key on every
// selected cell, keeping each cell's fine tune. UI thread only; the slot editor outlives it.
#pragma once

#include <om/ui/core/selectionmodel.h>
#include <om/ui/values/rootkeyoverride.h>

#include <kvplug/uix/parammodel.h>
#include <kvui/models/value.h>
#include <kvui/models/valuemodel.h>

#include <memory>
#include <utility>

namespace OM::Ui {

class SlotEditor;

// A polled model over RootKeyOverrideParam that also tells of a change of the mark alone: the
// mark takes no part in the value's equality, and a cell whose tuning returns to its wave's
// loses the "*" with its key unchanged.
template <class Base>
class WithOverrideMark : public Base {
public:
  template <class... A>
  explicit WithOverrideMark(A&&... a) : Base(std::forward<A>(a)...), m_seen(this->wrapper().get()) {}

  void poll() override {
    Base::poll();
    const RootKeyOverride now = this->wrapper().get();
    const RootKeyOverride before = std::exchange(m_seen, now);
    // A moved key was told by the poll itself.
    if (now.key == before.key && now.overridden != before.overridden)
      this->valueChanged(KVUi::Value(KVPlug::Uix::TypedValue<RootKeyOverrideParam>{before}), this->value());
  }

private:
  RootKeyOverride m_seen;
};

std::shared_ptr<KVUi::NumberModel> makeRootKeyModel(SlotEditor& editor);

} // namespace OM::Ui
