/*
 * Describes the module's plug-ins to a host and builds one on request. The factory holds a list of
 * descriptors, and a class index is a position in that list. getClassInfo2 fills the complete
 * record; the plain and the UTF-16 queries call it and copy or widen its fields. createInstance
 * compares the host's id with classIdOf, the function the records take their ids from, so an id
 * read from a record leads back to its descriptor. A context set through setHostContext reaches
 * the objects created after it, not those already made.
 */
#include <kvplug/vst3/factory.h>

#include <kvplug/vst3/dispatcher.h>

#include <kvlib/log/logger.h>

#include <algorithm>
#include <cstring>
#include <exception>

namespace KVPlug::VST3 {

namespace {

// Up to the text's first zero or the field's size, zeros behind; a text that fills the field
// has no terminator.
template <std::size_t N>
void copyField(char (&field)[N], const std::string& text) noexcept {
  // strlen stops at a zero inside the string, so nothing behind it is copied. "Synth" in an 8-byte
  // field gives n = 5 and three zeros behind.
  const std::size_t n = std::min(N, std::strlen(text.c_str()));
  std::memcpy(field, text.data(), n);
  std::memset(field + n, 0, N - n);
}

// Widened byte by byte, sign extended (the texts are ASCII), at most N - 1 units and a zero.
template <std::size_t N, std::size_t M>
void widen(char16 (&field)[N], const char (&text)[M]) noexcept {
  std::size_t i = 0;
  // The test against M matters because copyField may have filled the source to its last byte
  // without a terminator. Stopping at N - 1 leaves room for the zero that the fill below writes.
  for (; i < N - 1 && i < M && text[i]; ++i) field[i] = char16(std::int16_t(static_cast<signed char>(text[i])));
  std::fill(field + i, field + N, char16(0));
}

} // namespace

PluginFactory::PluginFactory(std::vector<const PluginInfo*> infos) : m_infos(std::move(infos)) {
  // The methods below dereference each entry unchecked, so null descriptors must go before an
  // index is handed out.
  std::erase(m_infos, nullptr);
}

std::array<char, 16> PluginFactory::classIdOf(const PluginInfo& info) noexcept {
  std::array<char, 16> id{};
  if (!info.product) return id;
  const auto& b = info.product->classId;
  if (info.has(PluginInfo::RawClassId)) {
    std::memcpy(id.data(), b.data(), 16);
    return id;
  }
  // Reverses the bytes within each 32-bit word and keeps the order of the words: result bytes 0 to
  // 3 come from 3, 2, 1, 0, and result byte 4 from byte 7. A change here changes the ids by which
  // hosts find the classes.
  for (int w = 0; w < 4; ++w)
    for (int i = 0; i < 4; ++i) id[std::size_t(w * 4 + i)] = char(b[std::size_t(w * 4 + 3 - i)]);
  return id;
}

tresult PluginFactory::getFactoryInfo(PFactoryInfo* info) noexcept {
  if (!info) return kInvalidArgument;
  std::memset(info, 0, sizeof *info);
  info->flags = PFactoryInfo::kUnicode;
  // The first descriptor speaks for the whole module. Without one the call still succeeds, with
  // blank texts and the flags set.
  if (m_infos.empty() || !m_infos.front()->product) return kResultOk;
  try {
    const ProductDescription& p = *m_infos.front()->product;
    copyField(info->vendor, p.vendor);
    copyField(info->url, p.url);
    copyField(info->email, p.email);
  } catch (...) {
    return kInternalError;
  }
  return kResultOk;
}

int32 PluginFactory::countClasses() noexcept { return int32(m_infos.size()); }

tresult PluginFactory::getClassInfo2(int32 index, PClassInfo2* info) noexcept {
  if (!info) return kInvalidArgument;
  if (index < 0 || index >= countClasses()) return kInvalidArgument;
  const PluginInfo& d = *m_infos[std::size_t(index)];
  PClassInfo2 r;
  // The record is built in a local copy and assigned at the end, so a rejected index leaves the
  // caller's record untouched. Clearing it first also gives defined values to the fields not set
  // below, such as classFlags.
  std::memset(&r, 0, sizeof r);
  const auto id = classIdOf(d);
  std::memcpy(r.cid, id.data(), 16);
  r.cardinality = PClassInfo::kManyInstances;
  copyField(r.category, "Audio Module Class");
  copyField(r.subCategories, d.kind == 1 ? "Instrument|Synth" : "Fx");
  copyField(r.sdkVersion, "VST 3.8.1");
  if (d.product) {
    copyField(r.name, d.product->name);
    copyField(r.vendor, d.product->vendor);
    copyField(r.version, d.product->version);
  }
  *info = r;
  return kResultOk;
}

tresult PluginFactory::getClassInfo(int32 index, PClassInfo* info) noexcept {
  if (!info) return kInvalidArgument;
  PClassInfo2 r;
  const tresult result = getClassInfo2(index, &r);
  if (result != kResultOk) return result;
  std::memcpy(info->cid, r.cid, 16);
  info->cardinality = r.cardinality;
  std::memcpy(info->category, r.category, sizeof info->category);
  std::memcpy(info->name, r.name, sizeof info->name);
  return kResultOk;
}

tresult PluginFactory::getClassInfoUnicode(int32 index, PClassInfoW* info) noexcept {
  if (!info) return kInvalidArgument;
  PClassInfo2 r;
  const tresult result = getClassInfo2(index, &r);
  if (result != kResultOk) return result;
  std::memcpy(info->cid, r.cid, 16);
  info->cardinality = r.cardinality;
  std::memcpy(info->category, r.category, sizeof info->category);
  info->classFlags = r.classFlags;
  std::memcpy(info->subCategories, r.subCategories, sizeof info->subCategories);
  // These four texts are 16-bit in this record, while category and subCategories stay 8-bit and
  // are copied as they are.
  widen(info->name, r.name);
  widen(info->vendor, r.vendor);
  widen(info->version, r.version);
  widen(info->sdkVersion, r.sdkVersion);
  return kResultOk;
}

tresult PluginFactory::createInstance(FIDString cid, FIDString iid, void** obj) noexcept {
  if (!obj) return kInvalidArgument;
  *obj = nullptr;
  if (!cid || !iid) return kInvalidArgument;
  for (const PluginInfo* d : m_infos) {
    // The first match wins, so of two descriptors with the same id the later one cannot be
    // created.
    if (std::memcmp(classIdOf(*d).data(), cid, 16) != 0) continue;
    VST3Dispatcher* object = nullptr;
    try {
      KVLib::Ref<AudioPlugin> plugin = d->factory();
      if (!plugin) return kInternalError;
      object = new VST3Dispatcher(std::move(plugin), m_context.get());
    } catch (...) {
      try {
        // Logging may throw too, and an exception leaving this noexcept method would end the
        // process, hence the inner try.
        vst3Log().log(KVLib::Logger::ERROR, "createInstance: {}", std::current_exception());
      } catch (...) {
      }
      return kInternalError;
    }
    // Alive only if the interface was found: the reference queryInterface added.
    object->addRef();
    const tresult result = object->queryInterface(iid, obj);
    object->release();
    return result;
  }
  return kNoInterface;
}

tresult PluginFactory::setHostContext(FUnknown* context) noexcept {
  if (context != m_context.get()) m_context.reset(context);
  return kResultOk;
}

} // namespace KVPlug::VST3
