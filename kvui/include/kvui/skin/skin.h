// The skin engine: a parsed style sheet, its rules, and the selector elements they are matched
// against. One level of a selector, or of a component's selector path, is an Element.
//
// The skin sits below the components and sees Component only declared: its members that walk
// component trees (Element::forComponent, buildSelectorPath, stamp, apply, isApplied, print,
// info, details) are defined with the components (src/components/skinapply.cpp, skininspect.cpp).
#pragma once

#include <kvui/graphics/background.h>
#include <kvui/graphics/backgrounds.h>
#include <kvui/graphics/baseobject.h>
#include <kvui/graphics/bitmap.h>
#include <kvui/graphics/font.h>
#include <kvui/skin/styleselector.h>
#include <kvui/types/color.h>
#include <kvui/types/geometry.h>

#include <kvlib/core/refcount.h>
#include <kvlib/fs/paths.h>
#include <kvlib/url/url.h>

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

namespace KVUi {

class Component;
class Frame;
class FrameBackground;

class Skin : public BaseObject {
public:
  class Attribute;
  template <typename T>
  class AttributeImpl;
  class BackgroundGenerator;
  class StyleImpl;

  // One level of a selector or of a path. An owning Element holds a use of each of its three
  // handles; a borrowed one (a path level made from a component) takes none and must not outlive
  // the component it was made from. Copies always own.
  class Element {
  public:
    Element() noexcept = default;
    // Names are interned; the classes are combined as StyleSelector::addClasses does.
    static Element fromNames(std::string_view type, std::string_view id,
                             const std::vector<std::string>& classes, std::uint8_t pseudo);
    Element(StyleSelector::TypeName&& type, StyleSelector::IdName&& id, StyleSelector::ClassSet&& classes,
            bool anchored, std::uint8_t pseudo) noexcept
        : m_type(type.detach()), m_id(id.detach()), m_classes(classes.detach()), m_pseudo(pseudo),
          m_anchored(anchored), m_owning(true) {}
    // The level of a component judged against a parent (normally its own; may be null): its
    // names borrowed, its own pseudo-classes, first-child and last-child, horizontal and vertical.
    static Element forComponent(const Component* parent, const Component& c) noexcept;
    static Element borrow(const StyleSelector& s, std::uint8_t pseudo) noexcept {
      Element e;
      e.m_type = s.type().handle();
      e.m_id = s.idName().handle();
      e.m_classes = s.classSet().handle();
      e.m_pseudo = pseudo;
      return e;
    }
    Element(const Element& o) noexcept;
    Element(Element&& o) noexcept;
    Element& operator=(const Element& o) noexcept;
    Element& operator=(Element&& o) noexcept;
    ~Element() { drop(); }

    std::uint16_t type() const noexcept { return m_type; }
    std::uint16_t id() const noexcept { return m_id; }
    std::uint16_t classes() const noexcept { return m_classes; }
    std::uint8_t pseudo() const noexcept { return m_pseudo; }
    bool anchored() const noexcept { return m_anchored; }
    void setAnchored(bool a) noexcept { m_anchored = a; }
    void setPseudo(std::uint8_t p) noexcept { m_pseudo = p; }

    friend bool operator==(const Element& a, const Element& b) noexcept {
      return a.m_type == b.m_type && a.m_id == b.m_id && a.m_classes == b.m_classes &&
             a.m_pseudo == b.m_pseudo && a.m_anchored == b.m_anchored;
    }

  private:
    void drop() noexcept;
    void takeUses() noexcept;

    std::uint16_t m_type = 0;
    std::uint16_t m_id = 0;
    std::uint16_t m_classes = 0;
    std::uint8_t m_pseudo = 0;
    bool m_anchored = false;
    bool m_owning = false;
  };

  // Root first, the styled component last.
  using Path = std::vector<Element>;

  // One selector of a rule: compounds subject first. priority: bits 0-23 the specificity
  // (types + 256 x (classes + pseudo-classes) + 65536 x ids), bits 24-31 the subject's states.
  struct Selector {
    std::vector<Element> elements;
    std::uint32_t priority = 0;
    std::string text;
  };

  struct Rule {
    std::vector<Selector> selectors;   // by descending priority
    std::vector<std::unique_ptr<Attribute>> declarations;
    const std::string* source = nullptr;   // owned by the context's name set
    std::string text;
    int line = 1;

    // One bit per attribute type the declarations hold, so that a lookup passes over a rule
    // that cannot answer it; recounted whenever the number of declarations changed.
    std::uint32_t declaredTypes() const noexcept;
    mutable std::uint32_t typesSeen = 0;
    mutable std::size_t typesCounted = std::size_t(-1);
  };

  // One entry of a matched-rule list.
  struct Match {
    std::uint32_t priority = 0;
    const Rule* rule = nullptr;
  };
  using Matches = std::vector<Match>;

  // Whether the selector matches the path (the styled component last): each element takes the
  // nearest matching level above the previous one; an anchored element must match at its level.
  static bool matches(const Selector& selector, const Path& path) noexcept;

  class Context;

  // The path of the context component and every component above it, root first, continued
  // through the owner of each popup frame (at most maxOwnerHops frames); empty for null.
  static Path buildSelectorPath(const Component* context);
  static constexpr int maxOwnerHops = 64;
  // The component that opened a frame as a popup; the frame layer installs it.
  using FrameOwner = Component* (*)(const Frame* frame);
  static void setFrameOwner(FrameOwner owner) noexcept;
  static FrameOwner frameOwner() noexcept;

  // The stamp this skin leaves on the components it styles below root.
  std::uint32_t stamp(const Component& root) const noexcept;
  // Styles the component and its subtree, matched below context (null: its parent when it is
  // attached). Without force nothing happens when the component carries this skin's stamp.
  void apply(Component& component, Component* context = nullptr, bool force = false);
  bool isApplied(const Component& component, const Component& root) const noexcept;

  // Inspection (kvui/skin/inspect.h defines the records). The root is the component the path
  // above the inspected one starts from; without one, an attached component's parent.
  struct RuleDetails;
  struct Details;
  // The subtree as XML: each component an element named by its type (attributes "class" and
  // "id"), each query its styling makes an empty element inside it. The flag is handed on to the
  // writer's generation context; nothing here reads it.
  void print(Component& component, std::ostream& out, bool flag = false);
  // The selector text, then each matched rule: "> source:line:", its text.
  std::string info(Component& component, Component* root = nullptr);
  // What the component and each of its sub-elements read, and which rule answered each query.
  std::vector<Details> details(Component& component, Component* root = nullptr);
  // "type#id.class.class" of a path level.
  static std::string selectorText(const Element& e);

  // A location written in this skin's text (imports, url(...) values, font files).
  KVLib::URL resolveLocation(std::string_view text) const;

  // Enters a background (or brush) under a name: a declaration value of that text resolves to it.
  void defineBackground(std::string name, KVLib::Ref<Background> background);
  void defineBrush(std::string name, KVLib::Ref<Brush> brush);

  // A new context with the URL's folder as base, parsed from the URL.
  explicit Skin(const KVLib::URL& url, std::optional<Point> scale = std::nullopt);
  // Parses the URL into a shared context (an imported source).
  Skin(const KVLib::URL& url, std::shared_ptr<Context> context);
  // A new context with an empty base; the caller feeds text to parse.
  explicit Skin(std::string name, std::optional<Point> scale = std::nullopt);
  // A new handle over the other skin's context.
  Skin(const Skin& other);
  Skin& operator=(const Skin&) = delete;
  ~Skin() override;

  // Reads the source to its end into the context. Comments go first; then the "@import"
  // statements (which must precede every rule); then the rules. Errors are exceptions, none caught:
  //   std::invalid_argument "could not create selector pattern: <selector>"
  //   std::runtime_error "Syntax error: @include statements must preceed all other directives"
  //   std::runtime_error "Recursive @import: <url>", "@import nested too deeply: <url>"
  //   std::runtime_error "Skin source too large: <url>", "Not a file: <url>"
  // Rules completed before an error stay in the context.
  void parse(std::istream& in, bool importDefault);
  void parse(std::string_view text, bool importDefault);
  // std::invalid_argument "could not create selector pattern: <text>" when no compound is found.
  static Selector parseSelector(const std::string& text);
  // The argument texts of the two gradient forms; std::runtime_error "Malformed gradient<token>"
  // when they make no stop, or for a unit that is none of the form's.
  static KVLib::Ref<Brush> parseLinearGradient(const std::string& args, const std::string& token);
  static KVLib::Ref<Brush> parseRadialGradient(const std::string& args, const std::string& token);

  void setScale(Point scale);
  Point scale() const;

  const std::shared_ptr<Context>& context() const noexcept { return m_context; }
  const std::string& name() const noexcept { return *m_name; }
  std::uint32_t id() const noexcept { return m_id; }

  // Imports nest at most this deep below the source that starts a parse.
  static constexpr std::size_t maxImportDepth = 16;
  // Sources larger than this are refused rather than read.
  static constexpr std::int64_t maxSourceSize = 16 << 20;

private:
  struct Walk;
  void styleSubtree(Component& component, Walk& walk);
  void attach(std::shared_ptr<Context> context, std::string name);
  void parse(const std::string& commentFree, bool importDefault, bool);

  std::shared_ptr<Context> m_context;
  const std::string* m_name = nullptr;
  std::uint32_t m_id = 0;
};

// The shared state a skin source fills and styles read.
class Skin::Context {
public:
  explicit Context(KVLib::URL base = {}, std::optional<Point> scale = std::nullopt);
  ~Context();
  Context(const Context&) = delete;
  Context& operator=(const Context&) = delete;

  // "#name": a module resource; "scheme://...": as given; under a "res" base: a resource name;
  // else relative to the base URL.
  KVLib::URL resolve(std::string_view name) const;
  // An existing definition stays; the stored value is returned.
  const std::string& defineVariable(const std::string& name, const std::string& value);
  // The skin's own imports first; skins already present are skipped.
  void addImport(const KVLib::Ref<Skin>& skin);

  std::set<std::string> names;
  std::vector<KVLib::Ref<Skin>> imports;
  std::unordered_map<std::string, std::string> variables;
  KVLib::FS::Paths resourcePaths;   // KVUI_RESOURCES_PATHS, read once here
  Point scale;
  std::int64_t fontLoadTime = 0;
  std::uint64_t fontLoads = 0;
  std::uint64_t fontFails = 0;
  KVLib::URL baseUrl;
  std::vector<Rule> rules;
  bool matchCacheEnabled = true;

  // Appends a Match for every selector of the context's own rules that matches, last rule first.
  static void collectMatches(const Context& context, const Path& path, Matches& out);
  // The selectors by their subject's id, else one of its classes, else its type (one bucket
  // each; the rest are universal), so that a path meets only those its last level can match.
  // Built on first use and again when rules were added.
  struct SelectorIndex {
    using Entry = std::pair<std::uint32_t, std::uint32_t>;   // rule, selector
    std::size_t rules = 0;
    std::unordered_map<std::uint32_t, std::vector<Entry>> buckets;
    std::vector<Entry> universal;
  };
  mutable SelectorIndex selectorIndex;
  // The path's rules, highest precedence first: own rules, then the imports' from the last import
  // to the first, stably sorted by priority (specificity, then state). From the cache when it is
  // enabled (the caller's vector untouched), else moved into the caller's vector.
  const Matches& matchRules(const Path& path, Matches& own);

  struct PathHash {
    std::size_t operator()(const Path& path) const noexcept;
  };
  // Never evicted while the context lives; emptied whenever rules are added.
  std::unordered_map<Path, Matches, PathHash> matchCache;

  // Whole-token number readers; false when the token is no such number.
  static bool parseInt(const std::string& token, int& out);
  static bool parseCoord(const std::string& token, double& out, bool& relative);
  static bool parsePoint(const std::string& token, Point& out);
  static bool parseInsets(const std::string& token, Point& offset, Point& inset);
  // A colour text; "none" and "transparent" give transparent white.
  static bool parseColor(const std::string& token, Color& out);
  // A brush for the token, cached by its text. Gradients and images are read by the image
  // reader; a colour makes a solid brush.
  bool parseBrush(const std::string& token, KVLib::Ref<Brush>& out);
  std::unordered_map<std::string, KVLib::Ref<Brush>> brushes;

  // An image token, url(name[?frames][states][, l,t,r,b]): false when the token is none or its
  // extension is no image's. The bitmap is looked for beside the base, then in the resource
  // folders: std::runtime_error "Could not locate <name>"; margins that are not four numbers:
  // std::invalid_argument "malformed 9-tile: <margins>". With a background out, the frames,
  // states and nine tiles are built over the bitmap.
  bool parse(const std::string& token, KVLib::Ref<Bitmap>& bitmap, KVLib::Ref<Background>* background = nullptr);
  // An image or a brush, cached by the token.
  bool parseBackground(const std::string& token, KVLib::Ref<Background>& out);
  KVLib::Ref<DpiAwareBitmap::Context> bitmapContext;
  // Names with a resolution marker are DPI-aware bitmaps; plain names the file itself.
  std::unordered_map<std::string, KVLib::Ref<Bitmap>> images;
  std::unordered_map<std::string, KVLib::Ref<Background>> backgrounds;

  // The sources being parsed into this context, outermost first: an import of one of them
  // would never end.
  std::vector<std::string> parsing;

  // The font of a face text ("a|b" tries a, then b; url(name) a font file), size (0: the system
  // font's), face flags and axis values; fonts are kept by face and derived for new sizes.
  // A face no name of which resolves logs an error and gives the system font.
  KVLib::Ref<Font> font(const std::string& face, double size, std::uint32_t flags,
                        const std::vector<std::pair<std::uint32_t, std::uint32_t>>& variations);
  std::unordered_multimap<std::string, KVLib::Ref<Font>> fonts;

  // One frame background per outline, inner background and pen.
  KVLib::Ref<FrameBackground> frameBackground(const Pen& pen, const KVLib::Ref<Background>& inner, std::uint8_t outline);
  struct FrameEntry {
    std::uint8_t outline;
    Pen pen;
    KVLib::Ref<Background> inner;   // keeps the key's address valid
    KVLib::Ref<FrameBackground> frame;
  };
  std::unordered_multimap<const Background*, FrameEntry> frameBackgrounds;

  // One rounded background per inner background and radii, so that faces of one look share
  // their kept pictures.
  KVLib::Ref<RoundedBackground> roundedBackground(const KVLib::Ref<Background>& inner, Point radii);
  struct RoundedEntry {
    Point radii;
    KVLib::Ref<Background> inner; // keeps the key's address valid
    KVLib::Ref<RoundedBackground> rounded;
  };
  std::unordered_multimap<const Background*, RoundedEntry> roundedBackgrounds;
};

// The bytes of a skin source, refusing what is not a regular file or a resource and what is
// larger than Skin::maxSourceSize.
std::string readSkinSource(const KVLib::URL& url);

} // namespace KVUi
