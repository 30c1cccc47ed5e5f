// What the readers of bank, performance, program and wave-matrix documents share: the
// namespaces of every kind and version, the created-by version that switches the legacy
// conversions, the per-thread schema set, and the parse driver that runs a reader's selector
// handler over one document.
#pragma once

#include <om/io/documentversion.h>
#include <om/model/bank.h>

#include <kvlib/text/lexical.h>
#include <kvlib/xml/handlerimpl.h>
#include <kvlib/xml/saxparser.h>
#include <kvlib/xml/stream.h>
#include <kvui/types/color.h>

#include <algorithm>
#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace OM {
class Loader;
class Performance;
class Program;
class WaveMatrix;
class Wave;
} // namespace OM

namespace OM::Parser {

// The namespace of a document is a base, a version ("3.0/") and the kind word. The writer uses
// the first base; the other two are those of older releases.
inline constexpr std::string_view namespaceBase = "http://www.ombrix.org/ns/";
inline constexpr std::array<std::string_view, 2> legacyNamespaceBases = {"http://ombrix.org/ns/",
                                                                         "http://www.ombrix.org/xml/"};
inline constexpr std::array<std::string_view, 5> schemaKinds = {"shared", "bank", "performance", "program",
                                                                "wavematrix"};

// "bank", "performance", "program", "wavematrix"; std::invalid_argument for a wave.
std::string_view kindWord(Bank::Item kind);
// Every namespace a reader of the kind accepts: each base with each version of the kind (wave
// matrices have no 1.0).
std::vector<std::string> acceptedNamespaces(Bank::Item kind);
// Four-digit versions of old releases (1011 for 1.0.1.1) become five-digit ones (10011). Five
// digits are that numbering already: converting 10000-19999 again would give versions past
// 100000, newer than any release, and read old values as today's.
constexpr int convertCreatedBy(int v) noexcept { return v < 10000 ? v + (v / 1000) * 9000 : v; }

// The thread's schemas for one namespace, compiled on first use and kept until the thread ends:
// a base with a kind word is that kind's resource schema, a base with a version and a kind word
// a wrapper that includes it into that namespace. Any other namespace has an empty set, which
// declares no root element.
std::shared_ptr<KVLib::XML::Schemas> schemaSet(const std::string& ns);
// The number of namespace schema sets this thread has built (one per namespace at most).
int schemaSetsBuilt();
// False when NO_SCHEMA_VALIDATION was true the first time a document was read in this process.
bool schemaValidation();
// currentVersion(), the created-by version of the document being read, is in om/io/documentversion.h.

class Base {
public:
  virtual ~Base();
  Base(const Base&) = delete;
  Base& operator=(const Base&) = delete;

  // Runs the handler over one document with the loader as context; on failure reset runs and
  // the failure passes on.
  void parse(Loader& context, KVLib::XML::Input input);
  // Back to a clean reader: created-by 0 and the thread's version as it was.
  virtual void reset();

  int createdBy() const noexcept { return m_createdBy; }
  Loader& context() const;
  KVLib::XML::HandlerImpl& handler() noexcept { return *m_handler; }

  // The item a reference text names: "<none>" the kind's placeholder; in documents older than
  // 3.0 bare digits an item of the source bank by index (the load filter's answer for
  // "idx://#" and the digits); anything else a path loaded through the loader. Nothing, an item
  // of another kind and every failure but AbortProcess give the fallback.
  template <class T>
  KVLib::Ref<T> reference(const std::string& text, KVLib::Ref<T> fallback);
  // The program the text names when the bank or the load filter has it already, loading
  // nothing; empty otherwise.
  KVLib::Ref<Program> existingProgram(const std::string& text);

  // The colour of a group or slot that gives none: the automatic colour after the previous
  // group's or slot's, from the load's group palette (the built-in colours without one).
  KVUi::Color nextColour(const std::optional<KVUi::Color>& previous) const;

  // Levels and pans: documents from 3.0 on write them in their units (percentages, decibels);
  // older ones as plain numbers, 0..1 and -1..1, limited before the target's bounds apply.
  template <class T>
  std::function<void(const std::string&)> make_level_binder(T& target) {
    return [this, &target](const std::string& text) { assignScaled(target, text, 0.f, 1.f); };
  }
  template <class T>
  std::function<void(const std::string&)> make_pan_binder(T& target) {
    return [this, &target](const std::string& text) { assignScaled(target, text, -1.f, 1.f); };
  }

protected:
  // A fresh handler with the prefix "om" for every accepted namespace of the kind, and the
  // created-by handler on any element.
  explicit Base(Bank::Item kind);

private:
  template <class T>
  void assignScaled(T& target, const std::string& text, float lo, float hi) {
    if constexpr (requires { typename T::traits_type; typename T::storage_type; }) {
      // A typed parameter: its unit's text, limited to its bounds; older numbers limited twice.
      using S = typename T::storage_type;
      if (m_createdBy > 29999) {
        std::istringstream in(text);
        S v{};
        T::read(in, v);
        if (in.fail()) throw KVLib::bad_lexical_cast(text);
        target = T(v);
      } else {
        target = T(T::limited(S(std::clamp(KVLib::lexical_cast<float>(text), lo, hi))));
      }
    } else if (m_createdBy > 29999) {
      target = KVLib::lexical_cast<T>(text);
    } else {
      target = std::clamp(KVLib::lexical_cast<float>(text), lo, hi);
    }
  }

  std::shared_ptr<KVLib::XML::HandlerImpl> m_handler;
  Loader* m_context = nullptr;
  int m_createdBy = 0;
  int m_previousVersion = -1;
};

} // namespace OM::Parser
