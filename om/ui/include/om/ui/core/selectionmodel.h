// Value models over one field of the items of a selection (selected groups, wave matrices,
// matrix cells, the slot's program): they show the lead item's field, or the field of the item
// type's placeholder while nothing is selected, and write a new value into every selected item
// in ascending order, holding the plug-in mutex for the whole write, since the audio thread
// reads these fields when it starts voices. A model re-reads on each tick of its trigger (the
// editor's idle poll, or every editor event for fields that another view drags) and at once
// when the selection changes and still holds something; it tells its listeners only of real
// changes. Models open no edit scopes: the panel's controller wraps each gesture in one.
// UI thread only.
#pragma once

#include <om/ui/core/editor.h>
#include <om/ui/core/product.h>
#include <om/ui/core/selection.h>

#include <om/model/mapping.h>
#include <om/model/wavematrix.h>

#include <kvplug/uix/automated.h>
#include <kvplug/uix/parammodel.h>
#include <kvplug/uix/polling.h>
#include <kvlib/core/notifications.h>
#include <kvui/models/valuemodel.h>

#include <cstddef>
#include <memory>
#include <stdexcept>
#include <utility>

namespace OM::Ui {

// The lead cell's mapping; one shared default mapping while no cell is selected.
// std::out_of_range when the lead lies outside the matrix.
inline const Mapping& leadMapping(const CellSelection& cells) {
  static const Mapping fallback;
  return cells.empty() ? fallback : cells.leadCellMapping();
}

// When a model re-reads: at the editor's idle poll, or at every event the editor announces
// (edit begin, change, end), for fields another view changes while a gesture runs.
enum class Trigger { Poll, StateEvents };

namespace detail {

// The items of a selection: the lead one (a placeholder without one) and each selected one.
template <class S> struct SelectionItems;

template <class List> struct SelectionItems<Selection<List>> {
  using Item = typename Selection<List>::Item;
  static const Item& lead(const Selection<List>& s) {
    if (s.empty()) return *Item::none();
    Item* item = s.leadItem();
    return item ? *item : *Item::none();
  }
  // An index past the list throws std::out_of_range; the items before it keep what was written.
  template <class F> static void each(Selection<List>& s, F&& f) {
    for (std::size_t i : s.indices()) {
      if (!s.list() || i >= s.list()->size()) throw std::out_of_range("invalid vector subscript");
      f(*const_cast<Item*>(identity((*s.list())[i])));
    }
  }
};

template <> struct SelectionItems<CellSelection> {
  using Item = Mapping;
  static const Item& lead(const CellSelection& s) { return leadMapping(s); }
  // Row by row, left to right; a cell outside the matrix's cells throws std::out_of_range.
  template <class F> static void each(CellSelection& s, F&& f) {
    if (s.empty()) return;
    auto* matrix = const_cast<WaveMatrix*>(s.matrix());
    for (const auto& c : s.cells()) {
      const std::size_t index = std::size_t(c.y) * matrix->columns() + c.x;
      if (index >= matrix->cells().size()) throw std::out_of_range("invalid vector subscript");
      f(matrix->cells()[index]);
    }
  }
};

// The poll source of a model whose trigger is the editor's events, which it listens to.
class EventTicks {
protected:
  EventTicks(const Editor& editor, Trigger trigger) {
    if (trigger == Trigger::StateEvents)
      m_events = KVLib::NotificationBinder::Handle(editor.events().addListener([this](const Editor::Event&) { m_ticks.poll(); }));
  }
  KVPlug::BasicPollSource* ticks(const Editor& editor, Trigger trigger) {
    return trigger == Trigger::StateEvents ? &m_ticks : &editor.pollSource();
  }

private:
  KVPlug::BasicPollSource m_ticks;
  KVLib::NotificationBinder::Handle m_events;
};

} // namespace detail

// The read and write closures of one field over a selection: get() reads the lead item through
// getter(const Item&), set(value) calls setter(Item&, value) on every selected item under the
// plug-in mutex. With nothing selected get() reads the placeholder and set() changes nothing.
template <class S, class G, class W>
auto wrap_selection(const Editor& editor, S& selection, G getter, W setter) {
  using Items = detail::SelectionItems<S>;
  auto get = [&selection, getter = std::move(getter)] { return getter(Items::lead(selection)); };
  auto set = [&editor, &selection, setter = std::move(setter)](const auto& value) {
    if (selection.empty()) return;
    ProductLock lock(editor.root());
    Items::each(selection, [&](typename Items::Item& item) { setter(item, value); });
  };
  return KVUi::get_set_wrapper<decltype(get), decltype(set)>{std::move(get), std::move(set)};
}

// P: a KVPlug::PollingValueModel over BasicPollSource. The model re-reads at once when the
// selection tells of a change and still holds something; an emptied selection shows at the next
// tick. The selection and the editor outlive the model.
template <class P, class S>
class SModel : private detail::EventTicks, public P {
public:
  template <class... A>
  SModel(const Editor& editor, Trigger trigger, S& selection, A&&... a)
      : detail::EventTicks(editor, trigger), P(ticks(editor, trigger), std::forward<A>(a)...) {
    m_selection = KVLib::NotificationBinder::Handle(selection.listeners().bind([this, &selection] {
      if (!selection.empty()) this->poll();
    }));
  }
  // The selection listener goes first, then the trigger's registration (P), then the trigger.
  ~SModel() override { m_selection.reset(); }

private:
  KVLib::NotificationBinder::Handle m_selection;
};

// A typed parameter P over one field of the selected items, re-read by the trigger; Inner is the
// number model over P and the closures (a KVPlug::Uix::ParamModel or one derived from it).
template <class P, template <class, class> class Inner = KVPlug::Uix::ParamModel, class S, class G, class W>
auto make_selection_model(const Editor& editor, Trigger trigger, S& selection, G getter, W setter) {
  using Wrapper = decltype(wrap_selection(editor, selection, std::move(getter), std::move(setter)));
  using Model = SModel<KVPlug::PollingValueModel<Inner<P, Wrapper>>, S>;
  return std::make_shared<Model>(editor, trigger, selection, wrap_selection(editor, selection, std::move(getter), std::move(setter)));
}

} // namespace OM::Ui
