// Painting hooks added to a component without subclassing it; stacked decorators run in the order
// they were added, before and after the component paints.
#pragma once

#include <kvlib/core/refcount.h>

#include <vector>

namespace KVUi {

class Component;
class Graphics;
class Style;

class Decorator : public KVLib::RefCounted {
public:
  // Once, when added to a component.
  virtual void attach(Component* c) { (void)c; }
  // After the disabled layer opens, before paintComponent.
  virtual void paintBefore(Component& c, Graphics& g) { (void)c; (void)g; }
  // After the children.
  virtual void paintAfter(Component& c, Graphics& g) { (void)c; (void)g; }
  virtual void applyStyle(const Style& s) { (void)s; }
};

class Decorators final : public Decorator {
public:
  void add(KVLib::Ref<Decorator> d) { m_members.push_back(std::move(d)); }
  const std::vector<KVLib::Ref<Decorator>>& members() const noexcept { return m_members; }
  void paintBefore(Component& c, Graphics& g) override {
    for (auto& d : m_members) d->paintBefore(c, g);
  }
  void paintAfter(Component& c, Graphics& g) override {
    for (auto& d : m_members) d->paintAfter(c, g);
  }
  void applyStyle(const Style& s) override {
    for (auto& d : m_members) d->applyStyle(s);
  }

private:
  std::vector<KVLib::Ref<Decorator>> m_members;
};

} // namespace KVUi
