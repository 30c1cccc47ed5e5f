// A panel painted offscreen for the reviewed-image sheets: alone under a root component, laid out
// under a stand-in frame and painted over the sheets' background at a scale.
#pragma once

#include <kvui/components/component.h>
#include <kvui/graphics/graphics.h>
#include <kvui/skin/lookandfeel.h>
#include <kvui/skin/skin.h>

#include "widgettest.h"

#include <memory>
#include <string>

namespace EditorTest {

class PanelSheet {
public:
  explicit PanelSheet(KVLib::Ref<KVUi::Component> panel) : m_panel(panel.get()) {
    m_root->add(std::move(panel));
  }
  ~PanelSheet() { m_root->removeAll(); }
  PanelSheet(const PanelSheet&) = delete;
  PanelSheet& operator=(const PanelSheet&) = delete;

  // The built-in look over the tree; sizes the look sets are read after it.
  void applyLook() { KVUi::LookAndFeel::skin()->apply(*m_root, nullptr, true); }
  // Under the stand-in frame before the sizes are read, for panels that measure what they show.
  void attach() {
    m_root->setRootFrame(KVUiTest::fakeFrame());
    m_attached = true;
  }
  // Laid out at w x h (attached if not yet) and painted; detached after.
  std::unique_ptr<KVUi::Graphics> paint(double w, double h, int scale) {
    m_root->setBounds({0, 0, w, h});
    m_panel->setBounds({0, 0, w, h});
    if (!m_attached) m_root->setRootFrame(KVUiTest::fakeFrame());
    m_panel->pack();
    auto g = std::make_unique<KVUi::Graphics>(w, h, 0, KVUi::Point(scale, scale));
    {
      KVUi::Graphics::DrawScope d(*g);
      g->clear(KVUi::Color(48, 48, 52, 255));
      KVUi::Component::paintChild(*g, m_panel);
    }
    m_root->setRootFrame(nullptr);
    m_attached = false;
    return g;
  }

private:
  KVLib::Ref<KVUi::Component> m_root = KVLib::makeRef<KVUi::Component>();
  KVUi::Component* m_panel;
  bool m_attached = false;
};

// The reviewed image `name` (e.g. "head/head") at the scale, under the test data.
inline std::string reviewedImage(const std::string& name, int scale) {
  return std::string(KV_TEST_DATA_DIR) + "/" + name + "@" + std::to_string(scale) + "x.png";
}

} // namespace EditorTest
