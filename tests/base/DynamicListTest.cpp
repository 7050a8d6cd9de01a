/*
 * Tests TDynamicList: the names it generates, lookup and deletion by name or index, item
 * ownership, and when OnChange fires. Tracked counts its own destruction, which makes the list's
 * deletions visible.
 */
#include <gtest/gtest.h>

#include <set>

#include "base/TDynamicList.h"

namespace {

struct Tracked {
  explicit Tracked(int* counter) : counter(counter) {}
  ~Tracked() { ++*counter; }
  int* counter;
};

TEST(DynamicList, NamesAndLookups) {
  TDynamicList<int> list("test");
  std::set<String> names;
  // Unnamed items in a list given a prefix get distinct four-digit hex names.
  for (int i = 0; i < 3; ++i) names.insert(list.strAdd(new int(i)));
  EXPECT_EQ(names.size(), 3u);
  for (const auto& n : names) {
    EXPECT_EQ(n.size(), 4u);
    EXPECT_TRUE(IsHexString(n));
  }
  TDynamicList<int> plain;
  plain.bUniqueNames = false;
  for (int i = 0; i < 3; ++i) EXPECT_EQ(plain.strAdd(new int(i)), "");

  TDynamicList<int> dup;
  dup.strAdd(new int(1), "A");
  dup.strAdd(new int(2), "A");
  EXPECT_EQ(dup.u32GetCount(), 2u);
  // Duplicate names are kept. pFind returns the first match and is case-sensitive, and after that
  // item is deleted the second one is found.
  EXPECT_EQ(*dup.pFind("A"), 1);
  EXPECT_EQ(dup.pFind("a"), nullptr);
  dup.bDelete(0);
  EXPECT_EQ(*dup.pFind("A"), 2);
  EXPECT_EQ(dup.pGetItem(1), nullptr);
  EXPECT_EQ(dup.pGetData(1), nullptr);
}

TEST(DynamicList, NotificationsAndOwnership) {
  int destroyed = 0;
  int notified = 0;
  {
    TDynamicList<Tracked> list;
    // OnChange does not fire when clearing an empty list or when a delete fails. It fires once per
    // add, once per item removed by vDeleteRange (which clamps 1..10 to the two remaining items),
    // and once for a whole vClear.
    list.OnChange = [&](TDynamicList<Tracked>*) { ++notified; };
    list.vClear();
    EXPECT_EQ(notified, 0);
    list.strAdd(new Tracked(&destroyed), "a");
    list.strAdd(new Tracked(&destroyed), "b");
    list.strAdd(new Tracked(&destroyed), "c");
    EXPECT_EQ(notified, 3);
    EXPECT_FALSE(list.bDelete(3));
    EXPECT_EQ(notified, 3);
    list.vDeleteRange(1, 10);
    EXPECT_EQ(destroyed, 2);
    EXPECT_EQ(notified, 5);
    list.strAdd(new Tracked(&destroyed), "d");
    notified = 0;
    list.vClear();
    EXPECT_EQ(notified, 1);
    EXPECT_EQ(destroyed, 4);
    list.strAdd(new Tracked(&destroyed), "e");
  }
  EXPECT_EQ(destroyed, 5);
}

}  // namespace
