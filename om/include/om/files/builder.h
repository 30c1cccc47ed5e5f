// The writer of the product's documents: one bank, performance, program or wave matrix as a
// version 3.0 XML document on a stream, every reference taken from the path planner it was
// made with. Also its value texts, one function per value type, each printing through a string
// stream in the classic locale: the texts the parameters show and the readers accept, shared by
// documents and preset files.
#pragma once

#include <om/files/parser.h>

#include <omengine/modulation.h>

#include <kvplug/midi/controllers.h>
#include <kvplug/param/enumtext.h>
#include <kvplug/param/presetvalues.h>

#include <kvlib/core/uuid.h>
#include <kvlib/xml/writer.h>
#include <kvui/types/color.h>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace KVLib::IO {
class OutStream;
}

namespace OM {

class Bank;
class PathInfo;
class Performance;
class Program;
class WaveMatrix;

class Builder {
public:
  // The product's namespace base (the readers' first); documents are in base + "3.0/" + kind word.
  static constexpr std::string_view namespaceBase = Parser::namespaceBase;
  static constexpr std::string_view version = "3.0/";
  // The writing program's version, "created-by" of every document.
  static constexpr std::string_view createdBy = "30800";

  // The frame of one document: byte-order mark, declaration, the root element in the kind's
  // namespace with its attributes, "created-by" and "xsi:schemaLocation". finish closes the root
  // and the document and delivers the text, reporting failures; the destructor closes what is
  // still open while an exception passes.
  class Writer : public KVLib::XML::XMLWriter {
  public:
    Writer(KVLib::IO::OutStream& out, const std::string& kind, const std::vector<KVLib::XML::Gen::AttributeItem>& root);
    // The scopes throw only on misuse, which the nesting of the scopes rules out.
    ~Writer() noexcept override;

    const KVLib::XML::Gen::PrefixMapping& om() const noexcept { return m_om; }
    void finish();

  private:
    std::optional<KVLib::XML::Gen::Document> m_document;
    KVLib::XML::Gen::PrefixMapping m_om;
    KVLib::XML::Gen::PrefixMapping m_xsi;
    KVLib::XML::Gen::Attributes m_attributes;
    std::optional<KVLib::XML::Gen::Element> m_root;
  };

  // Binds the planner; not owned. One builder may write any number of documents in turn. A
  // controller binding of a performance that names a program outside the bank (when one is
  // given) is left out.
  explicit Builder(PathInfo& paths, const Bank* bank = nullptr) noexcept : m_paths(&paths), m_bank(bank) {}

  // One complete document each. The stream is neither flushed shut nor seeked; failures of the
  // model, the value texts or the stream pass through unchanged.
  void store(KVLib::IO::OutStream& out, const Bank& bank) const;
  void store(KVLib::IO::OutStream& out, const Performance& performance) const;
  void store(KVLib::IO::OutStream& out, const Program& program) const;
  void store(KVLib::IO::OutStream& out, const WaveMatrix& matrix) const;

  static std::string boolToString(bool v);
  static std::string signedToString(std::int32_t v);
  static std::string unsignedToString(std::uint32_t v);
  static std::string velocityToString(std::uint8_t v);
  // "1" .. "16", "Omni".
  static std::string channelToString(Midi::Channel c);
  // The controller's name ("Main volume").
  static std::string controllerToString(std::uint8_t c);
  // "Midi CC " and the number.
  static std::string midiCCToString(std::uint8_t c);
  // A note name or number under the thread's key display settings.
  static std::string keyToString(std::uint8_t key);
  // "-6 dB", "-inf dB" for 0.
  static std::string dbToString(float gain);
  // "50%".
  static std::string levelToString(float level);
  // "250ms", "1.5s", "2m".
  static std::string timeToString(float ms);
  // The product's bus name ("Out 3").
  static std::string outputToString(std::int32_t output);
  // Document forms: keys always as names with octave numbering unshifted, whatever the thread's
  // display settings; a negative key is C-1, or the empty text in the "or empty" form.
  static std::string keyNameToString(std::int8_t key);
  static std::string keyOrEmptyToString(std::int8_t key);
  // "440Hz", "1.23kHz".
  static std::string freqToString(float hz);
  // "15Ct".
  static std::string centsToString(std::int32_t cents);
  // "120 BPM".
  static std::string tempoToString(float bpm);
  // Three significant digits; six.
  static std::string float3ToString(float v);
  static std::string floatToString(float v);
  // "false", "true", "by-solo"; std::runtime_error "Unhandled value" for any other byte.
  static std::string muteToString(std::uint8_t mute);
  // A table colour's name, else rgb(r,g,b), else rgba(r,g,b,alpha/255).
  static std::string colorToString(const KVUi::Color& c);
  // The effect bus's name ("FX 1").
  static std::string busToString(std::int32_t fxBus);
  // 8-4-4-4-12 lower-case hexadecimal digits.
  static std::string idToString(const KVLib::UUID& id);
  // "~T;12.3ms", "~%;25%", "~p%;50%", "~S;44100".
  static std::string startToString(const KVPlug::StartOffset::Value& v);
  // Each value followed by ",": "0,64,-64,".
  static std::string stepsToString(std::span<const std::int8_t> steps);
  static std::string sourceToString(OMEngine::Modulation::Source s);
  static std::string destToString(OMEngine::Modulation::Dest d);
  // An enumeration's name; KVLib::bad_lexical_cast naming the type for a value without one.
  template <typename E>
  static std::string enumToString(E v) {
    return KVPlug::PresetValue::Enum<E>::text(v);
  }

private:
  PathInfo* m_paths;
  const Bank* m_bank;
};

} // namespace OM
