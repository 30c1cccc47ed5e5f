// URL: the address of files, resources and virtual items, kept as text and
// split into its components on demand.
#pragma once

#include <array>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <iosfwd>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

namespace KVLib {

namespace IO { class InStream; }
namespace FS { class Filename; }

class URL {
public:
  // The order is also the order in which the text is written.
  enum class Component : std::uint8_t {
    scheme = 0, user, password, host, port, path, parameters, query, fragment
  };
  static constexpr std::size_t componentCount = 9;

  // Component values as views; built by the parser (views into a URL's text)
  // or by callers (views into storage they keep alive).
  class Parts {
  public:
    Parts() = default;
    // When a component occurs twice the first pair wins.
    Parts(std::initializer_list<std::pair<Component, std::string_view>> values);

    // The slot for writing; an absent slot becomes present and empty.
    std::string_view& operator[](Component c);
    // Throws std::out_of_range "invalid index" for an absent slot.
    std::string_view at(Component c) const;
    // An absent component gives a view whose data pointer is null.
    std::string_view get(Component c) const noexcept;
    bool has(Component c) const noexcept;
    void erase(Component c) noexcept;
    void clear() noexcept;
    std::size_t count() const noexcept { return count_; }
    bool empty() const noexcept { return count_ == 0; }

  private:
    struct Slot {
      std::string_view value;
      bool present = false;
    };
    std::array<Slot, componentCount> slots_{};
    std::size_t count_ = 0;
  };

  URL() = default;
  // Kept exactly as given; parsed on first access.
  URL(const std::string& text);
  // Escapes are lower-cased and the text is parsed at once (throws
  // std::invalid_argument with the text when it is not a URL).
  URL(std::string&& text);
  explicit URL(const Parts& parts, bool escapePath = false);

  URL(const URL& other);
  URL(URL&& other) noexcept;
  URL& operator=(const URL& other);
  URL& operator=(URL&& other) noexcept;
  URL& operator=(std::string text);

  // A local file name as a URL: an absolute name becomes a "file" URL, a
  // relative one a path alone.
  static URL fromPath(const FS::Filename& name);
  static URL fromPath(std::string_view name);

  std::string_view scheme() const { return component(Component::scheme); }
  std::string_view user() const { return component(Component::user); }
  std::string_view password() const { return component(Component::password); }
  std::string_view host() const { return component(Component::host); }
  std::string_view port() const { return component(Component::port); }
  std::string_view path() const { return component(Component::path); }
  std::string_view parameters() const { return component(Component::parameters); }
  std::string_view query() const { return component(Component::query); }
  std::string_view fragment() const { return component(Component::fragment); }
  const Parts& parts() const;

  const std::string& text() const noexcept { return text_; }
  bool empty() const noexcept { return text_.empty(); }

  URL resolve(const URL& other) const;
  URL resolve(const Parts& other) const;
  URL resolvePath(std::string_view path, bool escapePath) const;
  URL with(const Parts& replacements) const;
  URL parent() const;

  // Percent-encodes every byte but A-Z a-z 0-9 - . _ ~ as "%xx" (lower case).
  static std::string escape(std::string_view text);
  // Throws std::invalid_argument on a truncated or negative escape.
  static std::string unescape(std::string_view text, bool plusIsSpace = false);

  // The value of a "name=value" entry of the parameters.
  std::string_view parameter(std::string_view name) const;

  // The local name of a "file" URL (or of a URL without scheme). Throws
  // std::invalid_argument for other schemes and for a host other than
  // "localhost": a URL never turns into a network path.
  std::string localPath() const;

  bool exists() const;
  std::unique_ptr<IO::InStream> openInStream() const;

  friend bool operator==(const URL& a, const URL& b) noexcept { return a.text_ == b.text_; }
  friend std::strong_ordering operator<=>(const URL& a, const URL& b) noexcept {
    return a.text_ <=> b.text_;
  }

  // Writes a text escaped as by escape: `os << URL::Escaped{text}`.
  struct Escaped {
    std::string_view text;
  };

private:
  std::string_view component(Component c) const { return parts().get(c); }
  void parse() const;

  std::string text_;
  mutable Parts parts_;
};

std::ostream& operator<<(std::ostream& os, const URL& url);
std::istream& operator>>(std::istream& is, URL& url);
std::ostream& operator<<(std::ostream& os, const URL::Escaped& e);

} // namespace KVLib
