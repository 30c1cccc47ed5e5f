// What a host sees of a plug-in's parameters: reference-counted AudioPlugin::Parameter objects
// in optional groups, and the handlers that map host indexes to them. They reach their owner
// through ParameterHost alone.
#pragma once

#include <kvlib/core/refcount.h>
#include <kvplug/param/parameterhost.h>
#include <kvplug/param/vparam.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace KVPlug {

class ParameterGroup : public KVLib::AtomicRefCounted {
public:
  // The short name feeds idPrefix, the name feeds name and fullName.
  ParameterGroup(ParameterHost& plugin, std::string_view shortName, std::string_view name,
                 KVLib::Ref<ParameterGroup> parent = {});
  ParameterGroup(ParameterHost& plugin, std::string_view name, KVLib::Ref<ParameterGroup> parent = {});
  // For handlers that are not (yet) attached to a plug-in.
  ParameterGroup(ParameterHandler& handler, std::string_view shortName, std::string_view name,
                 KVLib::Ref<ParameterGroup> parent = {});

  const std::string name;
  // The parent's prefix, then the short name without white space.
  const std::string idPrefix;
  // The parent's name, a blank and the name; the name alone without parent.
  const std::string fullName;
  const KVLib::Ref<ParameterGroup> parent;
  // Unique within the plug-in; the first group gets 1.
  const std::int32_t id;
  // Live parameters that belong to the group.
  std::atomic<std::int32_t> parameterCount{0};
};

// Shared between the host, audio and editor threads, hence the atomic count.
class Parameter : public KVLib::AtomicRefCounted, public VParam {
public:
  explicit Parameter(KVLib::Ref<ParameterGroup> group = {}) noexcept;
  ~Parameter() override;

  // The base answers the name.
  virtual std::string_view identifier() const;
  // The plug-in's report of the host index the parameter now has; -1 when it has none.
  virtual void assigned(int hostIndex);

  const KVLib::Ref<ParameterGroup> group;
};

// How a parameter's name is asked for.
enum NameStyle : int {
  NameIdentifier = 0,  // the identifier
  NameWithIdPrefix = 1,  // the group's idPrefix directly followed by the name
  NamePlain = 2,  // the name alone
  NameWithGroup = 3,  // the group's full name, a blank and the name
};

// The name of p in a style; std::invalid_argument "parameter name style: " for another style.
std::string parameterName(const Parameter& p, int style);

// Maps host indexes 0 .. count - 1 to parameter objects and answers defaults for indexes that
// have none. The virtual operations neither check the index nor lock; the locked services
// below check first and hold the plug-in mutex.
class ParameterHandler {
public:
  // A negative count throws std::invalid_argument "parameter count: ".
  ParameterHandler(ParameterHost* plugin, std::int32_t count);
  ParameterHandler(const ParameterHandler&) = delete;
  ParameterHandler& operator=(const ParameterHandler&) = delete;
  virtual ~ParameterHandler();

  // x = value(index) or the given double, limited to the int32 range, written with six
  // significant digits.
  virtual std::string valueText(int index, std::optional<double> x) const;
  // The text as a double limited to the int32 range; KVLib::bad_lexical_cast when it is none.
  virtual double parseValue(int index, std::string_view text) const;
  virtual void setValue(int index, double x);
  virtual double value(int index) const;
  // "Param%03d" (styles 0, 1) or "Param %03d" (2, 3); styles 1 and 3 put the default group's
  // idPrefix in front.
  virtual std::string defaultName(int index, int style) const;
  virtual KVLib::Ref<ParameterGroup> defaultGroup(int index) const;
  virtual bool isValid(int index) const;
  // With a parameter object its normalised value, else setValue / value.
  virtual void setNormalized(int index, double x);
  virtual double normalized(int index) const;
  // The entry point of host changes; derived handlers override it to observe them.
  virtual void hostSetNormalized(int index, double x);
  // Stores the object of the index (empty removes it) and hands back the previous one.
  virtual ParameterPtr setParameter(int index, ParameterPtr p) = 0;
  // No reference is taken.
  virtual Parameter* parameter(int index) const = 0;
  // count entries, empty where an index has no object.
  virtual std::vector<ParameterPtr> parameters() const;
  virtual void removeAll();

  // std::out_of_range "parameter index: " and the index unless 0 <= index < count.
  void checkIndex(int index) const;

  // The locked services: each checks the index, then holds the plug-in mutex.
  ParameterPtr parameterRef(int index);
  double normalizedLocked(int index);
  ParameterPtr setParameterLocked(int index, ParameterPtr p);
  // The object's text of the given normalised value (or of its own), else valueText.
  std::string text(int index, std::optional<double> normalized = std::nullopt);
  KVLib::Ref<ParameterGroup> group(int index);
  std::string name(int index, int style);

  ParameterHost* const plugin;
  const std::int32_t count;
  // The last group id handed out.
  std::atomic<std::int32_t> groupCounter{0};
};

// A handler that keeps the index-to-object table itself.
class AbstractParameterHandler : public ParameterHandler {
public:
  using Parameter = KVPlug::Parameter;

  enum StorageMode : int { Array = 0, Map = 1 };

  class Parameters {
  public:
    virtual ~Parameters() = default;
    virtual Parameter* get(int index) const = 0;
    virtual ParameterPtr set(int index, ParameterPtr p) = 0;
    virtual std::vector<ParameterPtr> list(int count) const = 0;
  };

  // Dense: one slot per index.
  class ArrayParameters final : public Parameters {
  public:
    explicit ArrayParameters(int count) : m_slots(std::size_t(count)) {}
    Parameter* get(int index) const override { return m_slots[std::size_t(index)].get(); }
    ParameterPtr set(int index, ParameterPtr p) override;
    std::vector<ParameterPtr> list(int count) const override;

  private:
    std::vector<ParameterPtr> m_slots;
  };

  // Sparse: (index, object) pairs sorted by index; a pair stays once made, possibly empty.
  class MapParameters final : public Parameters {
  public:
    Parameter* get(int index) const override;
    ParameterPtr set(int index, ParameterPtr p) override;
    std::vector<ParameterPtr> list(int count) const override;
    const std::vector<std::pair<std::int32_t, ParameterPtr>>& pairs() const noexcept { return m_pairs; }

  private:
    std::vector<std::pair<std::int32_t, ParameterPtr>> m_pairs;
  };

  // Mode Map gives the sparse storage, every other mode the dense one.
  AbstractParameterHandler(ParameterHost* plugin, std::int32_t count, int storageMode);

  ParameterPtr setParameter(int index, ParameterPtr p) override;
  Parameter* parameter(int index) const override;
  std::vector<ParameterPtr> parameters() const override;

  const Parameters& storage() const noexcept { return *m_parameters; }

private:
  std::unique_ptr<Parameters> m_parameters;
};

// Adds a stored normalised value for every index, so that an index without an object still
// holds what the host set; an index keeps the last value of the object that left it.
class DefaultParameterHandler : public AbstractParameterHandler {
public:
  DefaultParameterHandler(ParameterHost* plugin, std::int32_t count, int storageMode = Array);

  void setValue(int index, double x) override { m_values[std::size_t(index)] = x; }
  double value(int index) const override { return m_values[std::size_t(index)]; }
  ParameterPtr setParameter(int index, ParameterPtr p) override;

private:
  std::vector<double> m_values;
};

// Mixed into parameter objects that can move themselves between host indexes.
class AssignableAutomation {
public:
  virtual ~AssignableAutomation() = default;

  // -2 keeps the index, anything below -1 stores -1.
  void assign(int index) noexcept;
  // Moves p, the object this is part of, to index (-1: to none) and hands back what the index
  // held; std::invalid_argument "Invalid index : " for an index at or above the count.
  ParameterPtr bind(ParameterHost& plugin, int index, ParameterPtr p);
  void unbind(ParameterHost& plugin);

  std::int32_t hostIndex = -1;
};

} // namespace KVPlug
