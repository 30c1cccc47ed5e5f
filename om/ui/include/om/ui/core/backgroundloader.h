// Loads one file into a private bank on a background thread and hands what it loaded, with its
// location, to the listeners on the editor's thread (the preview, the file panel). Nothing is
// asked: the load reuses no item and finds no missing file, and a load that fails delivers
// nothing. Several loads may be pending (they run one after another on the editor's worker);
// each result comes with its location, so a listener that wants only its latest request
// compares the location.
#pragma once

#include <om/model/bank.h>

#include <kvlib/core/notifications.h>
#include <kvlib/url/url.h>

#include <vector>

namespace OM::Ui {

class Editor;

class BackgroundLoader {
public:
  using Listeners = KVLib::Notifications<const LoadResult&, const KVLib::URL&>;

  explicit BackgroundLoader(Editor& editor) noexcept : m_editor(editor) {}
  BackgroundLoader(const BackgroundLoader&) = delete;
  BackgroundLoader& operator=(const BackgroundLoader&) = delete;

  // The kinds are recorded for the caller's own use; every listener gets every result.
  template <class F>
  [[nodiscard]] KVLib::NotificationBinder::Handle addListener(F&& f, std::vector<Bank::Item> kinds = {}) {
    (void)kinds;
    return KVLib::NotificationBinder::Handle(m_listeners.bind(std::forward<F>(f)));
  }
  // Starts a load unless the file's kind is not recognised. Editor's thread.
  void process(const KVLib::URL& location);

  Listeners& listeners() noexcept { return m_listeners; }

private:
  Editor& m_editor;
  Listeners m_listeners;
};

} // namespace OM::Ui
