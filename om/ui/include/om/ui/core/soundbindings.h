// How the sound editor's controls reach the fields of the sound the slot editor shows. wrap
// binds a control to the sound alone; owrap binds it selection-wide: it shows the value in
// effect for the lead selected region (the sound's value plus the region's offset, limited to
// the bounds) beside the sound's own value, and its writes go to the sound so that the lead
// region shows what was entered, or, when the gesture began with Alt, into the offsets of every
// selected region (with Ctrl as well: offsets of 0). Every model re-reads the selected sound
// and region at each call and registers with the poll source here; polling announces only real
// changes.
//
// The audio thread reads the sound's fields and the regions' offsets while it renders a block,
// holding the plug-in mutex: each store takes that mutex for the store alone and counts a change
// of the record it wrote, so a playing voice re-reads it; listeners hear of it after the unlock.
// UI thread only.
#pragma once

#include <om/ui/core/product.h>
#include <om/ui/core/sloteditor.h>

#include <om/model/region.h>
#include <om/model/soundshape.h>

#include <kvplug/uix/parammodel.h>
#include <kvplug/uix/polling.h>
#include <kvplug/uix/variantmodel.h>
#include <omengine/soundparams.h>

#include <kvplug/param/typed/startoffset.h>
#include <kvplug/param/typed/beat.h>

#include <algorithm>
#include <functional>
#include <variant>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <type_traits>
#include <utility>

namespace OM::Ui {

// The edited model (the value in effect for the lead region; its writes are selection-wide)
// and the read-only overlay (the sound's own value).
struct SoundModels {
  std::shared_ptr<KVUi::NumberModel> value, overlay;
};

class SoundBindings {
public:
  template <typename P, typename W>
  using Polled = KVPlug::PollingValueModel<KVPlug::Uix::ParamModel<P, W>>;

  explicit SoundBindings(SlotEditor& editor) : m_editor(editor) {}
  SoundBindings(const SoundBindings&) = delete;
  SoundBindings& operator=(const SoundBindings&) = delete;
  virtual ~SoundBindings() = default;

  SlotEditor& slotEditor() const noexcept { return m_editor; }
  KVPlug::BasicPollSource& pollSource() noexcept { return m_poll; }
  void poll() { m_poll.poll(); }

  // Set when a gesture begins with Alt (and Ctrl) held, cleared when it ends.
  bool offsetEdit = false;
  bool offsetReset = false;

  // field(SoundParameters&) yields a reference to P's storage in the given sound.
  template <typename P, typename F>
  std::shared_ptr<KVUi::NumberModel> wrap(F field) {
    using W = SoundWrapper<P, F>;
    return std::make_shared<Polled<P, W>>(&m_poll, W{this, std::move(field)});
  }

  // A current-sound binding whose reads and writes are get() and set(value) (a write that does
  // more than one store, as an exchange of the insert).
  template <typename P, typename G, typename S>
  std::shared_ptr<KVUi::NumberModel> wrapGetSet(G get, S set) {
    using W = KVUi::get_set_wrapper<G, S>;
    return std::make_shared<Polled<P, W>>(&m_poll, W{std::move(get), std::move(set)});
  }

  // The same for a value of several kinds (the start offsets).
  template <typename V, typename F>
  std::shared_ptr<KVUi::NumberModel> wrapVariant(F field) {
    using W = SoundWrapper<V, F>;
    return std::make_shared<KVPlug::PollingValueModel<KVPlug::Uix::VariantParamModel<V, W>>>(
        &m_poll, W{this, std::move(field)});
  }

  // offset(SoundParameterOffsets&) yields the reference to the field's offset in a region's
  // record.
  template <typename P, typename F, typename O>
  SoundModels owrap(F field, O offset) {
    using Overlay = KVPlug::Uix::read_only_wrapper<SoundReader<P, F>>;
    auto overlay = std::make_shared<Polled<P, Overlay>>(&m_poll, Overlay{SoundReader<P, F>{this, field}});
    using W = SelectionWrapper<P, F, O>;
    auto value = std::make_shared<Polled<P, W>>(&m_poll, W{this, std::move(field), std::move(offset), overlay});
    return {std::move(value), std::move(overlay)};
  }

  // ---- start offsets: a value of one of four kinds, whose region offset is a start offset too ----
  using Start = OMEngine::detail::Start;
  using StartModel = KVPlug::Uix::VariantParamModel<KVPlug::StartOffsetParam, KVUi::get_set_wrapper<std::function<Start()>, std::function<void(const Start&)>>>;

  // field(SoundParameters&) and offset(SoundParameterOffsets&) yield the start and its offset.
  template <typename F, typename O>
  SoundModels owrapStart(F field, O offset) {
    using W = KVUi::get_set_wrapper<std::function<Start()>, std::function<void(const Start&)>>;
    auto overlay = std::make_shared<KVPlug::PollingValueModel<StartModel>>(
        &m_poll, W{[this, field] { return field(m_editor.sound()); },
                   [](const Start&) { throw std::runtime_error("read-only value"); }});
    std::shared_ptr<KVUi::ValueModel> told = overlay;
    auto value = std::make_shared<KVPlug::PollingValueModel<StartModel>>(
        &m_poll, W{[this, field, offset] { return effectiveStart(field, offset); },
                   [this, field, offset, told](const Start& v) {
                     writeStart(field, offset, v);
                     told->fireValueChanged();
                   }});
    return {std::move(value), std::move(overlay)};
  }

  // The kind of the start that field(SoundParameters&) yields, for the sound alone: choosing one
  // makes the start 0 of that kind (std::invalid_argument past the four).
  template <typename P, typename F>
  std::shared_ptr<KVUi::NumberModel> startKind(F field) {
    SlotEditor& slot = m_editor;
    return wrapGetSet<P>(
        [&slot, field]() -> std::uint64_t {
          const Start& s = field(slot.sound());
          return s.valueless_by_exception() ? 255 : s.index();
        },
        [&slot, field](std::uint64_t i) {
          Start fresh;
          switch (i) {
          case 0: fresh = Start(std::in_place_index<0>, 0.0f); break;
          case 1: fresh = Start(std::in_place_index<1>, 0.0f); break;
          case 2: fresh = Start(std::in_place_index<2>, 0.0f); break;
          case 3: fresh = Start(std::in_place_index<3>, 0u); break;
          default: throw std::invalid_argument("Index out of range");
          }
          SoundParams& s = slot.sound();
          {
            ProductLock lock(slot.root());
            field(s) = fresh;
            s.touch();
          }
          slot.notifyChanged();
        });
  }

  // The sound's start plus the lead region's start offset, in the sound's kind.
  template <typename F, typename O>
  Start effectiveStart(const F& field, const O& offset) const {
    const Start& cur = field(m_editor.sound());
    auto* o = leadOffsets();
    return o ? OMEngine::startSum(cur, offset(*o)) : cur;
  }

  // The selection-wide write of a start: with Alt the difference to the sound's start (kept
  // signed, so a region may start earlier; across kinds none) goes to the selected regions.
  template <typename F, typename O>
  void writeStart(const F& field, const O& offset, const Start& v) {
    if (v.valueless_by_exception()) throw std::bad_variant_access();
    auto& s = m_editor.sound();
    auto& selection = m_editor.regions();
    if (offsetEdit && !selection.empty()) {
      const auto& regions = checkedRegions();
      const Start none(std::in_place_index<0>, 0.0f);
      const Start d = offsetReset ? none : OMEngine::startDifference(v, field(s));
      for (std::size_t i : selection.indices()) {
        Region& r = *regions[i];
        if (!r.offsets() && d != none) attachOffsets(r);
        if (auto* o = r.offsets().get()) {
          ProductLock lock(m_editor.root());
          offset(*o) = d;
          o->touch();
        }
      }
      return;
    }
    Start target = v;
    if (!selection.empty()) {
      if (auto* o = leadOffsets()) target = OMEngine::startSum(v, negated(offset(*o)));
    }
    ProductLock lock(m_editor.root());
    field(s) = target;
    s.touch();
  }

  // ---- beat lengths: a region overrides the sound's length (low byte) while its flag (high
  // byte) is set ----
  using BeatLength = KVPlug::BeatTraits::Length;

  // field(SoundParameters&) yields the length, override(SoundParameterOffsets&) the region's
  // 16-bit override of it.
  template <typename P, typename F, typename O>
  SoundModels owrapBeat(F field, O override) {
    auto overlay = wrapGetSet<P>([this, field] { return field(m_editor.sound()); },
                                 [](BeatLength) { throw std::runtime_error("read-only value"); });
    std::shared_ptr<KVUi::ValueModel> told = overlay;
    auto value = wrapGetSet<P>([this, field, override] { return effectiveBeat(field, override); },
                               [this, field, override, told](BeatLength v) {
                                 writeBeat(field, override, v);
                                 told->fireValueChanged();
                               });
    return {std::move(value), std::move(overlay)};
  }

  template <typename F, typename O>
  BeatLength effectiveBeat(const F& field, const O& override) const {
    const BeatLength own = field(m_editor.sound());
    auto* o = leadOffsets();
    if (!o) return own;
    const std::uint16_t b = override(*o);
    return (b >> 8) ? BeatLength(b & 0xFF) : own;
  }

  // With Alt the selected regions override the length (with Ctrl as well: no longer); else the
  // sound takes it, and a lead region's override still holds for that region.
  template <typename F, typename O>
  void writeBeat(const F& field, const O& override, BeatLength v) {
    auto& selection = m_editor.regions();
    if (offsetEdit && !selection.empty()) {
      const auto& regions = checkedRegions();
      const std::uint16_t b = offsetReset ? 0 : std::uint16_t(0x100 | std::uint8_t(v));
      for (std::size_t i : selection.indices()) {
        Region& r = *regions[i];
        if (!r.offsets() && b != 0) attachOffsets(r);
        if (auto* o = r.offsets().get()) {
          ProductLock lock(m_editor.root());
          override(*o) = b;
          o->touch();
        }
      }
      return;
    }
    writeSound(field, v);
  }

  // The value of the field in effect for the lead region.
  template <typename P, typename F, typename O>
  typename P::storage_type effective(const F& field, const O& offset) const {
    auto& s = m_editor.sound();
    auto* o = leadOffsets();
    if (!o) return field(s);
    return sum<P>(field(s), offset(*o));
  }

  // The selection-wide write of v (already within P's bounds).
  template <typename P, typename F, typename O>
  void writeSelection(const F& field, const O& offset, typename P::storage_type v) {
    using T = typename P::storage_type;
    auto& s = m_editor.sound();
    auto& selection = m_editor.regions();
    if (offsetEdit && !selection.empty()) {
      const auto& regions = checkedRegions();
      using D = std::remove_cvref_t<decltype(offset(std::declval<OMEngine::SoundParameterOffsets&>()))>;
      const D d = offsetReset ? D{} : difference<D>(v, field(s));
      for (std::size_t i : selection.indices()) {
        Region& r = *regions[i];
        if (!r.offsets() && d != D{}) attachOffsets(r);
        if (auto* o = r.offsets().get()) {
          ProductLock lock(m_editor.root());
          offset(*o) = d;
          o->touch();
        }
      }
      return;
    }
    T target = v;
    if (!selection.empty()) {
      if (auto* o = leadOffsets()) target = P::limited(difference<T>(v, offset(*o)));
    }
    ProductLock lock(m_editor.root());
    field(s) = target;
    s.touch();
  }

  // A sound-only store, under the plug-in mutex, counted on the sound.
  template <typename F, typename T>
  void writeSound(const F& field, const T& v) {
    auto& s = m_editor.sound();
    ProductLock lock(m_editor.root());
    field(s) = v;
    s.touch();
  }

  // The selected sound's insert becomes a new effect of the type, its parameters at their
  // defaults: made and prepared before the plug-in mutex is taken, exchanged under it; then the
  // sound's voices stop (they hold the old unit) and the old insert goes, both after the unlock;
  // then every model reads again. The same type changes nothing.
  void exchangeInsert(OMEngine::Insert::Type type);

  // The lead region's offsets, null without a selection or a record.
  OMEngine::SoundParameterOffsets* leadOffsets() const {
    if (m_editor.regions().empty()) return nullptr;
    return m_editor.region().offsets().get();
  }

private:
  template <typename P, typename F>
  struct SoundReader {
    SoundBindings* b;
    F field;
    typename P::storage_type operator()() const { return field(b->m_editor.sound()); }
  };

  template <typename P, typename F>
  struct SoundWrapper {
    SoundBindings* b;
    F field;
    typename P::storage_type get() const { return field(b->m_editor.sound()); }
    void set(const typename P::storage_type& v) { b->writeSound(field, v); }
  };

  template <typename P, typename F, typename O>
  struct SelectionWrapper {
    SoundBindings* b;
    F field;
    O offset;
    // Told of sound writes, which it shows.
    std::shared_ptr<KVUi::ValueModel> overlay;
    typename P::storage_type get() const { return b->effective<P>(field, offset); }
    void set(const typename P::storage_type& v) {
      b->writeSelection<P>(field, offset, v);
      overlay->fireValueChanged();
    }
  };

  // Every selected index checked before anything is written: a stale index must not leave
  // half an edit behind. std::out_of_range.
  const Group::Regions& checkedRegions() const {
    const auto* regions = m_editor.regions().list();
    const std::size_t n = regions ? regions->size() : 0;
    for (std::size_t i : m_editor.regions().indices())
      if (i >= n) throw std::out_of_range("invalid vector subscript");
    return *regions;
  }

  // -o, frames modulo 2^32.
  static Start negated(const Start& o) {
    if (o.valueless_by_exception()) throw std::bad_variant_access();
    switch (o.index()) {
    case 0: return Start(std::in_place_index<0>, -std::get<0>(o));
    case 1: return Start(std::in_place_index<1>, -std::get<1>(o));
    case 2: return Start(std::in_place_index<2>, -std::get<2>(o));
    default: return Start(std::in_place_index<3>, std::uint32_t(0u - std::get<3>(o)));
    }
  }

  void attachOffsets(Region& r) {
    auto record = std::make_unique<OMEngine::SoundParameterOffsets>();
    ProductLock lock(m_editor.root());
    r.setOffsets(std::move(record));
  }

  // a - b in D, worked in a type wide enough for both.
  template <typename D, typename A, typename B>
  static D difference(A a, B b) {
    if constexpr (std::is_floating_point_v<D> || std::is_floating_point_v<A>) return D(double(a) - double(b));
    else return D(std::int64_t(a) - std::int64_t(b));
  }

  template <typename P, typename A, typename B>
  static typename P::storage_type sum(A a, B b) {
    using T = typename P::storage_type;
    if constexpr (std::is_floating_point_v<T>) {
      return P::limited(T(a + b));
    } else {
      const auto x = std::int64_t(a) + std::int64_t(b);
      if constexpr (P::bounded) return T(std::clamp<std::int64_t>(x, std::int64_t(P::minimum), std::int64_t(P::maximum)));
      else return T(x);
    }
  }

  SlotEditor& m_editor;
  KVPlug::BasicPollSource m_poll;
};

} // namespace OM::Ui
