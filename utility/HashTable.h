// Chained hash table with counted keys and an insertion-order list.
#pragma once

#include "utility/Memory.h"

#include <cstdint>

// Links each entry twice: nextInBucket chains it within one bucket for lookup, while the order
// links join it to one list for the whole table, which can be walked without touching the buckets.
// A table carries its own hash function and reference value, so tables with different kinds of key
// go through the same calls. The declarations here let the function type name a table before the
// struct is defined.
struct HashTable;
struct HashTableEntry;

// The table arrives as const, so a hash function can read fields such as bucketCount or userData
// but cannot change them through this pointer.
typedef uint32_t (*HashTableFunction)(intptr_t reference, const HashTable* table, const void* key, uint32_t keyLength);

// Built-in hash functions, chosen by these values of CreateHashTable's hash-function argument.
enum : intptr_t {
    // Zero is itself a choice, so a null function address selects this one.
    kHashBinary = 0,
    kHashInteger = -1,
    kHashText = -2,
    kHashUniversal = -3,
    kHashPJW = -4,
    kHashBinaryAlternate = -5,
};

enum : uint32_t { kHashTableKeysByReference = 1, kHashTableDefaultBucketCount = 101 };

struct HashTableEntry {
    HashTableEntry* nextInBucket;
    HashTableEntry* nextInOrder;
    // Lets an entry be unlinked from the order list without a walk; the bucket chain has no such
    // back link.
    HashTableEntry* previousInOrder;
    uint32_t count;
    uint32_t keyLength;
    const void* key;
};

struct HashTable {
    uint32_t options;
    void* userData;
    HashTableFunction hashFunction;
    intptr_t hashReference;
    MemAllocatorRef tableAllocator;
    MemAllocatorRef entryAllocator;
    uint32_t bucketCount;
    HashTableEntry** buckets;
    HashTableEntry* firstEntry;
    HashTableEntry* lastEntry;
};

uint32_t HashBinary(intptr_t reference, const HashTable* table, const void* key, uint32_t keyLength);
uint32_t HashInteger(intptr_t reference, const HashTable* table, const void* key, uint32_t keyLength);
uint32_t HashText(intptr_t reference, const HashTable* table, const void* key, uint32_t keyLength);
uint32_t HashUniversal(intptr_t reference, const HashTable* table, const void* key, uint32_t keyLength);
uint32_t HashPJW(intptr_t reference, const HashTable* table, const void* key, uint32_t keyLength);

// hashFunction: one of the kHash... values or the address of a HashTableFunction.
OSStatus CreateHashTable(uint32_t options, uint32_t bucketCount, void* userData, intptr_t hashFunction,
                         intptr_t hashReference, MemAllocatorRef tableAllocator, MemAllocatorRef entryAllocator,
                         HashTable** outTable);
OSStatus DeleteHashTable(HashTable* table);
OSStatus AddToHashTable(HashTable* table, const void* key, uint32_t keyLength, uint32_t* outCount);
OSStatus RemoveFromHashTable(HashTable* table, const void* key, uint32_t keyLength);
uint32_t SearchHashTable(HashTable* table, const void* key, uint32_t keyLength, HashTableEntry** outEntry);
bool GetNextHashTableItem(HashTable* table, HashTableEntry* entry, HashTableEntry** outNext);
uint32_t GetMaxHashTableDepth(HashTable* table);
uint32_t GetHashTableNodeSize(uint32_t keyLength);
