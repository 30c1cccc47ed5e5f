#include <kvui/models/buttonmodel.h>

#include <kvui/loop/timer.h>
#include <kvui/models/styleflags.h>

namespace KVUi {

void PressModel::pressed(bool down) {
  DefaultButtonModel::pressed(down);
  if (isArmed()) setValue(Value(down));
}

void StandardModel::pressed(bool down) {
  DefaultButtonModel::pressed(down);
  if (!down && isArmed()) {
    setValue(Value(true));
    setValue(Value(false));
  }
}

void StickyModel::pressed(bool down) {
  DefaultButtonModel::pressed(down);
  if (down && isArmed()) setValue(Value(true));
}

void ToggleModel::pressed(bool down) {
  DefaultButtonModel::pressed(down);
  if (down && isArmed()) setValue(Value(!value().as<bool>()));
}

namespace {

// The thread's one repeat timer and the model it repeats for.
struct Repeat {
  std::unique_ptr<Timer> timer;
  RepeatingModel* owner = nullptr;
  void reset() {
    timer.reset();
    owner = nullptr;
  }
};

Repeat& repeat() {
  thread_local Repeat r;
  return r;
}

} // namespace

RepeatingModel::~RepeatingModel() {
  // A model that goes while held must not be ticked afterwards.
  if (repeat().owner == this) repeat().reset();
}

void RepeatingModel::pressed(bool down) {
  PressModel::pressed(down);
  Repeat& r = repeat();
  if (!down) {
    r.reset();
    return;
  }
  r.reset();
  auto timer = std::make_unique<Timer>(nullptr, std::uint64_t(m_firstDelay));
  Timer* self = timer.get();
  *timer = Timer(
      [this, self, ticks = 0]() mutable {
        setValue(Value(false));
        setValue(Value(true));
        // A listener may have released the button, ending this timer.
        if (repeat().timer.get() != self) return;
        ++ticks;
        if (ticks == 1) self->setInterval(std::uint64_t(m_period));
        else if (ticks == 4) self->setInterval(std::uint64_t(m_period / 2));
        else if (ticks == 7) self->setInterval(std::uint64_t(m_period / 4));
      },
      std::uint64_t(m_firstDelay));
  r.timer = std::move(timer);
  r.owner = this;
  r.timer->start();
}

std::shared_ptr<ButtonModel> defaultButtonModel(std::uint32_t flags) {
  if (flags & StyleFlags::Standard) return std::make_shared<StandardModel>();
  if (flags & StyleFlags::Sticky) return std::make_shared<StickyModel>();
  if (flags & StyleFlags::Toggle) return std::make_shared<ToggleModel>();
  if (flags & StyleFlags::Repeat) return std::make_shared<RepeatingModel>(500, 160);
  return std::make_shared<PressModel>();
}

namespace {

// A number model seen as a bool: above its minimum is true.
class BooleanAdapter : public NumberModel {
public:
  BooleanAdapter(std::shared_ptr<NumberModel> target, bool toggle) : m_target(std::move(target)), m_toggle(toggle) {
    m_registration = m_target->addChangeListener([this](const ValueModelEvent&) { fireValueChanged(); });
  }

  std::int64_t minimum() const override { return 0; }
  std::int64_t maximum() const override { return 1; }
  std::int64_t defaultNumber() const override { return 0; }
  // Without Toggle every activation steps the target, so the button must come back to false
  // between activations: it shows its press, not the target's state.
  std::int64_t number() const override { return m_toggle && m_target->number() > m_target->minimum() ? 1 : 0; }
  Value value() const override { return Value(number() != 0); }
  Value defaultValue() const override { return Value(false); }
  Value valueOf(std::int64_t n) const override { return Value(n != 0); }
  Stepping stepping() const override { return {0, 1}; }
  void store(const Value& v) override { apply(lexicalCast<bool>(v)); }
  void storeNumber(std::int64_t n) override { apply(n != 0); }

private:
  void apply(bool b) {
    if (m_toggle) {
      m_target->setNumber(b ? m_target->maximum() : m_target->minimum());
    } else if (b) {
      // (number + 1) modulo (maximum + 1), without dividing by zero or overflowing.
      std::int64_t n = m_target->number();
      m_target->setNumber(n >= m_target->maximum() ? 0 : n + 1);
    }
  }

  std::shared_ptr<NumberModel> m_target;
  bool m_toggle;
  Event::Registration m_registration;
};

} // namespace

std::shared_ptr<ButtonModel> make_button_model(std::shared_ptr<ValueModel> source, std::uint32_t flags) {
  std::shared_ptr<ButtonModel> model = defaultButtonModel(flags);
  if (!source) return model;
  if (auto number = std::dynamic_pointer_cast<NumberModel>(source); number && !number->value().get<bool>())
    source = std::make_shared<BooleanAdapter>(number, (flags & StyleFlags::Toggle) != 0);
  model->setValue(source->value());
  ButtonModel* raw = model.get();
  // The registration goes before the source it is registered on (members in reverse order).
  struct Binding {
    std::shared_ptr<ValueModel> source;
    Event::Registration fromSource;
  };
  auto binding = std::make_shared<Binding>();
  binding->source = source;
  binding->fromSource = source->addChangeListener(
      [raw](const ValueModelEvent& e) { raw->setValue(Value(lexicalCast<bool>(*e.value))); });
  // Held by the model's own listener table: the binding and the source live as long as the model.
  model->bind([binding](const ValueModelEvent& e) {
    if (e.tag == ValueChangedTag) binding->source->setValue(*e.value);
  });
  return model;
}

} // namespace KVUi
