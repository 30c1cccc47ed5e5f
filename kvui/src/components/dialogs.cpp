/*
 * Builds message dialogs from a chain of builder implementations and offers ready-made questions
 * and notices on top of them. A Builder starts with the drawn implementation, lets each registered
 * decorator wrap it, and forwards its calls to the outermost layer. The free functions at the end
 * all go through Builder, so a decorator sees their dialogs too. TestBuilderImpl is a layer that
 * records what it is given and may answer in place of the dialog.
 */
#include <kvui/components/dialogs.h>
#include <kvui/components/frame.h>

#include <kvlib/log/logger.h>

#include <map>
#include <stdexcept>
#include <utility>

namespace KVUi::Dialogs {

namespace detail {

namespace {
// A function-local static is built on first use, so a decorator may be registered from another
// file's static initializer. There is no lock around the map.
std::map<std::string, Decorator>& decorators() {
  static std::map<std::string, Decorator> m;
  return m;
}
} // namespace

// emplace keeps an existing entry: adding a second decorator under the same name changes nothing
// until the first is removed.
void addDecorator(const std::string& name, Decorator decorator) { decorators().emplace(name, std::move(decorator)); }
void removeDecorator(const std::string& name) { decorators().erase(name); }

void TestBuilderImpl::setTitle(const std::string& t) {
  m_title = t;
  BuilderImplWrapper::setTitle(t);
}
void TestBuilderImpl::setHeading(const std::string& t) {
  m_heading = t;
  BuilderImplWrapper::setHeading(t);
}
void TestBuilderImpl::setText(const std::string& t, Icon i) {
  m_text = t;
  m_icon = i;
  BuilderImplWrapper::setText(t, i);
}
void TestBuilderImpl::addButton(const std::string& t, int v, std::function<void()> c, bool d) {
  m_buttons.push_back({std::nullopt, t, v, c});
  // The index of the button just added; a later default replaces an earlier one.
  if (d) m_default = m_buttons.size() - 1;
  BuilderImplWrapper::addButton(t, v, std::move(c), d);
}
void TestBuilderImpl::addButton(Button b, std::function<void()> c, bool d) {
  m_buttons.push_back({b, {}, 0, c});
  if (d) m_default = m_buttons.size() - 1;
  BuilderImplWrapper::addButton(b, std::move(c), d);
}
Result TestBuilderImpl::run(PlatformFrame* p, int* r) {
  // An empty optional from m_answer means no answer, and the call goes on to the wrapped
  // implementation.
  if (m_answer)
    if (std::optional<Result> answer = m_answer(*this, p, r)) return *answer;
  return BuilderImplWrapper::run(p, r);
}
TestBuilderImpl::ButtonEntry TestBuilderImpl::defaultButton() const {
  // Without a default button the caller gets a value-initialized entry, not an error.
  return m_default ? m_buttons[*m_default] : ButtonEntry{};
}

} // namespace detail

Builder::Builder() : m_impl(detail::makeDrawnBuilder()) {
  // The map iterates in name order, so with decorators "a" and "b" the result is b around a around
  // the drawn builder. Each decorator takes ownership of the chain and returns what is used from
  // then on.
  for (auto& [name, decorate] : detail::decorators()) m_impl = decorate(std::move(m_impl));
}

Builder& Builder::setTitle(const std::string& t) { return m_impl->setTitle(t), *this; }
Builder& Builder::setHeading(const std::string& t) { return m_impl->setHeading(t), *this; }
Builder& Builder::setText(const std::string& t, Icon icon) { return m_impl->setText(t, icon), *this; }
Builder& Builder::setDetails(const std::string& t) { return m_impl->setDetails(t), *this; }
Builder& Builder::setFooter(const std::string& t, Icon icon) { return m_impl->setFooter(t, icon), *this; }
Builder& Builder::useCommandLinks() { return m_impl->useCommandLinks(), *this; }
Builder& Builder::setCheckBox(const std::string& t, bool* result) { return m_impl->setCheckBox(t, result), *this; }
Builder& Builder::onHyperlink(std::function<void(const std::string&)> h) { return m_impl->setHyperlinkHandler(std::move(h)), *this; }
Builder& Builder::addButton(const std::string& text, int value, std::function<void()> click, bool isDefault) {
  // Checked before anything is forwarded, so a rejected button leaves the builder as it was.
  if (value < 0) throw std::invalid_argument("negative id");
  m_impl->addButton(text, value, std::move(click), isDefault);
  return *this;
}
Builder& Builder::addButton(Button button, std::function<void()> click, bool isDefault) {
  m_impl->addButton(button, std::move(click), isDefault);
  return *this;
}
Builder& Builder::addRadioButton(const std::string& text, int value, bool isDefault) {
  m_impl->addRadioButton(text, value, isDefault);
  return *this;
}
// Without a parent the dialog is owned by the frame whose input is being served (the one whose
// button asked for it), else by the frame with the keyboard focus.
PlatformFrame* defaultOwner(PlatformFrame* parent) noexcept {
  if (parent) return parent;
  // Closed frames are passed over; if neither is open, the dialog runs with a null parent.
  for (Frame* f : {Frame::current(), Frame::focusedFrame()})
    if (f && f->isOpen()) return f->platformFrame().get();
  return nullptr;
}

Result Builder::run(PlatformFrame* parent, int* radio) { return m_impl->run(defaultOwner(parent), radio); }

namespace {
bool confirm(const std::string& title, const std::string& text, bool* dontShow, std::optional<std::string> check,
             Button yes, Button no) {
  Builder b;
  b.setTitle(title).setText(text, Icon::shield).addButton(yes, {}, true).addButton(no);
  // The check text matters only when dontShow is given. An empty string is still used as it is;
  // only a missing one brings the default text.
  if (dontShow) b.setCheckBox(check ? *check : std::string("Don't show this message again"), dontShow);
  // Any result other than the yes button counts as a refusal.
  return b.run() == yes;
}
void message(const std::string& title, const std::string& text, Icon icon) {
  Builder().setTitle(title).setText(text, icon).addButton(Button::ok).run();
}
std::string describe(std::exception_ptr e, const std::string& prefix) {
  // The prefix "Save failed" gives "Save failed. " followed by the exception's text.
  std::string s = prefix.empty() ? std::string() : prefix + ". ";
  return s + KVLib::exceptionString(e);
}
} // namespace

bool confirmOkCancel(const std::string& title, const std::string& text, bool* dontShow, std::optional<std::string> check) {
  return confirm(title, text, dontShow, std::move(check), Button::ok, Button::cancel);
}
bool confirmYesNo(const std::string& title, const std::string& text, bool* dontShow, std::optional<std::string> check) {
  return confirm(title, text, dontShow, std::move(check), Button::yes, Button::no);
}
void info(const std::string& text, const std::string& title) { message(title.empty() ? "Info" : title, text, Icon::none); }
void warning(const std::string& text) { message("Warning", text, Icon::warning); }
void error(const std::string& text) { message("Error", text, Icon::error); }
void warning(std::exception_ptr e, const std::string& prefix) { warning(describe(e, prefix)); }
void error(std::exception_ptr e, const std::string& prefix) { error(describe(e, prefix)); }

} // namespace KVUi::Dialogs
