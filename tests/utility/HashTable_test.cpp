/*
 * Exercises a hash table through its calls for adding, searching, removing and iterating, then
 * checks the bucket functions on their own. Walk turns the table's iteration into a list of
 * strings, so one comparison covers both which keys remain and their order. The first test repeats
 * its steps with two sources of node memory, and deletes the table before the pool that may hold
 * its nodes. The tests share no state.
 */
#include "utility/HashTable.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

// A null entry starts the iteration, and each call then advances from the entry it returned last.
// Keys are built from pointer and length, as they need no terminator.
std::vector<std::string> Walk(HashTable* table)
{
    std::vector<std::string> keys;
    HashTableEntry* entry = nullptr;
    while (GetNextHashTableItem(table, entry, &entry))
        keys.emplace_back(static_cast<const char*>(entry->key), entry->keyLength);
    return keys;
}

TEST(HashTable, CountsAndOrder)
{
    // -1 is a marker that the loop swaps for the pool made in that round, since the pool doesn't
    // exist yet when the list is built.
    for (MemAllocatorRef entries : {MemAllocatorRef(kMemAllocatorDefault), MemAllocatorRef(-1)}) {
        MemAllocatorRef pool = 0;
        // Blocks are sized for nodes with 8-byte keys, which is why the keys in this test are all
        // eight characters long.
        ASSERT_EQ(FixedSizeBlockMemAllocatorNew(GetHashTableNodeSize(8), 1024, 0, &pool), noErr);
        HashTable* table = nullptr;
        ASSERT_EQ(CreateHashTable(0, 0, nullptr, kHashBinary, 0, kMemAllocatorDefault,
                                  entries == -1 ? pool : entries, &table),
                  noErr);
        // Passing 0 as the bucket count selects the default of 101.
        EXPECT_EQ(table->bucketCount, 101u);
        EXPECT_EQ(table->hashFunction, HashBinary);
        EXPECT_EQ(GetMaxHashTableDepth(table), 0u);

        uint32_t count = 99;
        // The first add reports 0, not 1; repeats report the new total, so the sequence is 0, 2,
        // 3. Starting count at 99 proves that the 0 is really written.
        for (uint32_t expected : {0u, 2u, 3u}) {
            ASSERT_EQ(AddToHashTable(table, "K1______", 8, &count), noErr);
            EXPECT_EQ(count, expected);
        }
        // Three adds of one key make a single entry with a count, so the depth stays 1.
        EXPECT_EQ(GetMaxHashTableDepth(table), 1u);
        EXPECT_EQ(SearchHashTable(table, "K1______", 8, nullptr), 3u);
        EXPECT_EQ(AddToHashTable(table, "K2______", 8, &count), noErr);
        EXPECT_EQ(AddToHashTable(table, "K3______", 8, &count), noErr);
        EXPECT_EQ(Walk(table), (std::vector<std::string>{"K1______", "K2______", "K3______"}));

        EXPECT_EQ(RemoveFromHashTable(table, "K2______", 8), noErr);
        EXPECT_EQ(Walk(table), (std::vector<std::string>{"K1______", "K3______"}));
        EXPECT_EQ(RemoveFromHashTable(table, "K1______", 8), noErr);  // count 3, removed whole
        EXPECT_EQ(SearchHashTable(table, "K1______", 8, nullptr), 0u);
        EXPECT_EQ(Walk(table), (std::vector<std::string>{"K3______"}));
        EXPECT_EQ(RemoveFromHashTable(table, "missing_", 8), -1701);
        // A non-null start value shows that a failed search clears the pointer.
        HashTableEntry* found = reinterpret_cast<HashTableEntry*>(1);
        EXPECT_EQ(SearchHashTable(table, "missing_", 8, &found), 0u);
        EXPECT_EQ(found, nullptr);

        EXPECT_EQ(DeleteHashTable(table), noErr);
        // Has to follow DeleteHashTable, because in the second round the table's nodes live in
        // this pool.
        FixedSizeBlockMemAllocatorDispose(pool);
    }
}

TEST(HashTable, KeysByReference)
{
    HashTable* table = nullptr;
    ASSERT_EQ(CreateHashTable(kHashTableKeysByReference, 7, nullptr, kHashText, 0, 0, 0, &table), noErr);
    // The table keeps this address instead of a copy, so the array must outlive the table. The
    // search below passes a separate literal and matches by content.
    static const char key[] = "abc";
    EXPECT_EQ(AddToHashTable(table, key, 3, nullptr), noErr);
    HashTableEntry* entry = nullptr;
    EXPECT_EQ(SearchHashTable(table, "abc", 3, &entry), 1u);
    EXPECT_EQ(entry->key, key);
    DeleteHashTable(table);
}

TEST(HashTable, HashFunctions)
{
    // A bare table with a bucket count is enough to call the hash functions directly.
    HashTable table{};
    table.bucketCount = 101;
    EXPECT_EQ(HashText(0, &table, "ab", 2), 95u);
    EXPECT_EQ(HashText(0, &table, "", 0), 0u);
    EXPECT_EQ(HashUniversal(0, &table, "", 0), 0u);
    uint32_t k = 5;
    // 5 * 16161 is 80805, which leaves 5 modulo 101.
    EXPECT_EQ(HashInteger(0, &table, &k, 4), (5u * 16161u) % 101u);
    // Results must be below the bucket count to be usable as bucket indexes.
    for (auto fn : {HashBinary, HashText, HashUniversal, HashPJW})
        EXPECT_LT(fn(0, &table, "some longer key", 15), 101u);

    // The universal hash needs two buckets.
    HashTable* made = nullptr;
    EXPECT_EQ(CreateHashTable(0, 1, nullptr, kHashUniversal, 0, 0, 0, &made), paramErr);
    EXPECT_EQ(made, nullptr);
}

}  // namespace
