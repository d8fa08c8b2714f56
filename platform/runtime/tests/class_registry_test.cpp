/*
 * Checks how classes are registered, found, initialized and instantiated, and how ns::send answers
 * for a null receiver. Tests observe hooks through local variables captured by reference.
 * Registrations outlast the test that makes them, so such a hook has to get its run before the
 * test returns; after that one run it is not called again.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <barrier>
#include <chrono>
#include <thread>
#include <vector>

#include "platform/runtime/class.h"
#include "platform/runtime/send.h"

// The registry is process-wide, so every test registers classes under names
// of its own.

namespace {

struct Counter {
    std::atomic<int> runs{0};
    // The hook captures this counter by address, so the counter must still exist when the hook
    // runs.
    ns::Class::Hook hook() {
        return [this](const ns::Class&) { ++runs; };
    }
};

// Makes plain objects whose init returns the object itself, so create() succeeds with this
// factory.
ns::Class::Factory objectFactory() {
    return [] { return std::unique_ptr<ns::Object>(new ns::Object()); };
}

}  // namespace

TEST(ClassRegistry, FindsClassesByNameAlongTheirBases) {
    // NSObject comes from the static registration in root_class.cpp, which has to be linked into
    // the test program.
    ASSERT_NE(ns::ClassRegistry::classNamed("NSObject"), nullptr);
    EXPECT_EQ(ns::ClassRegistry::classNamed("NoSuchClass"), nullptr);

    const ns::Class* base = ns::ClassRegistry::registerClass("LookupBase", "NSObject", objectFactory());
    const ns::Class* derived = ns::ClassRegistry::registerClass("LookupDerived", "LookupBase", objectFactory());
    ASSERT_NE(derived, nullptr);
    EXPECT_EQ(ns::ClassRegistry::classNamed("LookupDerived"), derived);
    EXPECT_EQ(derived->superclass(), base);
    EXPECT_EQ(base->superclass(), ns::ClassRegistry::classNamed("NSObject"));
    // The walk starts at LookupDerived, moves to LookupBase and matches there on the superclass
    // name, without having to look up NSObject itself.
    EXPECT_TRUE(derived->isSubclassOf("NSObject"));
    EXPECT_TRUE(derived->isSubclassOf("LookupDerived"));
    EXPECT_FALSE(base->isSubclassOf("LookupDerived"));
    EXPECT_EQ(derived->description(), "LookupDerived");
    // No LoadingScope is open on this thread, so the class counts as registered by the program.
    EXPECT_TRUE(derived->bundlePath().empty());
}

TEST(ClassRegistry, RefusesDuplicatesCyclesAndEmptyNames) {
    Counter first, second;
    const ns::Class* original = ns::ClassRegistry::registerClass("Duplicated", "NSObject", {}, first.hook());
    ASSERT_NE(original, nullptr);
    EXPECT_EQ(ns::ClassRegistry::registerClass("Duplicated", "NSObject", {}, second.hook()), nullptr);
    // Looked up by name to show that the first registration is still the one in place; the refused
    // call's hook was never stored.
    ns::ClassRegistry::classNamed("Duplicated")->ensureInitialized();
    EXPECT_EQ(first.runs, 1);
    EXPECT_EQ(second.runs, 0);

    // CycleA names a base that is not there yet; CycleB would close the loop.
    ASSERT_NE(ns::ClassRegistry::registerClass("CycleA", "CycleB", {}), nullptr);
    // The walk starts at CycleA, reads its superclass name CycleB and finds the very name being
    // registered.
    EXPECT_EQ(ns::ClassRegistry::registerClass("CycleB", "CycleA", {}), nullptr);
    // Here the walk matches at its first step, before looking anything up.
    EXPECT_EQ(ns::ClassRegistry::registerClass("SelfBased", "SelfBased", {}), nullptr);
    EXPECT_EQ(ns::ClassRegistry::registerClass("", "NSObject", {}), nullptr);
}

TEST(ClassHook, RunsOnceOnFirstUseAndNotOnRegistrationOrLookup) {
    std::vector<std::string> order;
    ns::ClassRegistry::registerClass("HookBase", "NSObject", objectFactory(),
                                     [&](const ns::Class& c) { order.push_back(c.name()); });
    const ns::Class* cls = ns::ClassRegistry::registerClass(
        "HookDerived", "HookBase", objectFactory(), [&](const ns::Class& c) { order.push_back(c.name()); });

    // The results are dropped on purpose: these three calls matter only for leaving the hooks
    // unrun.
    ns::ClassRegistry::classNamed("HookDerived");
    cls->superclass();
    cls->isSubclassOf("HookBase");
    EXPECT_TRUE(order.empty());
    EXPECT_FALSE(cls->isInitialized());

    auto object = cls->create();
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(object->objectClass(), cls);
    cls->create();
    cls->ensureInitialized();
    // Three uses leave two entries. The base comes first because ensureInitialized sees to the
    // superclass before it calls the class's own hook; NSObject has no hook and adds nothing.
    EXPECT_EQ(order, (std::vector<std::string>{"HookBase", "HookDerived"}));
    EXPECT_TRUE(cls->isInitialized());
}

TEST(ClassHook, HookMayUseItsOwnClassOnTheSameThread) {
    std::unique_ptr<ns::Object> madeInHook;
    // The nested create() finds the class Running with this same thread as its initializer, so it
    // goes on at once instead of waiting for itself.
    const ns::Class* cls = ns::ClassRegistry::registerClass(
        "ReentrantHook", "NSObject", objectFactory(), [&](const ns::Class& c) { madeInHook = c.create(); });
    auto object = cls->create();
    EXPECT_NE(object, nullptr);
    EXPECT_NE(madeInHook, nullptr);
}

TEST(ClassHook, ThreadsRacingToFirstUseAllWaitForTheOneRun) {
    constexpr int kThreads = 12;
    std::atomic<int> runs{0};
    std::atomic<bool> finished{false};
    const ns::Class* cls = ns::ClassRegistry::registerClass("RacedClass", "NSObject", objectFactory(), [&](const ns::Class&) {
        ++runs;
        // Long enough that the other threads arrive while the hook still runs.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        // Set as the hook's last act, so a thread that sees it false after its call was let
        // through too early.
        finished = true;
    });
    // Releases all twelve threads together, so that they compete for the first use.
    std::barrier start(kThreads);
    std::atomic<int> sawUnfinished{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
        threads.emplace_back([&, i] {
            start.arrive_and_wait();
            // Odd threads enter through create() and even ones through ensureInitialized(), as
            // both have to wait for the hook.
            if (i % 2)
                cls->create();
            else
                cls->ensureInitialized();
            if (!finished) ++sawUnfinished;
        });
    }
    // Joining makes the counts final and keeps the captured locals alive for as long as the
    // threads use them.
    for (auto& t : threads) t.join();
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(sawUnfinished, 0);
}

TEST(ClassHook, AThrowingHookCountsAsRun) {
    int runs = 0;
    const ns::Class* cls = ns::ClassRegistry::registerClass("ThrowingHook", "NSObject", objectFactory(),
                                                            [&](const ns::Class&) {
                                                                ++runs;
                                                                throw std::runtime_error("hook failed");
                                                            });
    // As the exception leaves ensureInitialized, its Finish guard still marks the class Done. That
    // is why create() below succeeds without a second run.
    EXPECT_THROW(cls->ensureInitialized(), std::runtime_error);
    EXPECT_NE(cls->create(), nullptr);
    EXPECT_EQ(runs, 1);
}

namespace {
struct RefusingObject : ns::Object {
    // create() compares the answer of init with the object it made; on a mismatch it returns null,
    // and its unique_ptr destroys the object.
    ns::Object* init() override { return nullptr; }
};
}  // namespace

TEST(ClassCreation, YieldsNothingWithoutFactoryOrWhenInitRefuses) {
    Counter hookOnly;
    const ns::Class* noFactory = ns::ClassRegistry::registerClass("NoInstances", "NSObject", {}, hookOnly.hook());
    EXPECT_EQ(noFactory->create(), nullptr);
    // The hook has run although nothing was made, since create() initializes the class before it
    // looks for a factory.
    EXPECT_EQ(hookOnly.runs, 1);

    const ns::Class* refusing = ns::ClassRegistry::registerClass(
        "RefusesInit", "NSObject", [] { return std::unique_ptr<ns::Object>(new RefusingObject()); });
    EXPECT_EQ(refusing->create(), nullptr);
}

namespace {
struct Probe {
    int calls = 0;
    int value() const { return 42; }
    std::string text() const { return "text"; }
    // send accepts this const reference but returns a copy, so that a null receiver can answer
    // with an empty string; a modifiable reference would not compile.
    const std::string& name() const { return m_name; }
    void touch() { ++calls; }
    std::string m_name = "probe";
};
}  // namespace

TEST(AbsentObject, AnswersEveryOperationWithNothing) {
    Probe* absent = nullptr;
    EXPECT_EQ(ns::send(absent, &Probe::value), 0);
    EXPECT_EQ(ns::send(absent, &Probe::text), "");
    EXPECT_EQ(ns::send(absent, &Probe::name), "");
    // With a void method there is no result to make up, and the call is simply skipped.
    ns::send(absent, &Probe::touch);

    Probe present;
    EXPECT_EQ(ns::send(&present, &Probe::value), 42);
    EXPECT_EQ(ns::send(&present, &Probe::name), "probe");
    ns::send(&present, &Probe::touch);
    EXPECT_EQ(present.calls, 1);

    const ns::Class* missing = ns::ClassRegistry::classNamed("NeverRegistered");
    // The result of a failed lookup can go straight into send: create() then answers with an empty
    // unique_ptr.
    EXPECT_EQ(ns::send(missing, &ns::Class::create), nullptr);
    EXPECT_EQ(ns::send(missing, &ns::Class::description), "");
}
