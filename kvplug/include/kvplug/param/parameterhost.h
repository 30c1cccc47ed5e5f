// The narrow interface the parameter layer needs of whatever owns its parameters (the plug-in
// core implements it): the mutex every parameter access holds, the handler, and the services
// through which host and editor reach a parameter. Parameters, groups and handlers depend on
// this, never on the plug-in object.
#pragma once

#include <kvlib/core/refcount.h>

#include <mutex>

namespace KVPlug {

class Parameter;
class ParameterGroup;
class ParameterHandler;
class ParameterRef;

using ParameterPtr = KVLib::Ref<Parameter>;
using ParameterGroupPtr = KVLib::Ref<ParameterGroup>;

class ParameterHost {
public:
  virtual ParameterHandler& hostParameterHandler() noexcept = 0;

  // The services, each checking the index (std::out_of_range "parameter index: ") and holding
  // the mutex; the host-side setters inform listeners.
  virtual ParameterPtr parameter(int index) = 0;
  virtual double parameterNormalized(int index) = 0;
  virtual void setParameterNormalized(int index, double normalized) = 0;
  virtual void setParameterNormalizedQuietly(int index, double normalized) = 0;
  // Stores the object of the index and hands back the previous one, telling both and the host.
  virtual ParameterPtr setParameter(int index, ParameterPtr parameter) = 0;

  // The plug-in mutex: held by the wrappers for every block, taken by every parameter access
  // and by every lifecycle, bus and model change; recursive.
  std::recursive_mutex mutex;

protected:
  ParameterHost() = default;
  ~ParameterHost() = default;
  ParameterHost(const ParameterHost&) = delete;
  ParameterHost& operator=(const ParameterHost&) = delete;
};

} // namespace KVPlug
