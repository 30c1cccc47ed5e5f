#include <kvui/transfer/transferable.h>

#include <kvui/transfer/platform.h>

namespace KVUi {

void throwUnsupportedFlavour() { throw std::invalid_argument("Unsupported flavour"); }

bool Transferable::isDataFlavourSupported(const DataFlavour& flavour) const {
  FlavourSet f = flavours();
  return f.find(&flavour) != f.end();
}

std::any TextSelection::data(const DataFlavour& flavour) const {
  if (flavour.is(PlatformTransferable::TextFlavour::instance().name())) return m_text;
  if (m_html && flavour.is(PlatformTransferable::HTMLFlavour::instance().name())) return *m_html;
  throwUnsupportedFlavour();
}

FlavourSet TextSelection::flavours() const {
  FlavourSet f{&PlatformTransferable::TextFlavour::instance()};
  if (m_html) f.insert(&PlatformTransferable::HTMLFlavour::instance());
  return f;
}

std::any ProxyTransferable::data(const DataFlavour& flavour) const {
  for (const auto& m : m_members)
    if (m->isDataFlavourSupported(flavour)) return m->data(flavour);
  throwUnsupportedFlavour();
}

FlavourSet ProxyTransferable::flavours() const {
  FlavourSet all;
  for (const auto& m : m_members) all.merge(m->flavours());
  return all;
}

bool ProxyTransferable::isDataFlavourSupported(const DataFlavour& flavour) const {
  for (const auto& m : m_members)
    if (m->isDataFlavourSupported(flavour)) return true;
  return false;
}

FlavourSet conversionClosure(FlavourSet set) {
  for (bool added = true; added;) {
    added = false;
    std::vector<const DataFlavour*> current(set.begin(), set.end());
    for (const DataFlavour* f : current)
      for (const DataFlavour* g : f->conversions()) added |= set.insert(g).second;
  }
  return set;
}

FlavourSet ConvertingTransferableBase::flavours() const { return conversionClosure(source().flavours()); }

bool ConvertingTransferableBase::isDataFlavourSupported(const DataFlavour& flavour) const {
  if (source().isDataFlavourSupported(flavour)) return true;
  FlavourSet closure = flavours();
  if (closure.count(&flavour)) return true;
  for (const DataFlavour* g : flavour.conversions())
    if (closure.count(g)) return true;
  return false;
}

namespace {

std::any resolve(const Transferable& source, const DataFlavour& f, FlavourSet& candidates) {
  if (source.isDataFlavourSupported(f)) return source.data(f);
  candidates.erase(&f);
  for (const DataFlavour* g : f.conversions()) {
    if (!candidates.count(g)) continue;
    std::any d = resolve(source, *g, candidates);
    if (d.has_value()) return f.convertFrom(*g, d);
  }
  for (const DataFlavour* m : candidates) {
    if (!m->conversions().count(&f)) continue;
    // An empty intermediate makes the conversion fail with std::bad_any_cast.
    const DataFlavour& via = *m;
    std::any d = resolve(source, via, candidates);
    return via.convertTo(f, d);
  }
  return {};
}

} // namespace

std::any ConvertingTransferableBase::data(const DataFlavour& flavour) const {
  const Transferable& s = source();
  if (s.isDataFlavourSupported(flavour)) return s.data(flavour);
  FlavourSet candidates = flavours();
  std::any d = resolve(s, flavour, candidates);
  if (!d.has_value()) throw std::invalid_argument("Unsupported format");
  return d;
}

} // namespace KVUi
