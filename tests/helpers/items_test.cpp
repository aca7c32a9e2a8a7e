// Message items and their dictionaries, without a bus.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <QDBusUnixFileDescriptor>
#include <cstring>
#include <string>

#include "helpers/dbus/xpcdictionary.h"
#include "helpers/xpcbase.h"
#include "helpers/xpckeys.h"

namespace helpers_items_test {

namespace {

// For pointer types value holds an address, so the memory behind it must stay valid for as long as
// the item is used.
LXPCDataListable* Add(LList<LXPCDataListable>& list, const char* key, LXPCDataType type, long value,
                      unsigned long size = 0) {
  return LXPCDataListable::CreateAndAddToList(key, type, value, size, list);
}

// Reads the dictionary with one registered key of the given type.
LList<LXPCDataListable>* Read(LXPCDictionary& d, const char* key, LXPCDataType type, LList<LXPCDataListable>& out) {
  // Registers a single key by hand, without a client, so the tests need to look only at the first
  // item of the result.
  LList<LXPCDictionaryKeyListable> keys;
  auto* k = new LXPCDictionaryKeyListable;
  strcpy(k->key, key);
  k->type = type;
  keys.pFirst = k;
  GetXPCDictionary(&d, keys, out);
  return &out;
}

}  // namespace

TEST(XPCItems, NewItemsGoToTheFrontAndKeysAreCut) {
  LList<LXPCDataListable> list;
  Add(list, "FIRST", LXPCDataTypeBool, 1);
  Add(list, "SECOND", LXPCDataTypeInt64, 2);
  const std::string longKey(300, 'K');
  Add(list, longKey.c_str(), LXPCDataTypeString, 0);
  // This stops the test if the count is wrong, since the array filled below has room for exactly
  // three items.
  ASSERT_EQ(LXPCDataListCount(list), 3u);
  // The key of 300 characters is cut to 259, which with its closing zero takes 260 bytes.
  EXPECT_EQ(strlen(list.pFirst->key), 259u);
  EXPECT_STREQ(list.pFirst->pNext->key, "SECOND");
  EXPECT_STREQ(list.pFirst->pNext->pNext->key, "FIRST");
  LXPCData array[3];
  LXPCDataListToArray(list, array);
  // The array keeps the order of the list, newest first, so the item added last is at index 0 and
  // FIRST is at index 2.
  EXPECT_EQ(std::string(array[0].key), longKey.substr(0, 259));
  EXPECT_STREQ(array[1].key, "SECOND");
  EXPECT_EQ(array[1].value, 2);
  EXPECT_STREQ(array[2].key, "FIRST");
  LXPCDataListable fresh;
  EXPECT_EQ(fresh.key[0], 0);
  EXPECT_EQ(fresh.type, 0);
  // An item nobody has filled holds -1, which differs from the 0 that most types give for an entry
  // of the wrong type.
  EXPECT_EQ(fresh.value, -1);
  EXPECT_EQ(fresh.size, 0u);
}

TEST(XPCItems, KeyRegistrationCutsAndKeepsDuplicates) {
  LXPCClient client(nullptr, 0);
  client.AddKey(std::string(300, 'A').c_str(), LXPCDataTypeBool);
  client.AddKey("TWICE", LXPCDataTypeInt64);
  client.AddKey("TWICE", LXPCDataTypeInt64);
  ASSERT_NE(client.keys.pFirst, nullptr);
  EXPECT_STREQ(client.keys.pFirst->key, "TWICE");
  // Registered keys are also kept newest first: the two TWICE entries come before the long key,
  // which is therefore third.
  EXPECT_EQ(strlen(client.keys.pFirst->pNext->pNext->key), 259u);
  LXPCDictionary d;
  LList<LXPCDataListable> items;
  Add(items, "TWICE", LXPCDataTypeInt64, 3);
  SetXPCDictionary(&d, items);
  LList<LXPCDataListable> got;
  GetXPCDictionary(&d, client.keys, got);
  // The dictionary holds one TWICE entry, but reading goes by registered key, so two registrations
  // give two items.
  EXPECT_EQ(LXPCDataListCount(got), 2u);
}

TEST(XPCItems, NumbersTravelByTheirRules) {
  struct Case {
    LXPCDataType type;
    long value;
    QVariant wire;
    long readBack;
  };
  // Each row gives the value sent, the entry expected in the dictionary and the value read back. A
  // bool of 7 travels as true and returns as 1. 0x100000005 keeps its low 32 bits, which are 5. An
  // unsigned -1 is widened with its sign to 64 set bits and reads back as -1.
  const Case cases[] = {
      {LXPCDataTypeBool, 7, QVariant(true), 1},
      {LXPCDataTypeBool, 0, QVariant(false), 0},
      {LXPCDataTypeInt64, -5, QVariant(qlonglong(-5)), -5},
      // Numbers are 32-bit: what lies above is not sent.
      {LXPCDataTypeInt64, 0x100000005L, QVariant(qlonglong(5)), 5},
      {LXPCDataTypeUInt64, -1, QVariant(qulonglong(~0ULL)), -1},
      {LXPCDataTypeUInt64, 34, QVariant(qulonglong(34)), 34},
      {LXPCDataTypeDouble, 7, QVariant(7.0), 7},
      {LXPCDataTypeDouble, -3, QVariant(-3.0), -3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "type " << c.type << " value " << c.value);
    LList<LXPCDataListable> items;
    Add(items, "K", c.type, c.value);
    LXPCDictionary d;
    SetXPCDictionary(&d, items);
    EXPECT_EQ(d.map.value("K"), c.wire);
    // QVariant compares numbers across types, so equal values do not prove the same wire type. The
    // type needs its own check.
    EXPECT_EQ(d.map.value("K").metaType(), c.wire.metaType());
    LList<LXPCDataListable> got;
    Read(d, "K", c.type, got);
    ASSERT_NE(got.pFirst, nullptr);
    EXPECT_EQ(got.pFirst->value, c.readBack);
  }
}

TEST(XPCItems, ReceivedNumbersAreCutTo32Bits) {
  struct Case {
    LXPCDataType type;
    QVariant wire;
    long value;
  };
  // The low half of 0x1234567800000009 is 9, and 0xFFFFFFFF taken as a signed 32-bit number is -1.
  // Doubles lose their fraction towards zero, so -2.9 gives -2 and not -3. NaN and 1e300 have no
  // 32-bit value and give 0.
  const Case cases[] = {
      {LXPCDataTypeInt64, QVariant(qlonglong(0x1234567800000009LL)), 9},
      {LXPCDataTypeUInt64, QVariant(qulonglong(0xFFFFFFFFULL)), -1},
      {LXPCDataTypeDouble, QVariant(-2.9), -2},
      {LXPCDataTypeDouble, QVariant(2.9), 2},
      {LXPCDataTypeDouble, QVariant(std::nan("")), 0},
      {LXPCDataTypeDouble, QVariant(1e300), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "type " << c.type);
    LXPCDictionary d;
    // The entry is put in directly because SetXPCDictionary would already cut the number on the
    // sending side, and the reader's own cut would go untested.
    d.map.insert("K", c.wire);
    LList<LXPCDataListable> got;
    Read(d, "K", c.type, got);
    ASSERT_NE(got.pFirst, nullptr);
    EXPECT_EQ(got.pFirst->value, c.value);
  }
}

TEST(XPCItems, DatesKeepAll64BitsUnscaled) {
  // 4102444800 is above 2147483647, so a cut to signed 32 bits would turn it into -192522496. The
  // -1 shows that times before 1970 keep their sign.
  for (long seconds : {1700000000L, 4102444800L, -1L}) {
    LList<LXPCDataListable> items;
    Add(items, "D", LXPCDataTypeDate, seconds);
    LXPCDictionary d;
    SetXPCDictionary(&d, items);
    // Dates have their own wire type, which is how the reader can tell them from an Int64 with the
    // same number.
    ASSERT_EQ(d.map.value("D").metaType(), QMetaType::fromType<LXPCWireDate>());
    EXPECT_EQ(d.map.value("D").value<LXPCWireDate>().value, seconds);
    LList<LXPCDataListable> got;
    Read(d, "D", LXPCDataTypeDate, got);
    ASSERT_NE(got.pFirst, nullptr);
    EXPECT_EQ(got.pFirst->value, seconds);
  }
}

TEST(XPCItems, WrongTypesReadEmpty) {
  int fds[2];
  ASSERT_EQ(pipe2(fds, O_CLOEXEC), 0);
  const char uuid[16] = {1, 2, 3};
  LList<LXPCDataListable> items;
  // Each key is the number of its type, so the loops below can build the key from the type that
  // was sent.
  Add(items, "1", LXPCDataTypeBool, 1);
  Add(items, "2", LXPCDataTypeInt64, 2);
  Add(items, "3", LXPCDataTypeUInt64, 3);
  Add(items, "4", LXPCDataTypeDouble, 4);
  Add(items, "5", LXPCDataTypeDate, 5);
  Add(items, "6", LXPCDataTypeData, reinterpret_cast<long>("six"), 3);
  Add(items, "7", LXPCDataTypeUUID, reinterpret_cast<long>(uuid));
  Add(items, "8", LXPCDataTypeString, reinterpret_cast<long>("eight"));
  Add(items, "9", LXPCDataTypeFD, fds[0]);
  LXPCDictionary d;
  SetXPCDictionary(&d, items);
  ASSERT_EQ(d.map.size(), 9);
  // Tries each of the nine types against the eight others, 72 pairs in all. Matching pairs are
  // skipped because they would read a real value.
  for (int sent = 1; sent <= 9; ++sent) {
    for (int read = 1; read <= 9; ++read) {
      if (sent == read) continue;
      SCOPED_TRACE(testing::Message() << "sent " << sent << " read as " << read);
      const std::string key = std::to_string(sent);
      LList<LXPCDataListable> got;
      Read(d, key.c_str(), static_cast<LXPCDataType>(read), got);
      ASSERT_NE(got.pFirst, nullptr);
      EXPECT_EQ(got.pFirst->type, read);
      // A registered key whose entry has the wrong type still gives an item, but an empty one. For
      // a descriptor empty is -1, because 0 is a valid descriptor.
      EXPECT_EQ(got.pFirst->value, read == LXPCDataTypeFD ? -1 : 0);
      EXPECT_EQ(got.pFirst->size, 0u);
    }
  }
  close(fds[0]);
  close(fds[1]);
}

TEST(XPCItems, UnregisteredKeysAndUnknownTypesAreNotRead) {
  LList<LXPCDataListable> items;
  Add(items, NEW_SKED_NAME, LXPCDataTypeString, reinterpret_cast<long>("Lunch"));
  Add(items, "ODD", static_cast<LXPCDataType>(12), 1);
  Add(items, "NULLSTRING", LXPCDataTypeString, 0);
  LXPCDictionary d;
  SetXPCDictionary(&d, items);
  // Only the name is stored: the unknown type 12 and the string with a null pointer are left out
  // when the dictionary is built.
  EXPECT_EQ(d.map.size(), 1);
  LXPCClient reader(nullptr, 0);
  // The key table has no count; it ends at the entry whose key is null.
  for (const LXPCKeySpec* k = kLXPCLauncherKeys; k->key; ++k) reader.AddKey(k->key, static_cast<LXPCDataType>(k->type));
  LList<LXPCDataListable> got;
  GetXPCDictionary(&d, reader.keys, got);
  // No registered key matches the stored entry, so the list stays empty. This differs from a wrong
  // type, which gives an empty item.
  EXPECT_EQ(got.pFirst, nullptr);
}

TEST(XPCItems, PointerItemsReadIntoTheMessage) {
  const char uuid[16] = {9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 1, 2, 3, 4, 5, 6};
  LList<LXPCDataListable> items;
  // The zero in the middle shows that data goes by its size of 3. Read as a string it would end
  // after the a.
  Add(items, "DATA", LXPCDataTypeData, reinterpret_cast<long>("a\0b"), 3);
  Add(items, "UUID", LXPCDataTypeUUID, reinterpret_cast<long>(uuid));
  Add(items, "TEXT", LXPCDataTypeString, reinterpret_cast<long>("Grüße"));
  LXPCDictionary d;
  SetXPCDictionary(&d, items);
  LXPCClient reader(nullptr, 0);
  reader.AddKey("DATA", LXPCDataTypeData);
  reader.AddKey("UUID", LXPCDataTypeUUID);
  reader.AddKey("TEXT", LXPCDataTypeString);
  LList<LXPCDataListable> got;
  GetXPCDictionary(&d, reader.keys, got);
  ASSERT_EQ(LXPCDataListCount(got), 3u);
  // Items are told apart by type, so the test does not depend on the order in which they are read.
  for (const LXPCDataListable* e = got.pFirst; e; e = e->pNext) {
    // The value is an address, so keep d unchanged while it is read. The test replaces the UUID
    // entry only after this loop.
    const char* p = reinterpret_cast<const char*>(e->value);
    ASSERT_NE(p, nullptr);
    if (e->type == LXPCDataTypeData) { EXPECT_EQ(std::string(p, e->size), std::string("a\0b", 3)); }
    if (e->type == LXPCDataTypeUUID) { EXPECT_EQ(memcmp(p, uuid, 16), 0); }
    if (e->type == LXPCDataTypeString) { EXPECT_STREQ(p, "Grüße"); }
  }
  // A uuid entry of another length is none.
  d.map.insert("UUID", QVariant::fromValue(LXPCWireUUID{QByteArray(15, 'x')}));
  LList<LXPCDataListable> again;
  GetXPCDictionary(&d, reader.keys, again);
  // With 15 bytes where 16 are needed, the item must carry a null pointer, so a reader that copies
  // 16 bytes has to test for null first.
  for (const LXPCDataListable* e = again.pFirst; e; e = e->pNext)
    if (e->type == LXPCDataTypeUUID) { EXPECT_EQ(e->value, 0); }
}

TEST(XPCItems, ReceivedDescriptorIsANewOne) {
  int fds[2];
  ASSERT_EQ(pipe2(fds, O_CLOEXEC), 0);
  LXPCDictionary d;
  // QDBusUnixFileDescriptor duplicates the number it is given, so fds[1] still belongs to the test
  // and is closed at the end.
  d.map.insert("FD", QVariant::fromValue(QDBusUnixFileDescriptor(fds[1])));
  LList<LXPCDataListable> got;
  Read(d, "FD", LXPCDataTypeFD, got);
  ASSERT_NE(got.pFirst, nullptr);
  const int fd = static_cast<int>(got.pFirst->value);
  ASSERT_GE(fd, 0);
  // The reader hands out a descriptor of its own, which whoever takes the item must close.
  EXPECT_NE(fd, fds[1]);
  // The byte goes in through the new descriptor and comes out of the original read end, so both
  // numbers lead to the same pipe. The write is asserted because the read below would otherwise
  // block on an empty pipe.
  ASSERT_EQ(write(fd, "x", 1), 1);
  close(fd);
  char c = 0;
  EXPECT_EQ(read(fds[0], &c, 1), 1);
  EXPECT_EQ(c, 'x');
  close(fds[0]);
  close(fds[1]);
}

}  // namespace helpers_items_test
