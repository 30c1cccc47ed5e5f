// Message dialogs: a fluent builder of task dialogs (title, heading, text with an icon, standard
// and custom buttons, radio buttons, a check box, details, a footer) and the usual confirmations
// and messages on top of it. Running shows the dialog modally (the host's UI waits) and answers
// which button was pressed. The implementation behind a builder passes through decorators
// registered process-wide; the scripted one records what a dialog would show and can answer in
// the user's place. UI thread only.
#pragma once

#include <kvui/types/color.h>

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace KVUi {

class PlatformFrame;

namespace Dialogs {

enum class Icon : int { none = 0, shield = 1, information = 2, warning = 3, error = 4 };
enum class Button : int { yes = 0, no = 1, cancel = 2, retry = 3, ok = 4, close = 5 };

// A custom button's value (kind 0) or a standard Button (kind 1).
struct Result {
  std::int32_t value = 0;
  std::uint8_t kind = 0;

  static Result of(int v) noexcept { return {v, 0}; }
  static Result of(Button b) noexcept { return {std::int32_t(b), 1}; }
  bool operator==(const Result&) const noexcept = default;
  bool operator==(int v) const noexcept { return kind == 0 && value == v; }
  bool operator==(Button b) const noexcept { return kind == 1 && value == std::int32_t(b); }
};

namespace detail {

class BuilderImpl {
public:
  virtual ~BuilderImpl() = default;
  virtual void setTitle(const std::string& text) = 0;
  virtual void setHeading(const std::string& text) = 0;
  virtual void setText(const std::string& text, Icon icon) = 0;
  virtual void addButton(const std::string& text, int value, std::function<void()> click, bool isDefault) = 0;
  virtual void addButton(Button button, std::function<void()> click, bool isDefault) = 0;
  virtual void addRadioButton(const std::string& text, int value, bool isDefault) = 0;
  virtual void useCommandLinks() = 0;
  virtual void setDetails(const std::string& text) = 0;
  virtual void setCheckBox(const std::string& text, bool* result) = 0;
  virtual void setHyperlinkHandler(std::function<void(const std::string&)> handler) = 0;
  virtual void setFooter(const std::string& text, Icon icon) = 0;
  virtual Result run(PlatformFrame* parent, int* radio) = 0;
};

class BuilderImplWrapper : public BuilderImpl {
public:
  explicit BuilderImplWrapper(std::unique_ptr<BuilderImpl> inner) : m_inner(std::move(inner)) {}
  void setTitle(const std::string& t) override { m_inner->setTitle(t); }
  void setHeading(const std::string& t) override { m_inner->setHeading(t); }
  void setText(const std::string& t, Icon i) override { m_inner->setText(t, i); }
  void addButton(const std::string& t, int v, std::function<void()> c, bool d) override { m_inner->addButton(t, v, std::move(c), d); }
  void addButton(Button b, std::function<void()> c, bool d) override { m_inner->addButton(b, std::move(c), d); }
  void addRadioButton(const std::string& t, int v, bool d) override { m_inner->addRadioButton(t, v, d); }
  void useCommandLinks() override { m_inner->useCommandLinks(); }
  void setDetails(const std::string& t) override { m_inner->setDetails(t); }
  void setCheckBox(const std::string& t, bool* r) override { m_inner->setCheckBox(t, r); }
  void setHyperlinkHandler(std::function<void(const std::string&)> h) override { m_inner->setHyperlinkHandler(std::move(h)); }
  void setFooter(const std::string& t, Icon i) override { m_inner->setFooter(t, i); }
  Result run(PlatformFrame* p, int* r) override { return m_inner->run(p, r); }

private:
  std::unique_ptr<BuilderImpl> m_inner;
};

// Records the dialog; an answer function may stand in for the user.
class TestBuilderImpl : public BuilderImplWrapper {
public:
  struct ButtonEntry {
    std::optional<Button> standard;  // empty for a custom button
    std::string text;
    int value = 0;
    std::function<void()> click;
  };
  using Answer = std::function<std::optional<Result>(TestBuilderImpl&, PlatformFrame*, int*)>;

  TestBuilderImpl(Answer answer, std::unique_ptr<BuilderImpl> inner)
      : BuilderImplWrapper(std::move(inner)), m_answer(std::move(answer)) {}

  void setTitle(const std::string& t) override;
  void setHeading(const std::string& t) override;
  void setText(const std::string& t, Icon i) override;
  void addButton(const std::string& t, int v, std::function<void()> c, bool d) override;
  void addButton(Button b, std::function<void()> c, bool d) override;
  Result run(PlatformFrame* p, int* r) override;

  std::string title() const { return m_title; }
  std::string heading() const { return m_heading; }
  std::string text() const { return m_text; }
  Icon icon() const noexcept { return m_icon; }
  std::vector<ButtonEntry> buttons() const { return m_buttons; }
  // Empty entry when no button was added as default.
  ButtonEntry defaultButton() const;

private:
  Answer m_answer;
  std::string m_title, m_heading, m_text;
  Icon m_icon = Icon::none;
  std::vector<ButtonEntry> m_buttons;
  std::optional<std::size_t> m_default;
};

using Decorator = std::function<std::unique_ptr<BuilderImpl>(std::unique_ptr<BuilderImpl>)>;
// A name already registered keeps its decorator. Builders made later see the change.
void addDecorator(const std::string& name, Decorator decorator);
void removeDecorator(const std::string& name);
// The drawn dialog every builder starts from.
std::unique_ptr<BuilderImpl> makeDrawnBuilder();

} // namespace detail

class Builder {
public:
  Builder();
  Builder& setTitle(const std::string& t);
  Builder& setHeading(const std::string& t);
  Builder& setText(const std::string& t, Icon icon = Icon::none);
  Builder& setDetails(const std::string& t);
  Builder& setFooter(const std::string& t, Icon icon = Icon::none);
  Builder& useCommandLinks();
  Builder& setCheckBox(const std::string& t, bool* result);
  Builder& onHyperlink(std::function<void(const std::string&)> handler);
  // A negative value throws std::invalid_argument "negative id".
  Builder& addButton(const std::string& text, int value, std::function<void()> click = {}, bool isDefault = false);
  Builder& addButton(Button button, std::function<void()> click = {}, bool isDefault = false);
  Builder& addRadioButton(const std::string& text, int value, bool isDefault = false);
  // Without a parent: the window of the frame being served, else of the focused frame.
  Result run(PlatformFrame* parent = nullptr, int* radio = nullptr);

private:
  std::unique_ptr<detail::BuilderImpl> m_impl;
};

bool confirmOkCancel(const std::string& title, const std::string& text, bool* dontShowAgain,
                     std::optional<std::string> checkText = std::nullopt);
bool confirmYesNo(const std::string& title, const std::string& text, bool* dontShowAgain,
                  std::optional<std::string> checkText = std::nullopt);
void info(const std::string& text, const std::string& title = {});
void warning(const std::string& text);
void error(const std::string& text);
// The prefix, ". " when it is not empty, then the exception with its nested ones.
void warning(std::exception_ptr e, const std::string& prefix = {});
void error(std::exception_ptr e, const std::string& prefix = {});

// The owner a dialog without parent gets: the given one, else the window of the frame whose input
// is being served, else of the focused frame, else none.
PlatformFrame* defaultOwner(PlatformFrame* parent) noexcept;

// The colour chooser: 48 basic colours, the 16 custom ones, a hue and saturation field with a
// lightness bar, and a hex entry ("#rrggbb"). The given custom colours replace the first entries
// of the process-wide custom table (at most 16); colours the user adds stay there for the next
// call. The initial colour's alpha is ignored; the chosen colour is opaque. Nothing on cancel.
std::optional<Color> chooseColor(PlatformFrame* parent, std::optional<Color> initial,
                                 const std::vector<Color>& custom = {});
// The process-wide custom colours.
std::vector<Color> customColors();

} // namespace Dialogs
} // namespace KVUi
