// Transferables: the data of one transfer, offered in one or more flavours. The converting
// wrapper offers, besides its source's flavours, every flavour reachable through the flavours'
// conversions, and converts on demand.
#pragma once

#include <kvui/transfer/flavour.h>

#include <any>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace KVUi {

class Transferable {
public:
  virtual ~Transferable() = default;
  // The content in the flavour; std::invalid_argument "Unsupported flavour" when not offered.
  virtual std::any data(const DataFlavour& flavour) const = 0;
  virtual FlavourSet flavours() const = 0;
  // Whether flavours holds one of that name.
  virtual bool isDataFlavourSupported(const DataFlavour& flavour) const;
};

[[noreturn]] void throwUnsupportedFlavour();

// One flavour and one value.
template <class T> class SimpleSelection : public Transferable {
public:
  SimpleSelection(const DataFlavour& flavour, T value) : m_flavour(&flavour), m_value(std::move(value)) {}

  std::any data(const DataFlavour& flavour) const override {
    if (flavour.name() != m_flavour->name()) throwUnsupportedFlavour();
    return std::any(m_value);
  }
  FlavourSet flavours() const override { return {m_flavour}; }

  const T& value() const noexcept { return m_value; }

private:
  const DataFlavour* m_flavour;
  T m_value;
};

// Text, and optionally its HTML rendering.
class TextSelection : public Transferable {
public:
  explicit TextSelection(std::string text, std::optional<std::string> html = std::nullopt)
      : m_text(std::move(text)), m_html(std::move(html)) {}

  std::any data(const DataFlavour& flavour) const override;
  FlavourSet flavours() const override;

private:
  std::string m_text;
  std::optional<std::string> m_html;
};

// Several transferables as one: a flavour comes from the first member that offers it.
class ProxyTransferable : public Transferable {
public:
  explicit ProxyTransferable(std::vector<std::unique_ptr<Transferable>> members = {})
      : m_members(std::move(members)) {}

  void add(std::unique_ptr<Transferable> member) { m_members.push_back(std::move(member)); }

  std::any data(const DataFlavour& flavour) const override;
  FlavourSet flavours() const override;
  bool isDataFlavourSupported(const DataFlavour& flavour) const override;

private:
  std::vector<std::unique_ptr<Transferable>> m_members;
};

class ConvertingTransferableBase : public Transferable {
public:
  virtual const Transferable& source() const = 0;

  // The source's data, else a conversion: from a flavour of the asked one's conversions through
  // its convertFrom, or from a flavour whose conversions hold the asked one through that
  // flavour's convertTo, each flavour tried once. std::invalid_argument "Unsupported format"
  // when nothing converts.
  std::any data(const DataFlavour& flavour) const override;
  // The closure of the source's flavours under the conversions.
  FlavourSet flavours() const override;
  bool isDataFlavourSupported(const DataFlavour& flavour) const override;
};

// Over a transferable held by value (data of other programs) or by reference (our own data
// offered to the platform).
template <class T> class ConvertingTransferable : public ConvertingTransferableBase {
public:
  template <class... A> explicit ConvertingTransferable(A&&... args) : m_source(std::forward<A>(args)...) {}
  const Transferable& source() const override { return m_source; }

private:
  T m_source;
};

template <class T> class ConvertingTransferable<const T&> : public ConvertingTransferableBase {
public:
  explicit ConvertingTransferable(const T& source) : m_source(source) {}
  const Transferable& source() const override { return m_source; }

private:
  const T& m_source;
};

// The closure of a set of flavours under their conversions.
FlavourSet conversionClosure(FlavourSet flavours);

} // namespace KVUi
