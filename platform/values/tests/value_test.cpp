#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/values/value.h"

namespace ns {
namespace {

struct Handle : Opaque {
    std::string description() const override { return "<handle>"; }
};

TEST(Value, NoneIsDistinctFromEmptyValues) {
    Value none;
    EXPECT_TRUE(none.isNone());
    EXPECT_NE(none, Value(""));
    EXPECT_NE(none, Value(Dictionary{}));
    EXPECT_NE(Value(""), Value(Dictionary{}));
    EXPECT_EQ(none.stringOrEmpty(), "");
    EXPECT_EQ(Value(std::shared_ptr<const Opaque>()).kind(), Kind::None);
}

TEST(Value, CopiesAreDeepAndIndependent) {
    Dictionary inner{{"user", "scott"}};
    Dictionary outer{{"record", Value(inner)}, {"list", Value(Array{"a", Value(inner)})}};
    Value original(outer);
    Value copy = original;
    copy.dictionary()->find("record")->dictionary()->setObject("tiger", "user");
    (*copy.dictionary()->find("list")->array())[0] = "changed";
    EXPECT_EQ(*original.dictionary()->dictionaryForKey("record")->stringForKey("user"), "scott");
    EXPECT_EQ(*(*original.dictionary()->find("list")->array())[0].string(), "a");
    EXPECT_NE(copy, original);
}

TEST(Value, AssigningAPartOfItselfIsSafe) {
    Value v(Dictionary{{"child", Value(Dictionary{{"leaf", "x"}})}});
    Value child = *v.dictionary()->find("child");
    v = *v.dictionary()->find("child");
    EXPECT_EQ(v, child);
    Value w(Array{Value(Array{"deep"})});
    w = std::move((*w.array())[0]);
    ASSERT_TRUE(w.array());
    EXPECT_EQ(*(*w.array())[0].string(), "deep");
}

TEST(Value, OpaqueValuesTravelThroughCopiesUnchanged) {
    auto handle = std::make_shared<Handle>();
    Dictionary d{{"driver", Value(std::shared_ptr<const Opaque>(handle))}};
    Dictionary copy = d;
    ASSERT_EQ(copy.find("driver")->kind(), Kind::Opaque);
    EXPECT_EQ(copy.find("driver")->opaque(), handle.get());
    EXPECT_EQ(copy, d);
    EXPECT_EQ(copy.find("driver")->description(), "<handle>");
}

TEST(Value, ScalarKindsCompareByKindAndValue) {
    EXPECT_EQ(Value::integer(1), Value::integer(1));
    EXPECT_NE(Value::integer(1), Value::real(1));
    EXPECT_NE(Value::boolean(true), Value::integer(1));
    EXPECT_EQ(Value::real(std::nan("")), Value::real(std::nan("")));
    EXPECT_EQ(Value(Date{1.5}), Value(Date{1.5}));
    EXPECT_NE(Value("Oracle"), Value("oracle"));
}

TEST(Dictionary, KeepsInsertionOrderAndReplacesInPlace) {
    Dictionary d;
    d.setObject("1", "b");
    d.setObject("2", "a");
    d.setObject("3", "c");
    d.setObject("x", "a");
    EXPECT_EQ(d.allKeys(), (std::vector<std::string>{"b", "a", "c"}));
    EXPECT_EQ(*d.stringForKey("a"), "x");
    EXPECT_TRUE(d.removeObjectForKey("b"));
    EXPECT_FALSE(d.removeObjectForKey("b"));
    EXPECT_EQ(d.allKeys(), (std::vector<std::string>{"a", "c"}));
    EXPECT_EQ(d, (Dictionary{{"c", "3"}, {"a", "x"}}));  // equality ignores order
}

TEST(Dictionary, LargeDictionariesStayConsistentThroughChanges) {
    // Past the size where lookups go through the hash index: growth, removal
    // and replacement must all keep it in step with the entries.
    Dictionary d;
    for (int i = 0; i < 600; ++i) d.setObject(Value::integer(i), "k" + std::to_string(i));
    for (int i = 0; i < 600; i += 2) ASSERT_TRUE(d.removeObjectForKey("k" + std::to_string(i)));
    for (int i = 1; i < 600; i += 2) d.setObject(Value::integer(-i), "k" + std::to_string(i));
    EXPECT_EQ(d.count(), 300u);
    for (int i = 0; i < 600; ++i) {
        const Value* v = d.find("k" + std::to_string(i));
        if (i % 2 == 0)
            ASSERT_EQ(v, nullptr) << i;
        else
            ASSERT_TRUE(v && *v->integer() == -i) << i;
    }
    Dictionary copy = d;
    EXPECT_EQ(copy, d);
    EXPECT_EQ(copy.find("k599")->integer()[0], -599);
}

TEST(Dictionary, KeysOfEveryLengthAreToldApart) {
    // The index hashes short keys as overlapping words and long ones in
    // steps: keys of every length, differing only in one byte at either end
    // or in the middle, must each find their own value.
    Dictionary d;
    std::vector<std::string> keys;
    for (std::size_t n = 0; n <= 70; ++n)
        for (std::size_t at : {std::size_t{0}, n / 2, n ? n - 1 : 0}) {
            std::string key(n, 'k');
            if (n) key[at] = 'x';
            keys.push_back(key);
        }
    keys.push_back(std::string("a\0b", 3));
    keys.push_back(std::string("a\0c", 3));
    for (std::size_t i = 0; i < keys.size(); ++i) d.setObject(Value::integer(static_cast<std::int64_t>(i)), keys[i]);
    for (std::size_t i = 0; i < keys.size(); ++i) {
        const Value* v = d.find(keys[i]);
        ASSERT_TRUE(v) << keys[i].size();
        // A key added twice (the middle and an end coincide) keeps its later value.
        std::size_t last = i;
        for (std::size_t j = i + 1; j < keys.size(); ++j)
            if (keys[j] == keys[i]) last = j;
        EXPECT_EQ(*v->integer(), static_cast<std::int64_t>(last)) << keys[i].size();
    }
    EXPECT_EQ(d.find(std::string(71, 'k')), nullptr);
}

TEST(Dictionary, FromEntriesFoldsRepeatedKeys) {
    for (int size : {4, 40}) {
        SCOPED_TRACE(size);
        std::vector<Dictionary::Entry> entries;
        for (int i = 0; i < size; ++i) entries.emplace_back("k" + std::to_string(i), Value::integer(i));
        entries.emplace_back("k1", "last");
        entries.emplace_back("k0", "final");
        Dictionary d = Dictionary::fromEntries(std::move(entries));
        EXPECT_EQ(d.count(), static_cast<std::size_t>(size));
        EXPECT_EQ(d.allKeys()[0], "k0");
        EXPECT_EQ(*d.stringForKey("k0"), "final");
        EXPECT_EQ(*d.stringForKey("k1"), "last");
        EXPECT_EQ(*d.find("k2")->integer(), 2);
        d.setObject("added", "new");
        EXPECT_EQ(d.allKeys().back(), "new");
    }
}

TEST(Value, MovesBetweenEveryPairOfKindsLeaveTheSourceNone) {
    auto samples = [] {
        return std::vector<Value>{
            Value(),
            Value("short"),
            Value(std::string(100, 'L')),  // past the in-place buffer of a string
            Value(Data{{1, 2, 3}}),
            Value(Array{"a", Value(Array{"b"})}),
            Value(Dictionary{{"k", Value(Dictionary{{"deep", "v"}})}}),
            Value::integer(-7),
            Value::real(2.5),
            Value::boolean(true),
            Value(Date{978307200.5}),
            Value(std::shared_ptr<const Opaque>(std::make_shared<Handle>())),
        };
    };
    const std::size_t kinds = samples().size();
    for (std::size_t from = 0; from < kinds; ++from) {
        for (std::size_t to = 0; to < kinds; ++to) {
            std::vector<Value> values = samples();
            const Value before = values[from];
            Value target = values[to];
            target = std::move(values[from]);
            EXPECT_TRUE(values[from].isNone()) << from << " onto " << to;
            EXPECT_EQ(target, before) << from << " onto " << to;
        }
        std::vector<Value> values = samples();
        const Value before = values[from];
        Value constructed(std::move(values[from]));
        EXPECT_TRUE(values[from].isNone()) << from;
        EXPECT_EQ(constructed, before) << from;
    }
}

TEST(Dictionary, CopiesOfIndexedDictionariesAreIndependent) {
    // A copy takes the original's key index along; each side's later changes
    // must move only its own index.
    Dictionary original;
    for (int i = 0; i < 100; ++i) original.setObject(Value::integer(i), "k" + std::to_string(i));
    Dictionary copy = original;
    Dictionary assigned{{"old", "x"}};
    assigned = original;
    for (int i = 0; i < 100; i += 3) ASSERT_TRUE(copy.removeObjectForKey("k" + std::to_string(i)));
    copy.setObject("new", "added");
    *assigned.find("k5") = "changed";
    original.setObject("mine", "k1");
    for (int i = 0; i < 100; ++i) {
        const std::string key = "k" + std::to_string(i);
        ASSERT_TRUE(original.find(key)) << key;
        EXPECT_EQ(copy.find(key) != nullptr, i % 3 != 0) << key;
        if (i % 3 != 0) {
            EXPECT_EQ(*copy.find(key)->integer(), i) << key;
        }
        ASSERT_TRUE(assigned.find(key)) << key;
    }
    EXPECT_EQ(*original.stringForKey("k1"), "mine");
    EXPECT_EQ(*original.find("k5")->integer(), 5);
    EXPECT_EQ(*assigned.stringForKey("k5"), "changed");
    EXPECT_EQ(*assigned.find("k1")->integer(), 1);
    EXPECT_FALSE(original.contains("added"));
    EXPECT_FALSE(assigned.contains("old"));
    EXPECT_EQ(*copy.stringForKey("added"), "new");
}

TEST(Dictionary, CopiesThatShareEntriesStayIndependent) {
    // Copies share their entries until one side changes; nothing written
    // through either side may reach the other, whatever the order.
    auto make = [] {
        Dictionary d;
        for (int i = 0; i < 20; ++i) d.setObject(Value(Dictionary{{"n", Value::integer(i)}}), "k" + std::to_string(i));
        return d;
    };
    const Dictionary pristine = make();

    // A writable pointer taken before the copy, written after it.
    Dictionary original = make();
    Value* slot = original.find("k1");
    Dictionary copy = original;
    *slot = "changed";
    EXPECT_EQ(copy, pristine);

    // A writable pointer into the copy, and a nested change through it.
    Dictionary second = copy;
    copy.find("k2")->dictionary()->setObject(Value::integer(-1), "n");
    EXPECT_EQ(second, pristine);
    EXPECT_EQ(*copy.dictionaryForKey("k2")->find("n")->integer(), -1);

    // Keys that view an entry of the shared or the own storage.
    Dictionary third = second;
    third.setObject("again", third.begin()->first);
    third.setObject("grown", std::string(third.begin()[3].first) + "x");
    EXPECT_TRUE(third.removeObjectForKey(third.begin()[5].first));
    EXPECT_EQ(second, pristine);
    EXPECT_EQ(*third.stringForKey("k0"), "again");
    EXPECT_EQ(third.count(), 20u);

    Dictionary reserved = second;
    reserved.reserve(100);
    EXPECT_EQ(reserved.capacity(), 100u);
    reserved.setObject("more", "k99");
    EXPECT_EQ(second, pristine);
    EXPECT_EQ(reserved.count(), 21u);

    Dictionary cleared = second;
    cleared.removeAllObjects();
    EXPECT_TRUE(cleared.isEmpty());
    EXPECT_EQ(second, pristine);
}

// Copies share their storage until one of them changes, and the shares are
// counted across threads. Each thread takes copies of the shared dictionary
// and of its inner ones, changes its own copies and drops them, while the
// others read the shared one. Should a change reach the shared storage, or a
// share be counted wrongly, the values read back differ, the final check of
// the shared dictionary fails, or the sanitizers report the race or the
// freed memory.
TEST(Dictionary, SharedCopiesCanBeUsedOnSeveralThreads) {
    constexpr int kEntries = 1000, kThreads = 4, kRounds = 200;
    Dictionary shared;
    for (int i = 0; i < kEntries; ++i)
        shared.setObject(Value(Dictionary{{"n", Value::integer(i)}}), std::to_string(i));

    // One result per thread, each in a place of its own: threads writing to
    // neighbouring bits of one std::vector<bool> would race with each other.
    struct Result {
        int mismatches = 0;
        std::string first;  // the first mismatch seen, for the failure message
    };
    std::vector<Result> results(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&shared, &result = results[t], t] {
            auto expect = [&result](bool good, const std::string& what) {
                if (good) return;
                if (result.mismatches++ == 0) result.first = what;
            };
            for (int round = 0; round < kRounds; ++round) {
                const std::string key = std::to_string(round);
                Dictionary mine = std::as_const(shared);
                mine.setObject(Value::integer(t), key);
                const Value* set = std::as_const(mine).find(key);
                expect(set && set->integer() && *set->integer() == t && mine.count() == kEntries,
                       "round " + key + ": the copy lost its own change");

                const Dictionary* inner = std::as_const(shared).dictionaryForKey(std::to_string(kEntries - 1 - round));
                expect(inner && inner->find("n") && *inner->find("n")->integer() == kEntries - 1 - round,
                       "round " + key + ": the shared dictionary changed under a reader");
                if (!inner) continue;
                // An inner dictionary copied and changed on this thread.
                Dictionary innerCopy = *inner;
                innerCopy.setObject(Value::integer(-t), "n");
                expect(*innerCopy.find("n")->integer() == -t, "round " + key + ": the inner copy lost its change");
            }
        });
    }
    for (auto& th : threads) th.join();
    for (int t = 0; t < kThreads; ++t)
        EXPECT_EQ(results[t].mismatches, 0) << "thread " << t << ": " << results[t].first;

    // No thread's change reached the shared dictionary.
    ASSERT_EQ(shared.count(), static_cast<std::size_t>(kEntries));
    for (int i = 0; i < kEntries; ++i) {
        const Dictionary* inner = std::as_const(shared).dictionaryForKey(std::to_string(i));
        ASSERT_TRUE(inner) << i;
        ASSERT_EQ(inner->count(), 1u) << i;
        ASSERT_EQ(*inner->find("n")->integer(), i) << i;
    }
}

TEST(Dictionary, AppendingInBatchesMatchesSettingOneByOne) {
    // Repeated keys inside a batch, across batches, and across the size at
    // which the key index is built, with and without room reserved ahead.
    for (std::size_t batch : {1u, 5u, 11u, 12u, 64u}) {
        for (bool reserved : {false, true}) {
            Dictionary expected;
            Dictionary appended;
            if (reserved) appended.reserve(40);
            std::vector<Dictionary::Entry> pending;
            for (int i = 0; i < 300; ++i) {
                std::string key = "k" + std::to_string((i * 37) % 90);
                expected.setObject(Value::integer(i), key);
                pending.emplace_back(key, Value::integer(i));
                if (pending.size() == batch) {
                    appended.appendEntries(pending);
                    pending.clear();
                }
            }
            appended.appendEntries(pending);
            ASSERT_EQ(appended, expected) << batch << " " << reserved;
            ASSERT_EQ(appended.allKeys(), expected.allKeys()) << batch << " " << reserved;
            for (const auto& [key, value] : expected) ASSERT_EQ(*appended.find(key), value) << key;
        }
    }
}

TEST(Dictionary, FillingInPlaceMatchesSettingOneByOne) {
    // Guesses of the count too small, right and too large, with repeated
    // keys below and above the size at which the key index is built, and in
    // an index large enough that its slots are fetched ahead; the storage
    // ends at the exact count either way.
    for (std::size_t guess : {0u, 1u, 7u, 13u, 200u}) {
        for (int distinct : {1, 7, 11, 12, 90, 3000}) {
            Dictionary expected;
            Dictionary::Filler filler(guess);
            for (int i = 0; i < 2 * distinct + 3; ++i) {
                std::string key = "k" + std::to_string((i * 37) % distinct);
                expected.setObject(Value::integer(i), key);
                filler.add(key, Value::integer(i));
            }
            Dictionary filled = filler.finish();
            SCOPED_TRACE(testing::Message() << guess << " " << distinct);
            ASSERT_EQ(filled, expected);
            ASSERT_EQ(filled.allKeys(), expected.allKeys());
            EXPECT_EQ(filled.capacity(), filled.count());
            for (const auto& [key, value] : expected) ASSERT_EQ(*filled.find(key), value) << key;
            filled.setObject("added", "new");
            EXPECT_EQ(filled.allKeys().back(), "new");
        }
    }
    // A value built in place stays there while it is filled in, and a filler
    // given up half way frees what it holds.
    Dictionary::Filler filler(2);
    Value& list = filler.add("list", Array{});
    list.array()->push_back("element");
    filler.add("name", "value");
    Dictionary d = filler.finish();
    EXPECT_EQ(d, (Dictionary{{"list", Value(Array{"element"})}, {"name", "value"}}));
    EXPECT_TRUE(Dictionary::Filler(3).finish().isEmpty());
    Dictionary::Filler abandoned(1);
    abandoned.add("a", std::string(100, 'x'));
    abandoned.add("b", Value(Dictionary{{"c", "d"}}));
}

}  // namespace
}  // namespace ns
