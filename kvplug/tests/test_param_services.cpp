// The plug-in's parameter services, the handler's locked services and the host handle
// (ParameterRef), with and without a parameter object behind the index.
#include <kvplug/param/parameterref.h>

#include "testhost.h"

#include <kvlib/text/lexical.h>

#include <gtest/gtest.h>

#include <future>
#include <limits>
#include <thread>

using namespace KVPlug;
using KVTest::CallLog;
using Parameter = AudioPlugin::Parameter;
using ParameterGroup = AudioPlugin::ParameterGroup;
using ParameterRef = AudioPlugin::ParameterRef;

namespace {

// True when another thread could take the mutex now.
bool freeForOthers(std::recursive_mutex& m) {
  // The mutex is recursive, so try_lock on the calling thread would succeed even while that same
  // thread holds it. A second thread has to ask, and get() waits for its answer.
  return std::async(std::launch::async, [&] {
           if (!m.try_lock()) return false;
           m.unlock();
           return true;
         })
      .get();
}

// A float parameter over [0, 100] that logs its host index, and whether the plug-in mutex was
// held while it wrote text.
struct LoggedParam : Parameter, AssignableAutomation {
  LoggedParam(CallLog& log, std::string n, float v = 0, KVLib::Ref<ParameterGroup> g = {})
      : Parameter(std::move(g)), log(log), n(std::move(n)), v(v) {}
  std::string_view name() const override { return n; }
  // Takes a value in whichever alternative the caller used, turns it into float and limits it to
  // 0..100: Value(std::int32_t(90)) is stored as 90.f.
  void set(const Value& x) override { v = std::clamp(std::visit([](auto a) { return float(a); }, x), 0.f, 100.f); }
  Value get() const override { return v; }
  Value defaultValue() const override { return 25.f; }
  KVPlug::Range range() const override { return {0.f, 100.f, 25.f, 0, KVPlug::Range::Continuous}; }
  Value fromNormalized(double x) const override { return float(x * 100); }
  double toNormalized(const Value& x) const override { return std::visit([](auto a) { return double(a); }, x) / 100; }
  std::ostream& write(std::ostream& out, const Value& x) const override {
    // Looks only when a test has set mutex. The optional stays empty if no text was written, so a
    // check for true also proves that this method ran.
    if (mutex) heldWhileWriting = !freeForOthers(*mutex);
    // The " u" tells text made by this object from the bare number the handler writes for an index
    // without one: "25 u" against "0.75".
    return Parameter::write(out, x) << " u";
  }
  // Logs first, then passes the index to assign(). An index of -1 reports that the parameter has
  // left its place.
  void assigned(int index) override {
    log.add(n, " assigned ", index);
    assign(index);
  }
  CallLog& log;
  std::string n;
  float v;
  std::recursive_mutex* mutex = nullptr;
  mutable std::optional<bool> heldWhileWriting;
};

struct ObservedHandler : DefaultParameterHandler {
  ObservedHandler(AudioPlugin* p, int count, CallLog& log) : DefaultParameterHandler(p, count), log(log) {}
  void hostSetNormalized(int index, double x) override {
    log.add("hostSetNormalized ", index, " ", x, freeForOthers(plugin->mutex) ? " unlocked" : " locked");
    DefaultParameterHandler::hostSetNormalized(index, x);
  }
  CallLog& log;
};

class ParamPlugin : public KVTest::Recording<AudioPlugin> {
public:
  ParamPlugin(CallLog& log, int count)
      : Recording<AudioPlugin>(log, 1, std::make_shared<ObservedHandler>(this, count, log), KVTest::stereoLayout(), 0,
                               nullptr, 0, Options{}, 0, 0) {}
  void parameterSetByHost(int index, double x) override {
    log.add("parameterSetByHost ", index, " ", x, freeForOthers(mutex) ? " unlocked" : " locked");
    AudioPlugin::parameterSetByHost(index, x);
  }
};

// Gives each test a plug-in with eight parameter indexes, 0 to 7, a host and a listener, which
// share one log. The order of the entries is then the order of the calls across all of them, and
// that is what the tests compare.
struct Fixture : ::testing::Test {
  Fixture() {
    plugin = KVLib::makeRef<ParamPlugin>(log, 8);
    host.emplace(plugin, log);
    listener = plugin->parameterListeners.bind([this](AudioPlugin&, int i, double x) {
      log.add("listener ", i, " ", x, freeForOthers(plugin->mutex) ? " unlocked" : " locked");
    });
    log.clear();
  }
  // Lets go of the listener while the plug-in still exists, then turns logging off, so that calls
  // made while the members are torn down add nothing.
  ~Fixture() override {
    listener.reset();
    log.enabled = false;
  }
  // Puts a new LoggedParam at the index and drops the entries this causes, such as
  // "parameterUpdated" and "assigned".
  KVLib::Ref<LoggedParam> install(int index, std::string name, float v = 0, KVLib::Ref<ParameterGroup> g = {}) {
    auto p = KVLib::makeRef<LoggedParam>(log, std::move(name), v, std::move(g));
    plugin->setParameter(index, p);
    log.clear();
    return p;
  }
  // Declared first and so destroyed last, because the parameters and the handler keep references
  // to it.
  CallLog log;
  KVLib::Ref<ParamPlugin> plugin;
  std::optional<KVTest::HeadlessHost> host;
  KVLib::NotificationBinder::Handle listener;
};

using PluginParameters = Fixture;
using ParameterRefTest = Fixture;

} // namespace

// The lock covers the handler's store. The listener and parameterSetByHost are called with the
// mutex free, so one that waits for another thread needing the mutex does not deadlock.
TEST_F(PluginParameters, HostSetsStoreUnderTheMutexThenInformUnlocked) {
  plugin->setParameterNormalized(2, 0.25);
  EXPECT_EQ(log.take(), (std::vector<std::string>{"hostSetNormalized 2 0.25 locked", "listener 2 0.25 unlocked",
                                                  "parameterSetByHost 2 0.25 unlocked", "parameterChanged 2"}));
  EXPECT_DOUBLE_EQ(plugin->parameterNormalized(2), 0.25);

  plugin->setParameterNormalizedQuietly(3, 0.5);
  // Not even hostSetNormalized is logged: the quiet setter stores the value without going through
  // that handler method.
  EXPECT_TRUE(log.take().empty());
  EXPECT_DOUBLE_EQ(plugin->parameterNormalized(3), 0.5);

  listener.reset();
  plugin->setParameterNormalized(2, 0.75);
  EXPECT_EQ(log.take(), (std::vector<std::string>{"hostSetNormalized 2 0.75 locked", "parameterSetByHost 2 0.75 unlocked",
                                                  "parameterChanged 2"}));
}

TEST_F(PluginParameters, IndexesOutsideTheHandlerChangeNothing) {
  // The handler has eight indexes, so 8 is the first one past the end.
  for (int bad : {8, -1, 1000}) {
    const std::string text = "parameter index: " + std::to_string(bad);
    auto expectOut = [&](auto&& f) {
      try {
        f();
        ADD_FAILURE() << text;
      } catch (const std::out_of_range& e) {
        EXPECT_EQ(e.what(), text);
      }
    };
    expectOut([&] { plugin->setParameterNormalized(bad, 0.5); });
    expectOut([&] { plugin->setParameterNormalizedQuietly(bad, 0.5); });
    expectOut([&] { plugin->parameterNormalized(bad); });
    expectOut([&] { plugin->parameter(bad); });
    expectOut([&] { plugin->setParameter(bad, nullptr); });
    expectOut([&] { plugin->parameterHandler->text(bad); });
    expectOut([&] { plugin->parameterHandler->name(bad, 0); });
    expectOut([&] { plugin->parameterHandler->group(bad); });
    expectOut([&] { ParameterRef(*plugin, bad); });
  }
  EXPECT_TRUE(log.take().empty());
}

TEST_F(PluginParameters, SetParameterTellsTheHostAndBothObjectsOnlyOnAChange) {
  auto a = KVLib::makeRef<LoggedParam>(log, "a", 10);
  auto b = KVLib::makeRef<LoggedParam>(log, "b", 80);
  // Returns the object that was at the index before, here none.
  EXPECT_FALSE(plugin->setParameter(1, a));
  EXPECT_EQ(log.take(), (std::vector<std::string>{"parameterUpdated 1", "a assigned 1"}));
  EXPECT_EQ(plugin->setParameter(1, a), a);
  EXPECT_TRUE(log.take().empty());
  EXPECT_EQ(plugin->setParameter(1, b), a);
  // The host hears first, then the object that leaves, then the one that arrives.
  EXPECT_EQ(log.take(), (std::vector<std::string>{"parameterUpdated 1", "a assigned -1", "b assigned 1"}));
  EXPECT_EQ(plugin->setParameter(1, nullptr), b);
  EXPECT_EQ(log.take(), (std::vector<std::string>{"parameterUpdated 1", "b assigned -1"}));
  // The index keeps the value of the object that left.
  EXPECT_DOUBLE_EQ(plugin->parameterNormalized(1), 0.8);
}

TEST_F(PluginParameters, EditsReachTheHostWithTheCurrentValue) {
  install(4, "p", 40);
  plugin->parameterEdited(4);
  // An edit from the plug-in's side sends 40 / 100 = 0.4 to the host; neither the listener nor
  // parameterSetByHost is called.
  EXPECT_EQ(log.take(), (std::vector<std::string>{"parameterChanged 4", "performEdit 4 0.4"}));
}

TEST_F(PluginParameters, TextNameAndGroupOfTheHandler) {
  auto env = KVLib::makeRef<ParameterGroup>(*plugin, "Amp Env");
  auto p = install(0, "Attack", 50, env);
  p->mutex = &plugin->mutex;
  AudioPlugin::ParameterHandler& h = *plugin->parameterHandler;
  EXPECT_EQ(h.text(0), "50 u");
  EXPECT_EQ(p->heldWhileWriting, true);  // the text is formatted under the mutex
  EXPECT_EQ(h.text(0, 0.25), "25 u");
  EXPECT_EQ(h.text(1), "0");
  EXPECT_EQ(h.text(1, 0.75), "0.75");
  // The second argument selects the form: 0 the bare name, 1 group and name without blanks, 3
  // group and name with blanks. An index without an object is named by its number in three digits.
  EXPECT_EQ(h.name(0, 0), "Attack");
  EXPECT_EQ(h.name(0, 1), "AmpEnvAttack");
  EXPECT_EQ(h.name(0, 3), "Amp Env Attack");
  EXPECT_EQ(h.name(5, 2), "Param 005");
  EXPECT_EQ(h.group(0), env);
  EXPECT_FALSE(h.group(1));
  // Group ids count up from 1 within the plug-in, in order of creation.
  EXPECT_EQ(env->id, 1);
  EXPECT_EQ(KVLib::makeRef<ParameterGroup>(*plugin, "Short", "Long", env)->id, 2);
}

TEST_F(ParameterRefTest, WithoutAnObjectTheHandleUsesTheHandlersOwnValue) {
  ParameterRef r(*plugin, 3);
  EXPECT_EQ(r.parameter, nullptr);
  KVPlug::Range range = r.range();
  EXPECT_EQ(range.minimum, Value(0.0));
  EXPECT_EQ(range.maximum, Value(1.0));
  EXPECT_EQ(range.defaultValue, Value(0.0));
  EXPECT_EQ(range.steps, 100);
  EXPECT_DOUBLE_EQ(r.defaultNormalized(), 0.0);
  EXPECT_DOUBLE_EQ(r.normalized(), r.defaultNormalized()) << "a fresh index reports its default";
  EXPECT_EQ(r.name(0), "Param003");
  EXPECT_EQ(r.name(2), "Param 003");
  EXPECT_EQ(r.fullName(), "Param 003");

  // The plain value is the normalised one, limited to the range, in the handler's own text:
  // what a host shows, stores and reads back, never a number outside 0..1.
  const struct {
    double normalized;
    const char* text;
  } texts[] = {{0.0, "0"}, {0.25, "0.25"}, {1.0 / 3, "0.333333"}, {1.0, "1"}, {-3.0, "0"}, {7.0, "1"},
               {std::numeric_limits<double>::quiet_NaN(), "0"}};
  // Each value is tried as a normalised double and as the plain Value made from it; both must give
  // the same text. Values outside 0..1 are limited, -3 to 0 and 7 to 1, and NaN becomes 0.
  for (const auto& t : texts) {
    SCOPED_TRACE(t.normalized);
    EXPECT_EQ(r.toString(t.normalized), t.text);
    EXPECT_EQ(r.toString(r.fromNormalized(t.normalized)), t.text);
    // The text has six digits, so 1/3 reads back as 0.333333, off by about 3.3e-7 and within the
    // tolerance.
    EXPECT_NEAR(r.toNormalized(r.fromNormalized(t.normalized)), r.fromString(t.text), 1e-6);
  }
  EXPECT_EQ(r.fromNormalized(0.75), Value(0.75));
  // An integer counts as a plain number and is limited to 1; it is not scaled by the span of its
  // type.
  EXPECT_DOUBLE_EQ(r.toNormalized(std::int32_t(1073741824)), 1.0);
  EXPECT_DOUBLE_EQ(r.fromString("0.5"), 0.5);
  EXPECT_DOUBLE_EQ(r.fromString("1e12"), 1.0);
  EXPECT_DOUBLE_EQ(r.fromString("-4"), 0.0);
  EXPECT_EQ(r.parse("0.125"), Value(0.125));
  EXPECT_EQ(r.toString(Value(std::uint64_t(5))), "1");
  EXPECT_THROW(r.fromString("loud"), KVLib::bad_lexical_cast);
  EXPECT_THROW(r.parse(""), KVLib::bad_lexical_cast);

  r.setText("+0.25");  // stored as the normalised value, nobody informed
  EXPECT_TRUE(log.take().empty());
  EXPECT_DOUBLE_EQ(r.normalized(), 0.25);
  EXPECT_EQ(r.value(), Value(0.25));
  EXPECT_EQ(r.text(), "0.25");
  EXPECT_EQ(r.text(), r.toString(r.normalized())) << "the current text and the text of its value agree";
  EXPECT_THROW(r.setText("x"), std::invalid_argument);
  EXPECT_DOUBLE_EQ(r.normalized(), 0.25);

  r.setNormalized(0.5);
  EXPECT_EQ(log.take().size(), 4u);
  r.set(Value(0.75f));
  EXPECT_DOUBLE_EQ(r.normalized(), 0.75);
  EXPECT_FALSE(r.group());
}

TEST_F(ParameterRefTest, WithAnObjectTheHandleAsksItUnderTheMutex) {
  auto g = KVLib::makeRef<ParameterGroup>(*plugin, "Filter 1", "Filter 1");
  auto p = install(6, "Cutoff", 30, g);
  p->mutex = &plugin->mutex;
  ParameterRef r(*plugin, 6);
  EXPECT_EQ(r.parameter, p.get());
  EXPECT_EQ(r.holder, p);
  EXPECT_EQ(r.range().maximum, Value(100.f));
  EXPECT_EQ(r.name(1), "Filter1Cutoff");
  EXPECT_EQ(r.idName(), "Filter1Cutoff");
  EXPECT_EQ(r.fullName(), "Filter 1 Cutoff");
  EXPECT_DOUBLE_EQ(r.normalized(), 0.3);
  EXPECT_DOUBLE_EQ(r.defaultNormalized(), 0.25);
  EXPECT_EQ(r.value(), Value(30.f));
  EXPECT_EQ(r.text(), "30 u");
  EXPECT_EQ(p->heldWhileWriting, true);
  // Cleared so that the next check cannot pass on the result of the earlier write.
  p->heldWhileWriting.reset();
  // A double is a normalised value, so 0.5 means 50 here, while the Value(12.f) below is already
  // plain.
  EXPECT_EQ(r.toString(0.5), "50 u");
  EXPECT_EQ(p->heldWhileWriting, true);
  EXPECT_EQ(r.toString(Value(12.f)), "12 u");
  // fromString gives the normalised value, 60 / 100 = 0.6; parse keeps the plain one, 70.f.
  EXPECT_DOUBLE_EQ(r.fromString("60"), 0.6);
  EXPECT_EQ(r.parse("70"), Value(70.f));
  EXPECT_THROW(r.fromString("high"), KVLib::bad_lexical_cast);
  EXPECT_EQ(r.group(), g);

  r.setText("45");
  EXPECT_TRUE(log.take().empty());
  EXPECT_FLOAT_EQ(p->v, 45.f);
  EXPECT_THROW(r.setText("?"), KVLib::bad_lexical_cast);
  EXPECT_FLOAT_EQ(p->v, 45.f);

  r.set(Value(std::int32_t(90)));
  // Unlike setText, set takes the host's path and informs the others: 90 is passed on as 0.9.
  EXPECT_EQ(log.take(), (std::vector<std::string>{"hostSetNormalized 6 0.9 locked", "listener 6 0.9 unlocked",
                                                  "parameterSetByHost 6 0.9 unlocked", "parameterChanged 6"}));
  EXPECT_FLOAT_EQ(p->v, 90.f);
}

TEST_F(ParameterRefTest, TheHandleKeepsItsObjectAlive) {
  auto p = install(2, "p", 5);
  ParameterRef owning(*plugin, 2);
  // Built from a raw pointer, this handle takes no reference and relies on someone else to keep
  // the object.
  ParameterRef borrowed(*plugin, 2, p.get());
  EXPECT_FALSE(borrowed.holder);
  LoggedParam* raw = p.get();
  plugin->setParameter(2, nullptr);
  p.reset();
  // The index and p have let go, so the one reference left is the holder of owning.
  EXPECT_EQ(raw->refCount(), 1);
  EXPECT_EQ(owning.text(), "5 u");
  // Moving the holder hands the reference over, so the count stays at 1.
  ParameterRef taken(*plugin, 2, std::move(owning.holder));
  EXPECT_EQ(taken.parameter, raw);
  EXPECT_EQ(raw->refCount(), 1);
}

TEST_F(PluginParameters, AssignableAutomationMovesBetweenIndexes) {
  auto p = KVLib::makeRef<LoggedParam>(log, "p", 20);
  auto other = install(5, "other", 70);
  EXPECT_FALSE(p->bind(*plugin, 2, p));
  EXPECT_EQ(p->hostIndex, 2);
  EXPECT_EQ(plugin->parameterHandler->parameter(2), p.get());
  log.clear();

  // p leaves index 2 completely before it takes index 5, and bind returns the object it displaced
  // there.
  EXPECT_EQ(p->bind(*plugin, 5, p), other);
  EXPECT_EQ(p->hostIndex, 5);
  EXPECT_EQ(plugin->parameterHandler->parameter(2), nullptr);
  EXPECT_EQ(log.take(), (std::vector<std::string>{"parameterUpdated 2", "p assigned -1", "parameterUpdated 5",
                                                  "other assigned -1", "p assigned 5"}));

  try {
    p->bind(*plugin, 8, p);
    ADD_FAILURE();
  } catch (const std::invalid_argument& e) {
    EXPECT_STREQ(e.what(), "Invalid index : 8");
  }
  EXPECT_EQ(p->hostIndex, 5);  // a refused index moves nothing

  EXPECT_FALSE(p->bind(*plugin, -1, p));
  EXPECT_EQ(p->hostIndex, -1);
  EXPECT_EQ(plugin->parameterHandler->parameter(5), nullptr);

  p->bind(*plugin, 1, p);
  // -5 throws as well, but after p has left its index, so p ends up unbound; 8 above is refused
  // before anything moves.
  EXPECT_THROW(p->bind(*plugin, -5, p), std::out_of_range);
  EXPECT_EQ(p->hostIndex, -1);
  EXPECT_EQ(plugin->parameterHandler->parameter(1), nullptr);

  p->bind(*plugin, 3, p);
  p->unbind(*plugin);
  EXPECT_EQ(p->hostIndex, -1);
  EXPECT_EQ(plugin->parameterHandler->parameter(3), nullptr);
}
