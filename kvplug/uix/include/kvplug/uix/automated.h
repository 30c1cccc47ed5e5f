// A parameter handler whose host slots carry no fixed meaning: the user assigns parameters to
// slots and to MIDI controllers (the tables of a Mappings object), or lets the next slot or
// controller that moves be learned. Editor models re-read their values on the idle tick after
// automation changed something.
#pragma once

#include <kvplug/core/audioplugin.h>
#include <kvplug/param/parameter.h>
#include <kvplug/uix/mappings.h>

#include <kvlib/core/notifications.h>
#include <kvui/loop/idletask.h>

#include <any>
#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <unordered_set>
#include <vector>

namespace KVPlug {

struct MidiEvent;

// A model that re-reads its value and tells its widgets when it changed.
class PolledModel {
public:
  virtual ~PolledModel() = default;
  virtual void poll() = 0;
};

class BasicPollSource {
public:
  virtual ~BasicPollSource() = default;
  virtual void add(PolledModel* model) { m_models.insert(model); }
  virtual void remove(PolledModel* model) { m_models.erase(model); }
  virtual void poll();

private:
  std::unordered_set<PolledModel*> m_models;
};

// Polls on the idle tick after the change counter moved. The audio thread counts changes, the UI
// thread's tick reads them: a count made after a value was stored shows the tick that value.
class IdlePollSource : public BasicPollSource, public KVUi::IdleTask {
public:
  void idle() override;
  void countChange() noexcept { changes.fetch_add(1, std::memory_order_release); }

  std::atomic<std::uint32_t> changes{0};
  std::uint32_t lastSeen = 0;  // the UI thread's
};

// Host sets count as changes; the idle task runs from construction.
class PolledAutomationHandler : public DefaultParameterHandler, public IdlePollSource {
public:
  PolledAutomationHandler(ParameterHost* plugin, std::int32_t count);

  void hostSetNormalized(int index, double x) override;
};

namespace Uix {

// The last value of each controller over all channels, 0x80 while never received.
class ControllerValues {
public:
  ControllerValues() { m_values.fill(std::int8_t(-128)); }

  void record(std::uint8_t controller, std::uint8_t value) noexcept {
    m_values[controller & 0x7F] = std::int8_t(value & 0x7F);
  }
  bool has(std::uint8_t controller) const noexcept { return m_values[controller & 0x7F] >= 0; }
  // With 14 bits (controllers below 32 whose partner 32 above has a value): (msb * 128 + lsb) /
  // 16383; else the 7-bit value / 127. An unset value counts as 0.
  float value(std::uint8_t controller, bool fourteenBits) const noexcept;

private:
  std::array<std::int8_t, 128> m_values;
};

class AutomationListener {
public:
  virtual ~AutomationListener() = default;
  virtual bool isListening() const = 0;
  virtual void listen(std::any key, Filter filter, std::function<void(Source)> callback) = 0;
  virtual void stopListening() = 0;
};

class MapCalls {
public:
  // The key's host slot, then its controller, each when assigned.
  virtual std::vector<Source> mappingsOf(const std::any& key) const = 0;
  // A new parameter object for the key.
  virtual ParameterPtr parameterFor(const std::any& key) const = 0;
  // An empty parameter removes the key's assignment from the source's table.
  virtual void assign(const std::any& key, Source source, ParameterPtr parameter, Filter filter) = 0;

protected:
  ~MapCalls() = default;
};

class Automated : public MapCalls {
public:
  Automated(AudioPlugin& plugin, AutomationListener& listener, Filter defaultFilter, int defaultMode)
      : plugin(plugin), listener(listener), defaultFilter(std::move(defaultFilter)), defaultMode(defaultMode) {}
  virtual ~Automated() = default;
  virtual std::optional<std::int32_t> automationIndexOf(const std::any& key) const = 0;

  AudioPlugin& plugin;
  AutomationListener& listener;
  const Filter defaultFilter;
  const int defaultMode;
};

class AutomatedImpl : public Automated {
public:
  using KeyToParameter = std::function<ParameterPtr(const std::any&)>;

  AutomatedImpl(AudioPlugin& plugin, AutomationListener& listener, KeyToParameter keyToParameter,
                std::unique_ptr<Mappings> mappings, Filter defaultFilter, int defaultMode);

  std::vector<Source> mappingsOf(const std::any& key) const override;
  ParameterPtr parameterFor(const std::any& key) const override { return keyToParameter(key); }
  // Under the plug-in mutex; std::bad_variant_access for a valueless source.
  void assign(const std::any& key, Source source, ParameterPtr parameter, Filter filter) override;
  std::optional<std::int32_t> automationIndexOf(const std::any& key) const override;

  Mappings& mappings() const noexcept { return *m_mappings; }

  const KeyToParameter keyToParameter;

private:
  std::unique_ptr<Mappings> m_mappings;
};

class AutomatedParamHandler : public AutomationListener, public AutomatedImpl, public PolledAutomationHandler {
public:
  AutomatedParamHandler(AudioPlugin& plugin, std::int32_t count, KeyToParameter keyToParameter,
                        std::unique_ptr<Mappings> mappings, Filter defaultFilter, int defaultMode);
  ~AutomatedParamHandler() override;

  bool isListening() const override { return bool(listenCallback); }
  void listen(std::any key, Filter filter, std::function<void(Source)> callback) override;
  void stopListening() override;

  void setNormalized(int index, double x) override;
  Parameter* parameter(int index) const override;
  std::vector<ParameterPtr> parameters() const override;
  // Empties the current tables.
  void removeAll() override;
  void idle() override;

  // The plug-in's MIDI listener: control changes of a block act on their assignments; on the
  // audio thread, with the plug-in mutex held, allocating nothing.
  void midiEvents(const MidiEvent* events, int count);

  std::any listenKey;
  Filter listenFilter;
  std::function<void(Source)> listenCallback;
  Source learned;
  // Set where a source is learned (the audio thread, under the plug-in mutex); the UI tick reads
  // it before taking the mutex.
  std::atomic<bool> learnPending = false;
  ControllerValues controllers;
  bool useLsb = false;
  KVLib::NotificationBinder::Handle midiRegistration;

private:
  bool passes(const Filter& filter, const std::any& key, Source source, std::optional<Midi::Channel> channel) const;
};

} // namespace Uix
} // namespace KVPlug
