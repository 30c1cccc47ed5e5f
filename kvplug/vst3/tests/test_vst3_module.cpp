// The bundle as a host meets it: its exports, the factory's classes and answers, and the
// interfaces of the object it creates.
#include "vst3host.h"

#include "../../tests/hosttest.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

using namespace KVTest::Vst3;

namespace {

std::string run(const std::string& command) { return HostTest::output(command); }

TEST(Vst3Module, BundleLayoutAndExports) {
  const std::filesystem::path bundle = KV_VST3_TEST_BUNDLE;
  EXPECT_TRUE(std::filesystem::is_regular_file(bundle / "Contents/x86_64-linux/KVTestSynth.so"));
  // Only the three entry points: two of our plug-ins in one host share nothing.
  const std::string symbols = run("nm -D --defined-only '" + std::string(KV_VST3_TEST_MODULE) + "' | awk '{print $3}' | sort");
  // Compares the whole sorted list, so one extra exported symbol fails the test just as a missing
  // entry point does.
  EXPECT_EQ(symbols, "GetPluginFactory\nModuleEntry\nModuleExit\n");
}

// Each factory begins with a count of one that belongs to the caller. The release values show that
// the two counts are separate and that both factories are gone before the instance is used for the
// last time.
TEST(Vst3Module, EveryCallMakesANewFactory) {
  IPluginFactory* a = testModule().factory();
  IPluginFactory* b = testModule().factory();
  ASSERT_TRUE(a && b);
  EXPECT_NE(a, b);
  Instance made;  // made through a third factory, outlives it
  EXPECT_EQ(a->release(), 0u);
  EXPECT_EQ(b->addRef(), 2u);
  EXPECT_EQ(b->release(), 1u);
  EXPECT_EQ(b->release(), 0u);
  // Two plug-in parameters, then 16 channels of 130 controllers, which is 2080, then three more
  // ids above the controller range: 2085 in all.
  EXPECT_EQ(made.controller->getParameterCount(), 2 + 16 * 130 + 1 + 2);
}

TEST(Vst3Module, FactoryInterfacesAndInfo) {
  Ptr<IPluginFactory> f(testModule().factory());
  for (const Uid* id : {&FUnknown::iid, &IPluginFactory::iid, &IPluginFactory2::iid, &IPluginFactory3::iid}) {
    void* p = nullptr;
    EXPECT_EQ(f->queryInterface(id->bytes, &p), kResultOk);
    EXPECT_EQ(p, static_cast<void*>(f.get()));  // one sub-object for all four
    // Each successful queryInterface added a reference, and this gives it back, leaving the one
    // that the Ptr holds.
    f->release();
  }
  // Starts as a non-null pointer, so the null check after the call proves that the factory cleared
  // it instead of leaving it alone.
  void* p = &p;
  EXPECT_EQ(f->queryInterface(IComponent::iid.bytes, &p), kNoInterface);
  EXPECT_EQ(p, nullptr);

  PFactoryInfo info;
  EXPECT_EQ(f->getFactoryInfo(nullptr), kInvalidArgument);
  ASSERT_EQ(f->getFactoryInfo(&info), kResultOk);
  EXPECT_STREQ(info.vendor, "Ombrix");
  EXPECT_STREQ(info.url, "https://example.org/ombrix");
  EXPECT_STREQ(info.email, "plugins@example.org");
  EXPECT_EQ(info.flags, 16);

  ASSERT_EQ(f->countClasses(), 1);
  auto* f2 = query<IPluginFactory2>(f.get());
  auto* f3 = query<IPluginFactory3>(f.get());
  PClassInfo2 c2;
  // With one class, index 1 is the first invalid one; this covers the upper bound and the next
  // line the null record.
  EXPECT_EQ(f2->getClassInfo2(1, &c2), kInvalidArgument);
  EXPECT_EQ(f2->getClassInfo2(0, nullptr), kInvalidArgument);
  ASSERT_EQ(f2->getClassInfo2(0, &c2), kResultOk);
  EXPECT_TRUE(sameId(c2.cid, synthClass));
  EXPECT_EQ(c2.cardinality, 0x7FFFFFFF);
  EXPECT_STREQ(c2.category, "Audio Module Class");
  EXPECT_STREQ(c2.name, "Ombrix Test Synth");
  EXPECT_STREQ(c2.subCategories, "Instrument|Synth");
  EXPECT_STREQ(c2.vendor, "Ombrix");
  EXPECT_STREQ(c2.version, "1.0.0");
  EXPECT_STREQ(c2.sdkVersion, "VST 3.8.1");
  EXPECT_EQ(c2.classFlags, 0u);

  PClassInfo c;
  ASSERT_EQ(f->getClassInfo(0, &c), kResultOk);
  EXPECT_TRUE(sameId(c.cid, synthClass));
  EXPECT_STREQ(c.name, "Ombrix Test Synth");
  EXPECT_EQ(f->getClassInfo(1, &c), kInvalidArgument);

  PClassInfoW w;
  ASSERT_EQ(f3->getClassInfoUnicode(0, &w), kResultOk);
  EXPECT_EQ(text(w.name), "Ombrix Test Synth");
  EXPECT_EQ(text(w.sdkVersion), "VST 3.8.1");
  EXPECT_STREQ(w.subCategories, "Instrument|Synth");
  EXPECT_EQ(f3->getClassInfoUnicode(0, nullptr), kInvalidArgument);
  // The two queried pointers hold references of their own besides the Ptr's, so each has to be
  // released by hand.
  f2->release();
  f3->release();
}

// The legacy class: the same sixteen bytes taken as they stand.
TEST(Vst3Module, RawIdClassBesideTheInstrument) {
  // Set before the factory is made. With the variable present the factory offers two classes,
  // where the test above counts one.
  ScopedEnv legacy("KV_TESTSYNTH_LEGACY_ID", "1");
  Ptr<IPluginFactory> f(testModule().factory());
  ASSERT_EQ(f->countClasses(), 2);
  PClassInfo c;
  ASSERT_EQ(f->getClassInfo(1, &c), kResultOk);
  // The bytes above 0x7F need the explicit casts: where char is signed, a braced initialiser does
  // not accept them as a narrowing conversion.
  const char raw[16] = {0x58, 0x42, 0x4D, 0x4F, 0x00, 0x54, 0x53, 0x54,
                        char(0xEE), char(0xFF), char(0xC0), 0x16, 0x01, 0x00, 0x00, 0x00};
  // Compared with memcmp over all sixteen bytes, because the id contains zeros and a string
  // comparison would stop at the fifth byte.
  EXPECT_EQ(std::memcmp(c.cid, raw, 16), 0);
  EXPECT_STREQ(c.name, "Ombrix Test Synth (legacy id)");
  const struct {
    const char* cid;
    // Both class ids have to create an object. The third row passes an interface's id where a
    // class id belongs, which must give kNoInterface and a null pointer.
    tresult result;
  } cases[] = {{raw, kResultOk}, {synthClass.bytes, kResultOk}, {IComponent::iid.bytes, kNoInterface}};
  for (const auto& k : cases) {
    void* obj = &obj;
    EXPECT_EQ(f->createInstance(k.cid, IComponent::iid.bytes, &obj), k.result);
    if (k.result == kResultOk) {
      ASSERT_NE(obj, nullptr);
      // createInstance hands over one reference, and releasing it ends the object before the next
      // row.
      static_cast<IComponent*>(obj)->release();
    } else {
      EXPECT_EQ(obj, nullptr);
    }
  }
}

TEST(Vst3Module, CreateInstanceFailures) {
  Ptr<IPluginFactory> f(testModule().factory());
  void* obj = &obj;
  // With nowhere to put the object the call has to be refused, even though both the class and the
  // interface are known.
  EXPECT_EQ(f->createInstance(synthClass.bytes, IComponent::iid.bytes, nullptr), kInvalidArgument);
  // A known class without the interface: nothing is left alive (ASan would see the leak).
  EXPECT_EQ(f->createInstance(synthClass.bytes, IPluginFactory::iid.bytes, &obj), kNoInterface);
  EXPECT_EQ(obj, nullptr);
}

// Follows the host's count through every step. The host lives on the stack, so a reference left
// over at the end would point to an object that no longer exists.
TEST(Vst3Module, SetHostContextKeepsOneReference) {
  HostApplication host;
  Ptr<IPluginFactory> f(testModule().factory());
  auto* f3 = query<IPluginFactory3>(f.get());
  EXPECT_EQ(f3->setHostContext(&host), kResultOk);
  EXPECT_EQ(host.count, 1);
  EXPECT_EQ(f3->setHostContext(&host), kResultOk);
  // Setting the same context again must not add a second reference, or the single reset with null
  // below could not bring the count back to zero.
  EXPECT_EQ(host.count, 1);
  {
    void* obj = nullptr;
    ASSERT_EQ(f->createInstance(synthClass.bytes, IComponent::iid.bytes, &obj), kResultOk);
    EXPECT_EQ(host.count, 2);  // the object holds its own
    static_cast<IComponent*>(obj)->release();
  }
  // Releasing the object gives back only its own reference; the factory's stays until the context
  // is set to null.
  EXPECT_EQ(host.count, 1);
  EXPECT_EQ(f3->setHostContext(nullptr), kResultOk);
  EXPECT_EQ(host.count, 0);
  f3->release();
}

// Asks one object for every interface in the table. The rows marked false guard against offering
// an interface by accident, since a host that gets one will go on to use it.
TEST(Vst3Module, ObjectInterfaces) {
  Instance in;
  const struct {
    const Uid* iid;
    bool offered;
  } cases[] = {
      {&FUnknown::iid, true},
      {&IPluginBase::iid, true},
      {&IComponent::iid, true},
      {&IAudioProcessor::iid, true},
      {&IEditController::iid, true},
      {&IEditController2::iid, true},
      {&IEditControllerHostEditing::iid, true},
      {&IMidiMapping::iid, true},
      {&IUnitInfo::iid, true},
      {&IPlugView::iid, true},
      {&IPlugViewContentScaleSupport::iid, true},
      {&IProcessContextRequirements::iid, true},
      {&IPluginFactory::iid, false},
      {new Uid(0x70A4156F, 0x6E6E4026, 0x989148BF, 0xAA60D8D1), false},  // IConnectionPoint
      {new Uid(0xB7F8F859, 0x41234872, 0x91169581, 0x4F3721A3), false},  // INoteExpressionController
  };
  for (const auto& k : cases) {
    void* p = &p;
    EXPECT_EQ(in.component->queryInterface(k.iid->bytes, &p), k.offered ? kResultOk : kNoInterface);
    // p starts non-null, so a refused interface passes only if the call set the pointer to null.
    EXPECT_EQ(p != nullptr, k.offered);
    if (p) static_cast<FUnknown*>(p)->release();
  }
  // Rows 13 and 14 are the two ids made with new; the others point to static ids. A row inserted
  // before them shifts these indices, and delete would then be given a static object.
  delete cases[13].iid;
  delete cases[14].iid;
  // No separate controller class.
  TUID cid{};
  EXPECT_EQ(in.component->getControllerClassId(cid), kResultFalse);
}

} // namespace

namespace {

// Run by the next test under strace: loads the module the way a scanning host does.
TEST(Vst3Load, DISABLED_LoadOnly) {
  // The DISABLED_ prefix keeps GoogleTest from running this in a normal pass, so the load happens
  // in a process of its own. RTLD_NOW resolves every symbol at once, and an undefined one fails
  // here instead of at its first call.
  void* h = dlopen(KV_VST3_TEST_MODULE, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(h, nullptr) << dlerror();
  auto entry = reinterpret_cast<bool (*)(void*)>(dlsym(h, "ModuleEntry"));
  // ModuleEntry is called too, so whatever it opens shows up in the trace along with the load
  // itself.
  ASSERT_TRUE(entry && entry(h));
}

// Loading reaches no X server and reads no file but system libraries and locale data.
TEST(Vst3Load, LoadingTouchesNoWindowSystemAndNoUserFile) {
  // A machine without strace skips the test, so the result says nothing about the module there.
  if (!std::filesystem::exists("/usr/bin/strace")) GTEST_SKIP() << "strace is not installed";
  // The filter repeats the suite and test name from above, so renaming that test means changing
  // this string as well.
  const auto touched = touchedWhileLoading("Vst3Load.DISABLED_LoadOnly", KV_VST3_TEST_MODULE);
  // An empty result means the load could not be observed, while an empty list means that nothing
  // was touched. Without this check a module that failed to load could pass for one that opens no
  // files.
  ASSERT_TRUE(touched) << "the load under strace failed or never loaded the module";
  EXPECT_EQ(*touched, std::vector<std::string>{});
}

} // namespace
