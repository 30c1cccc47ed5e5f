// Callbacks that store text converted by lexical conversion, for readers that drive an XML
// path dispatcher themselves.
#pragma once

#include <kvlib/core/refcount.h>
#include <kvlib/text/lexical.h>

#include <functional>
#include <optional>
#include <string>
#include <type_traits>

namespace KVLib {

namespace Bind::detail {

template <class T> struct is_optional : std::false_type {};
template <class T> struct is_optional<std::optional<T>> : std::true_type {};

// A text member receives the text as it is; an optional one the converted value; anything else
// goes through lexical_cast, which throws bad_lexical_cast on text that does not convert.
template <class M>
void assign_text(M& target, const std::string& text) {
  if constexpr (std::is_same_v<M, std::string>) target = text;
  else if constexpr (is_optional<M>::value) target.emplace(lexical_cast<typename M::value_type>(text));
  else target = lexical_cast<M>(text);
}

} // namespace Bind::detail

// Assigns the converted text to target, which must outlive the callback.
template <class T>
std::function<void(const std::string&)> make_lexical_binder(T& target) {
  return [&target](const std::string& text) { target = lexical_cast<T>(text); };
}

// Emplaces the converted text into target.
template <class T>
std::function<void(const std::string&)> make_lexical_binder(std::optional<T>& target) {
  return [&target](const std::string& text) { target.emplace(lexical_cast<T>(text)); };
}

// Assigns the converted text to the member of whatever object owner designates when the
// callback runs (nothing while it is empty); owner itself must outlive the callback.
template <class Owner, class M, class C>
  requires std::is_base_of_v<C, Owner>
std::function<void(const std::string&)> make_lexical_binder(const Ref<Owner>& owner, M C::*member) {
  return [&owner, member](const std::string& text) {
    if (Owner* object = owner.get()) static_cast<C&>(*object).*member = lexical_cast<M>(text);
  };
}
// The reference is looked at when the callback runs, so a temporary one would be gone by then.
template <class Owner, class M, class C>
std::function<void(const std::string&)> make_lexical_binder(Ref<Owner>&& owner, M C::*member) = delete;

} // namespace KVLib
