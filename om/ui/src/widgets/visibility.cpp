#include <om/ui/widgets/visibility.h>

#include <kvui/components/component.h>

namespace OM::Ui {

namespace {

class Visibility final : public KVUi::ValueModel {
public:
  explicit Visibility(KVUi::Component& c) : m_c(c) {}
  KVUi::Value value() const override { return KVUi::Value(m_c.isVisible()); }
  KVUi::Value defaultValue() const override { return KVUi::Value(true); }
  void store(const KVUi::Value& v) override { m_c.setVisible(!v.empty() && v.cast<bool>()); }

private:
  KVUi::Component& m_c;
};

} // namespace

std::shared_ptr<KVUi::ValueModel> visibilityModel(KVUi::Component& component) {
  return std::make_shared<Visibility>(component);
}

} // namespace OM::Ui
