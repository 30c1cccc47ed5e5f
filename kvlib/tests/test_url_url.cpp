/*
 * Takes URL text apart, builds it from parts and from local file names, and checks the exact
 * spelling of the results. Components are string views into the URL's own text: a view with a null
 * pointer means the component is absent, and an empty view with a real pointer means it is present
 * but empty. Text given as a named const string is parsed at the first use of a component, while a
 * temporary string is parsed in the constructor and has its escapes lower-cased. Failures throw
 * std::invalid_argument carrying the text. A final witness compares the escaping with Python's
 * urllib, run as a child process in a temporary directory.
 */
#include <kvlib/url/url.h>

#include <gtest/gtest.h>

#include "testutil.h"

#include <cstdio>
#include <map>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

using KVLib::URL;
using C = URL::Component;

namespace {

// nullopt stands for an absent component.
using Opt = std::optional<std::string>;

// Comparing views alone cannot tell absent from empty, since both have size 0; only the data
// pointer shows the difference. Tests that care go through this helper.
Opt get(std::string_view v) {
  if (!v.data()) return std::nullopt;
  return std::string(v);
}

// One text and the nine components expected from it, in the order in which the test reads them.
struct ParseCase {
  const char* text;
  Opt scheme, user, password, host, port, path, parameters, query, fragment;
};

const Opt none = std::nullopt;

const ParseCase parseCases[] = {
  {"", none, none, none, none, none, none, none, none, none},
  {"file:///C:/x", "file", none, none, none, none, "/C:/x", none, none, none},
  {"file:///home/a%20b.wav", "file", none, none, none, none, "/home/a%20b.wav", none, none, none},
  {"res://mod/x", "res", none, none, "mod", none, "/x", none, none, none},
  {"res://#default%2factive%402x.png", "res", none, none, none, none, none, none, none, "default%2factive%402x.png"},
  {"x://host", "x", none, none, "host", none, none, none, none, none},
  {"x://host/", "x", none, none, "host", none, "", none, none, none},
  {"x://h?", "x", none, none, "h", none, none, none, none, none},
  {"x://h?a=1#f", "x", none, none, "h", none, none, none, "a=1", "f"},
  {"http://u:pw@example.org:8080/a/b/?q#frag", "http", "u", "pw", "example.org", "8080", "/a/b/", none, "q", "frag"},
  {"http://u:@h/", "http", "u", "", "h", none, "", none, none, none},
  {"http://u@h/p", "http", "u", none, "h", none, "/p", none, none, none},
  {"http://192.168.1.2/p", "http", none, none, "192.168.1.2", none, "/p", none, none, none},
  {"http://[::1]:80/p", "http", none, none, "::1", "80", "/p", none, none, none},
  {"x://;a=1;b=2", "x", none, none, none, none, none, "a=1;b=2", none, none},
  {"x:/p;k=v", "x", none, none, none, none, "/p", "k=v", none, none},
  {"x:/p;", "x", none, none, none, none, "/p", "", none, none},
  {"x:y", "x", none, none, none, none, ":y", none, none, none},
  {"/a/b", none, none, none, none, none, "a/b", none, none, none},
  {"a/b/", none, none, none, none, none, "a/b/", none, none, none},
  {"kits/snare%201.wav", none, none, none, none, none, "kits/snare%201.wav", none, none, none},
  {"#frag", none, none, none, none, none, none, none, none, "frag"},
  {"x://h//a", "x", none, none, "h", none, "/a", none, none, none},
};

} // namespace

TEST(Url, ParsesComponents) {
  for (const auto& c : parseCases) {
    SCOPED_TRACE(c.text);
    URL lazy{std::string(c.text)};
    const std::string text = c.text;
    URL eager{std::string(text)};
    for (const URL* u : {&lazy, &eager}) {
      EXPECT_EQ(get(u->scheme()), c.scheme);
      EXPECT_EQ(get(u->user()), c.user);
      EXPECT_EQ(get(u->password()), c.password);
      EXPECT_EQ(get(u->host()), c.host);
      EXPECT_EQ(get(u->port()), c.port);
      EXPECT_EQ(get(u->path()), c.path);
      EXPECT_EQ(get(u->parameters()), c.parameters);
      EXPECT_EQ(get(u->query()), c.query);
      EXPECT_EQ(get(u->fragment()), c.fragment);
    }
  }
}

TEST(Url, ComponentViewsPointIntoTheText) {
  const std::string text = "http://u:pw@h:1/p;x?q#f";
  URL u(text);
  // The bounds come from the URL's own text, not from the local string, because the URL holds its
  // own copy. An end pointer equal to e is still inside, as it is for the fragment.
  const char* b = u.text().data();
  const char* e = b + u.text().size();
  for (std::string_view v : {u.scheme(), u.user(), u.password(), u.host(), u.port(), u.path(), u.parameters(),
                             u.query(), u.fragment()}) {
    EXPECT_GE(v.data(), b);
    EXPECT_LE(v.data() + v.size(), e);
  }
  EXPECT_EQ(u.parts().count(), 9u);
}

TEST(Url, InvalidTextThrowsWithTheText) {
  for (const char* bad : {"a b", "http://h/%zz", "x://[::1", "%", "http://h/<x>"}) {
    SCOPED_TRACE(bad);
    const std::string text = bad;
    URL lazy(text); // not parsed yet
    try {
      (void)lazy.path();
      FAIL() << "no throw";
    } catch (const std::invalid_argument& e) {
      EXPECT_EQ(std::string(e.what()), text);
    }
    EXPECT_THROW(URL(std::string(text)), std::invalid_argument);
    // The earlier failure must not leave the object looking parsed: each later use that needs the
    // components throws again.
    EXPECT_THROW(lazy.parent(), std::invalid_argument);
    EXPECT_THROW(lazy.with({{C::query, "a"}}), std::invalid_argument);
  }
}

TEST(Url, MovedTextHasItsEscapesLowerCased) {
  const std::string text = "file:///C:/x%2Fy";
  URL kept(text);
  URL moved{std::string(text)};
  EXPECT_EQ(kept.text(), "file:///C:/x%2Fy");
  EXPECT_EQ(moved.text(), "file:///C:/x%2fy");
  // Equality compares the text, so two spellings of the same escape count as different URLs.
  EXPECT_NE(kept, moved);
  // Letters outside escapes keep their case.
  EXPECT_EQ(URL(std::string("X:/%4A%aBC")).text(), "X:/%4a%abC");
  // A '%' starts the count again; the message of the failed parse shows the lowered text.
  try {
    URL(std::string("X:/%%4A%AbC"));
    FAIL() << "no throw";
  } catch (const std::invalid_argument& e) {
    EXPECT_STREQ(e.what(), "X:/%%4a%abC");
  }
}

TEST(Url, CopiesAndMovesKeepNoStaleViews) {
  const std::string text = "x://h/p"; // short enough to live inside the string object
  URL a{std::string(text)};
  URL b(a);
  EXPECT_EQ(b.path(), "/p");
  // A copy needs views into its own text; shared pointers would dangle once the source was gone.
  EXPECT_NE(b.path().data(), a.path().data());
  // With a short string the characters lie inside the object itself, so a move puts them at a new
  // address. Views carried over unchanged would still point into a.
  URL c(std::move(a));
  EXPECT_EQ(c.path(), "/p");
  EXPECT_GE(c.path().data(), c.text().data());
  EXPECT_LT(c.path().data(), c.text().data() + c.text().size());
  URL d;
  d = c;
  EXPECT_EQ(d.host(), "h");
  EXPECT_GE(d.host().data(), d.text().data());
  // Assigning new text has to drop the components found in the old one, or host would still answer
  // "h".
  d = std::string("y://k");
  EXPECT_EQ(d.host(), "k");
  URL e;
  e = std::move(d);
  EXPECT_EQ(e.scheme(), "y");
  EXPECT_GE(e.scheme().data(), e.text().data());
}

TEST(Url, TheEmptyUrl) {
  URL u;
  EXPECT_EQ(u.parts().count(), 0u);
  EXPECT_EQ(u.scheme().data(), nullptr);
  EXPECT_EQ(u.path().data(), nullptr);
  EXPECT_EQ(URL(URL::Parts{}).text(), "");
  // Without a path there is nothing to cut, so the parent is the URL itself.
  EXPECT_EQ(u.parent(), u);
}

TEST(Url, PartsAccess) {
  // A duplicate key fills one slot, so three pairs make a count of 2, and the empty path counts as
  // present.
  URL::Parts p{{C::host, "a"}, {C::host, "b"}, {C::path, ""}};
  EXPECT_EQ(p.count(), 2u);
  EXPECT_EQ(p.at(C::host), "a"); // the first pair wins
  EXPECT_NE(p.at(C::path).data(), nullptr);
  EXPECT_THROW(p.at(C::query), std::out_of_range);
  // The check just above already fails if nothing is thrown, so this block looks only at the
  // message.
  try {
    (void)p.at(C::query);
  } catch (const std::out_of_range& e) {
    EXPECT_STREQ(e.what(), "invalid index");
  }
  // Unlike at, indexing a missing component creates it as an empty view with a real pointer, which
  // raises the count to 3.
  std::string_view& q = p[C::query];
  EXPECT_EQ(q, "");
  EXPECT_NE(q.data(), nullptr);
  EXPECT_EQ(p.count(), 3u);
  EXPECT_THROW(p[static_cast<C>(9)], std::out_of_range);
}

TEST(Url, BuildsTextFromParts) {
  struct Case {
    URL::Parts parts;
    bool escape;
    const char* text;
  };
  // A password without a user is left out. A "/" is put between host and path only when the path
  // lacks one, and a path on its own gets none. With escape set, backslashes become slashes and
  // other bytes outside the permitted set become lower-case escapes; without it the text goes in
  // unchanged, blank included.
  const Case cases[] = {
    {{{C::scheme, "http"}, {C::user, "u"}, {C::password, "p"}, {C::host, "h"}, {C::port, "80"},
      {C::path, "a b"}, {C::parameters, "k=v"}, {C::query, "q"}, {C::fragment, "f"}},
     false, "http://u:p@h:80/a b;k=v?q#f"},
    {{{C::password, "p"}, {C::host, "h"}}, false, "h"},
    {{{C::scheme, "file"}, {C::path, "\\C:\\Samples\\a b.wav"}}, true, "file:///C:/Samples/a%20b.wav"},
    {{{C::scheme, "file"}, {C::path, "/home/\xc3\xa9/x~y.wav"}}, true, "file:///home/%c3%a9/x~y.wav"},
    {{{C::path, "kits/snare 1.wav"}}, true, "kits/snare%201.wav"},
    {{{C::path, "/abs"}}, false, "/abs"},
    {{{C::host, "h"}, {C::path, "p"}}, false, "h/p"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(URL(c.parts, c.escape).text(), c.text);
  }
}

TEST(Url, FromPath) {
  const std::pair<const char*, const char*> cases[] = {
    {"/home/me/Samples/a b.wav", "file:///home/me/Samples/a%20b.wav"},
    {"\\Music", "file:///Music"},
    {"/", "file:///"},
    // Two separators make no host: the first segment stays part of the path.
    {"\\\\srv\\share\\x.wav", "file:///%2fsrv/share/x.wav"},
    {"\\\\srv", "file:///%2fsrv"},
    {"//srv/share", "file:///%2fsrv/share"},
    {"//h%st/x y:", "file:///%2fh%25st/x%20y:"},
    {"///", "file:///%2f%2f"},
    {"kits/snare 1.wav", "kits/snare%201.wav"},
    {"kits\\snare 1.wav", "kits/snare%201.wav"},
    // A relative name must not turn into a scheme.
    {"snare:1.wav", "snare%3a1.wav"},
    {"C:\\Samples\\x.wav", "C%3a/Samples/x.wav"},
    {"a/b:c", "a/b:c"},
    {"", ""},
  };
  for (const auto& [name, text] : cases) {
    SCOPED_TRACE(name);
    URL u = URL::fromPath(std::string_view(name));
    EXPECT_EQ(u.text(), text);
  }
  URL rel = URL::fromPath(std::string_view("snare:1.wav"));
  EXPECT_EQ(rel.scheme().data(), nullptr);
  EXPECT_EQ(rel.localPath(), "snare:1.wav");
}

TEST(Url, LocalPath) {
  // An escaped slash decodes to a real separator, so "a%2Fb" names b inside a. The host may be
  // "localhost" in any letter case, and it does not appear in the local name.
  const std::pair<const char*, const char*> cases[] = {
    {"", ""},
    {"file:///home/me/a%20b.wav", "/home/me/a b.wav"},
    {"file:///", "/"},
    {"file://localhost/etc/x", "/etc/x"},
    {"file://LocalHost/etc/x", "/etc/x"},
    {"kits/snare%201.wav", "kits/snare 1.wav"},
    {"file:///a%2Fb", "/a/b"},
  };
  for (const auto& [text, name] : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(URL(std::string(text)).localPath(), name);
  }
}

TEST(Url, LocalPathRejectsOtherSchemesAndRemoteHosts) {
  // The scheme must be spelled "file" in lower case, although the host comparison ignores case.
  // "%6cocalhost.evil" decodes to a name that merely begins with "localhost", so the whole host
  // has to match. The escapes here are already lower case, because a temporary's text is lowered
  // and the message is compared exactly.
  for (const char* text : {"http://h/x", "FILE:///x", "res://#a", "file://srv/share/x.wav", "file://10.0.0.1/x",
                           "//srv/share/x", "file://%6cocalhost.evil/x"}) {
    SCOPED_TRACE(text);
    try {
      (void)URL(std::string(text)).localPath();
      FAIL() << "no throw";
    } catch (const std::invalid_argument& e) {
      EXPECT_EQ(std::string(e.what()), text);
    }
  }
  // An escaped "localhost" is still the local machine.
  EXPECT_EQ(URL(std::string("file://%6cocalhost/x")).localPath(), "/x");
}

TEST(Url, LocalNamesRoundTrip) {
  for (const char* name : {"/home/me/Samples/Kick 01 (hard).wav", "/tmp/%41.wav", "/a/b+c;d=e?#.wav", "//host/x",
                           "//h\xff st:1/x", "///a//b",
                           "/\xe6\x97\xa5\xe6\x9c\xac/x.wav", "rel/a b.wav", "x:y"}) {
    SCOPED_TRACE(name);
    URL u = URL::fromPath(std::string_view(name));
    EXPECT_EQ(u.localPath(), name);
    // Parsing the text again from scratch must give the same name, so nothing may depend on state
    // that only fromPath sets. "/tmp/%41.wav" checks that a percent sign in a file name is itself
    // escaped and does not come back as "A", and the \xff byte that names need not be valid UTF-8.
    EXPECT_EQ(URL(std::string(u.text())).localPath(), name);
    if (name[0] == '/') {
      // An absolute name must never yield a host, or "//host/x" would point at another machine.
      EXPECT_EQ(u.host(), "");
    }
  }
}

TEST(Url, Escape) {
  // Only letters, digits and "-._~" stay as they are. The slash is escaped too, so a whole path
  // cannot be passed through escape with its separators intact.
  EXPECT_EQ(URL::escape("a b/c~"), "a%20b%2fc~");
  EXPECT_EQ(URL::escape("\n"), "%0a");
  EXPECT_EQ(URL::escape("AZaz09-._~"), "AZaz09-._~");
  EXPECT_EQ(URL::escape("@\xe9"), "%40%e9");
  std::ostringstream os;
  os << URL::Escaped{"a b"} << '|' << URL::Escaped{"/"};
  EXPECT_EQ(os.str(), "a%20b|%2f");
}

TEST(Url, Unescape) {
  // A plus sign is an ordinary character by default; the second argument turns it into a blank, as
  // query strings use it.
  EXPECT_EQ(URL::unescape("a+b%20c"), "a+b c");
  EXPECT_EQ(URL::unescape("a+b%20c", true), "a b c");
  EXPECT_EQ(URL::unescape("plain"), "plain");
  EXPECT_EQ(URL::unescape("%2F%2f%41"), "//A");
  // The length is given because the result contains a zero byte, which would end a plain literal.
  EXPECT_EQ(URL::unescape("%00x"), std::string("\0x", 2));
  EXPECT_EQ(URL::unescape("%5z"), std::string("\x05", 1)); // the conversion stops at the 'z'
  // Each of these has fewer than two characters after the percent sign or a sign in place of a
  // digit. The message is the whole input, not just the broken escape.
  for (const char* bad : {"50%", "%4", "a%-1"}) {
    SCOPED_TRACE(bad);
    try {
      URL::unescape(bad);
      FAIL() << "no throw";
    } catch (const std::invalid_argument& e) {
      EXPECT_EQ(std::string(e.what()), bad);
    }
  }
  EXPECT_THROW(URL::unescape("%zz"), std::invalid_argument);
}

namespace {

// Runs python3 with the script on stdin data; its stdout.
std::string python(const std::string& script, const std::string& input, const std::string& dir) {
  // Script and input go into fixed file names in dir, so each call overwrites the files of the one
  // before. Binary mode keeps the bytes exact.
  std::string in = dir + "/in.bin", py = dir + "/w.py";
  {
    std::FILE* f = std::fopen(in.c_str(), "wb");
    std::fwrite(input.data(), 1, input.size(), f);
    std::fclose(f);
    f = std::fopen(py.c_str(), "wb");
    std::fwrite(script.data(), 1, script.size(), f);
    std::fclose(f);
  }
  std::string cmd = "python3 '" + py + "' < '" + in + "'";
  std::FILE* p = popen(cmd.c_str(), "r");
  // An empty result is the only sign that the process could not be started, which is why a caller
  // should check for it.
  if (!p) return {};
  std::string out;
  char buf[4096];
  // The output is read to its end before pclose waits, as a child with a full pipe would otherwise
  // never finish. Appending by count keeps zero bytes.
  for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
  EXPECT_EQ(pclose(p), 0);
  return out;
}

} // namespace

class UrlWitness : public KVTest::TempDir {};

// Python's urllib is an independent implementation of the same escaping rule.
TEST_F(UrlWitness, EscapeAgreesWithPythonQuote) {
  std::string all;
  // One string with each byte value once, zero included, so no escape can be missed.
  for (int i = 0; i < 256; ++i) all += static_cast<char>(i);
  const std::vector<std::string> inputs = {all, "Kick 01 (hard)@2x.wav", "\xe6\x97\xa5\xe6\x9c\xac;a=b&c+d",
                                           "~user/.hidden/%41"};
  for (const auto& input : inputs) {
    // With safe='' quote also escapes the slash, as URL::escape does. Python writes upper-case hex
    // digits, so the script lowers each escape and leaves other letters alone.
    std::string quoted = python(
        "import re, sys, urllib.parse\n"
        "q = urllib.parse.quote(sys.stdin.buffer.read(), safe='')\n"
        "sys.stdout.write(re.sub('%[0-9A-F]{2}', lambda m: m.group(0).lower(), q))\n",
        input, dir.string());
    ASSERT_FALSE(quoted.empty());
    EXPECT_EQ(URL::escape(input), quoted);
    EXPECT_EQ(URL::unescape(quoted), input);
  }
  // Decoding what Python encodes, with '+' for spaces in queries.
  std::string plus = python(
      "import sys, urllib.parse\n"
      "sys.stdout.write(urllib.parse.quote_plus(sys.stdin.buffer.read(), safe=''))\n",
      all, dir.string());
  // quote_plus output keeps its upper-case digits and uses "+" for blanks, so this covers both hex
  // cases and the plus option. A literal plus arrives as "%2B" and must not become a blank.
  EXPECT_EQ(URL::unescape(plus, true), all);
}

TEST(Url, Resolve) {
  struct Case {
    const char* base;
    const char* other;
    const char* result;
  };
  // Paths are joined and not replaced, even when the second starts with a slash: "/lib" and "/x"
  // give "/lib/x". Parameters are joined with ";" and queries with "?", base first. Scheme, host
  // and fragment of the second URL take the place of the base's, while its missing components
  // leave the base's untouched.
  const Case cases[] = {
    {"file:///C:/lib", "kits/a.wav", "file:///C:/lib/kits/a.wav"},
    {"file:///C:/lib/", "kits/a.wav", "file:///C:/lib/kits/a.wav"},
    {"file:///C:/lib", "/x", "file:///C:/lib/x"},
    {"x://h/p", "?b=2", "x://h/p?b=2"},
    {"x://h/p?a=1", "?b=2", "x://h/p?a=1?b=2"},
    {"x://h/p;a=1", "x:/q;b=2", "x://h/p/q;a=1;b=2"},
    {"x://h/p", "y://k", "y://k/p"},
    {"x://h/p#f", "#g", "x://h/p#g"},
    {"x://h", "a", "x://h/a"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.base) + " + " + c.other);
    EXPECT_EQ(URL(std::string(c.base)).resolve(URL(std::string(c.other))).text(), c.result);
  }
  EXPECT_EQ(URL(std::string("x://h/p")).resolve(URL::Parts{{C::query, "b=2"}}).text(), "x://h/p?b=2");
}

TEST(Url, ResolvePath) {
  URL base{std::string("file:///home/me/lib")};
  // An empty path adds nothing, not even a trailing slash.
  EXPECT_EQ(base.resolvePath("", true), base);
  EXPECT_EQ(base.resolvePath("kits/a b.wav", true).text(), "file:///home/me/lib/kits/a%20b.wav");
  // With false the argument must already be escaped: "a%3fb.wav" goes in as it is, where true
  // would escape the percent sign again.
  EXPECT_EQ(base.resolvePath(URL::escape("a?b.wav"), false).text(), "file:///home/me/lib/a%3fb.wav");
  // The colon is escaped so that "x" cannot be read as a scheme, and localPath turns it back.
  EXPECT_EQ(base.resolvePath("x:1.wav", true).text(), "file:///home/me/lib/x%3a1.wav");
  EXPECT_EQ(base.resolvePath("x:1.wav", true).localPath(), "/home/me/lib/x:1.wav");
  // Without escaping the blank reaches the parser, which refuses it.
  EXPECT_THROW(base.resolvePath("a b", false), std::invalid_argument);
}

TEST(Url, With) {
  URL u{std::string("http://h/p?q#f")};
  // A component that exists is replaced and a missing one is added; the order of the pairs does
  // not matter, since the text is built in URL order.
  EXPECT_EQ(u.with({{C::query, "z"}, {C::port, "8"}}).text(), "http://h:8/p?z#f");
  // An empty fragment is still a present one, so the "#" is written. Passing "" therefore does not
  // remove a component.
  EXPECT_EQ(u.with({{C::fragment, ""}}).text(), "http://h/p?q#");
  EXPECT_EQ(u.with({}).text(), u.text());
}

TEST(Url, Parent) {
  // A trailing slash is dropped together with the last segment, so "/C:/a/b/" becomes "/C:/a" and
  // not "/C:/a/b". The root and a single relative name are their own parents, which means a loop
  // that climbs must stop when the parent equals the URL. A query stays attached.
  const std::pair<const char*, const char*> cases[] = {
    {"file:///C:/a/b/", "file:///C:/a"},
    {"file:///C:/dir/", "file:///C:"},
    {"file:///home/me/x.wav", "file:///home/me"},
    {"file:///home", "file:///"},
    {"file:///", "file:///"},
    {"x", "x"},
    {"a/b", "a"},
    {"x://h/a/b?q", "x://h/a?q"},
    {"x://h", "x://h"},
  };
  for (const auto& [text, parent] : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(URL(std::string(text)).parent().text(), parent);
  }
}

TEST(Url, Parameter) {
  URL u{std::string("x://;a=1;b=2")};
  EXPECT_EQ(u.parameter("b"), "2");
  EXPECT_EQ(u.parameter("a"), "1");
  EXPECT_EQ(u.parameter("c").data(), nullptr);
  URL v{std::string("x:/p;xa=1;flag;k=")};
  EXPECT_EQ(v.parameter("a"), "1"); // a name need not start an entry
  // An entry without "=" has no value and is reported like a missing name, whereas "k=" gives an
  // empty view with a real pointer.
  EXPECT_EQ(v.parameter("flag").data(), nullptr);
  EXPECT_EQ(v.parameter("k"), "");
  EXPECT_NE(v.parameter("k").data(), nullptr);
  // The name is longer than the whole parameter text, so the search must not compute a position
  // before or beyond it.
  EXPECT_EQ(v.parameter("longer-than-everything-here").data(), nullptr);
  EXPECT_EQ(URL(std::string("x:/p")).parameter("a").data(), nullptr);
}

TEST(Url, ComparisonAndStreams) {
  const std::string ta = "x://a", tb = "x://a/", tc = "x://\xe9";
  URL a(ta), b(tb), c(tc);
  EXPECT_LT(a, b); // a prefix comes first
  // The comparison reaches '/' (47) against 0xE9 (233). As a signed char 0xE9 would be -23 and c
  // would sort first.
  EXPECT_LT(b, c); // bytes compare unsigned
  std::map<URL, int> m{{c, 3}, {a, 1}, {b, 2}};
  EXPECT_EQ(m.begin()->first, a);

  // Extraction skips white space and takes one word per URL. The word is treated like a temporary
  // string, so "%2F" comes out as "%2f".
  std::istringstream in("file:///A%2F  x://h");
  URL r1, r2;
  in >> r1 >> r2;
  EXPECT_EQ(r1.text(), "file:///A%2f");
  EXPECT_EQ(r2.host(), "h");
  std::ostringstream out;
  out << r1;
  EXPECT_EQ(out.str(), "file:///A%2f");
}
