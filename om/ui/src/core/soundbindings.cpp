#include <om/ui/core/soundbindings.h>

#include <om/ui/core/product.h>

#include <om/plugin/ombrix.h>

#include <utility>

namespace OM::Ui {

void SoundBindings::exchangeInsert(OMEngine::Insert::Type type) {
  SoundParams& s = m_editor.sound();
  if (s.insert.type() == type) return;
  Ombrix& plugin = pluginOf(m_editor);
  OMEngine::Insert fresh(type);
  if (fresh.unit()) plugin.prepareInsert(fresh.unit());
  {
    ProductLock lock(m_editor.root());
    std::swap(s.insert, fresh);
    s.touch();
  }
  plugin.killVoices(Ombrix::VoiceSelector(static_cast<const OMEngine::SoundParameters*>(&s)));
  m_poll.poll();
}

} // namespace OM::Ui
